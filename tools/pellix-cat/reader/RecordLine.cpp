// RecordLine: the reader's form of the record-line grammar (format/RecordLine.h).
#include "RecordLine.h"

#include "format/RecordLine.h"

namespace Pellix::Cat {

bool IsLevelName(std::string_view name) { return Pellix::IsLevelName(name); }

std::optional<RecordLine> ParseRecordLine(std::string_view line) {
    const std::optional<RecordLineFields> fields = Pellix::ParseRecordLine(line);
    if (!fields) return std::nullopt;
    RecordLine record;
    record.tag = std::string(fields->tag);
    record.seq = fields->seqNo;
    record.time = std::string(fields->time);
    record.level = std::string(fields->level);
    record.message = std::string(fields->message);
    return record;
}

}  // namespace Pellix::Cat
