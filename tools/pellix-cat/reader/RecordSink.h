// RecordSink: where the reader hands the records it has read: the printer, or the check of
// --verify.
#pragma once

#include "Record.h"
#include "TrackedFile.h"

namespace Pellix::Cat {

class RecordSink {
  public:
    virtual ~RecordSink() = default;
    virtual void Take(const TrackedFile& file, const Record& record) = 0;
    // A line of `file` (its last line read) that cannot be read as a record: it does not
    // decrypt to one.
    virtual void Damaged(const TrackedFile& /*file*/) {}
};

}  // namespace Pellix::Cat
