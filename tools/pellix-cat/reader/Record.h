// Record: one record as the reader hands it to the printer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "RecordLine.h"

namespace Pellix::Cat {

struct Record {
    enum class Kind {
        kRecord,    // a record: `line` holds its columns, `text` its lines as stored
        kRaw,       // a line that belongs to no record (it comes first, or is damaged): `text`
        kHashFail,  // stored as "Hash Fail!": its encryption failed when it was written
        kContent,   // a content file read as a PATH: `content`, `seq` its index
    };
    Kind kind = Kind::kRecord;
    // A message holding line breaks spans several lines: `line.message` holds them all with
    // their line ends as stored, `text` the record's lines joined by "\n".
    RecordLine line;
    std::string text;
    std::optional<std::string> timestamp;  // kRecord: ISO 8601 local time with its offset
    std::optional<int64_t> seq;            // kContent only; records carry theirs in `line`
    std::optional<std::string> content;    // with --content: the payload, when there is one
};

}  // namespace Pellix::Cat
