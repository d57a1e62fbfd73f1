// RecordPrinter: one record as pellix-cat prints it, as text or as one JSON object.
#pragma once

#include <optional>
#include <string>

#include "CatOutput.h"
#include "RecordLine.h"
#include "TrackedFile.h"

namespace Pellix::Cat {

struct Record {
    enum class Kind {
        kRecord,    // a record line: `line` holds its columns, `text` the line itself
        kRaw,       // a line that is not a record line: `text`
        kHashFail,  // stored as "Hash Fail!": its encryption failed when it was written
        kContent,   // a content file read as a PATH: `content`, `seq` its index
    };
    Kind kind = Kind::kRecord;
    RecordLine line;
    std::string text;
    std::optional<int64_t> seq;          // kContent only; records carry theirs in `line`
    std::optional<std::string> content;  // with --content: the payload, when there is one
};

class RecordPrinter {
  public:
    RecordPrinter(bool json, bool withContent, CatOutput* output)
        : m_bJson(json), m_bContent(withContent), m_pOutput(output) {}

    void Print(const TrackedFile& file, const Record& record);

  private:
    std::string Text(const Record& record) const;
    std::string Json(const TrackedFile& file, const Record& record) const;

    bool m_bJson;
    bool m_bContent;
    CatOutput* m_pOutput;
};

}  // namespace Pellix::Cat
