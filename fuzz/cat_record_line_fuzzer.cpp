// Fuzz target: the record-line parser (through pellix-cat's reader). The input, taken as one
// line, must parse to columns that are really there (a level name, a time of the right shape,
// the number before it, the message as the line's end), or to nothing; a line cut short must
// give a time and number that are there too. The input also steers the writer's format: a
// line printed from a tag without blanks, a number, a time, a level and the rest of the input
// as message must parse back to exactly those, numbered or plain.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "format/RecordLine.h"
#include "reader/RecordLine.h"

namespace {

using Pellix::Cat::ParseRecordLine;
using Pellix::Cat::RecordLine;

constexpr const char* kLevels[] = {"emerg",  "alert",    "crit",  "error", "warn",
                                   "notice", "UIAction", "debug", "info",  "undef"};

bool IsTimeShape(const std::string& time) {
    static constexpr std::string_view kShape = "dd:dd:dd.ddd";
    if (time.size() != kShape.size()) return false;
    for (size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = time[i] >= '0' && time[i] <= '9';
        if (kShape[i] == 'd' ? !digit : time[i] != kShape[i]) return false;
    }
    return true;
}

void CheckArbitraryLine(std::string_view line) {
    const auto record = ParseRecordLine(line);
    if (!record) return;
    FUZZ_CHECK(Pellix::Cat::IsLevelName(record->level), "a level name");
    FUZZ_CHECK(IsTimeShape(record->time), "a time");
    // The number field holds digits and at most a minus sign before them.
    if (record->seq) {
        const std::string digits = std::to_string(*record->seq < 0 ? -*record->seq : *record->seq);
        FUZZ_CHECK(line.find(digits + " " + record->time) != std::string_view::npos,
                   "the number stands before the time");
    }
    FUZZ_CHECK(line.size() >= record->message.size() &&
                   line.substr(line.size() - record->message.size()) == record->message,
               "the message ends the line");
    FUZZ_CHECK(line.substr(0, record->tag.size()) == record->tag, "the tag begins the line");
    const std::string columns = record->time + "  ";
    FUZZ_CHECK(line.find(columns + record->level) != std::string_view::npos,
               "the level follows the time");
}

void CheckCutLine(std::string_view line) {
    const auto cut = Pellix::ParseCutRecordLine(line);
    if (!cut) return;
    FUZZ_CHECK(!Pellix::ParseRecordLine(line), "a cut line is no whole one");
    FUZZ_CHECK(cut->level.empty() && cut->message.empty(), "a cut line has no level or message");
    FUZZ_CHECK(IsTimeShape(std::string(cut->time)), "a time");
    FUZZ_CHECK(line.size() - static_cast<size_t>(cut->time.data() - line.data()) < 24,
               "the time ends the line");
}

// A line in the writer's format from the input: byte 0 picks numbered or plain and the level,
// bytes 1 to 4 the number and the time, the bytes up to the first blank or control character
// the tag, and everything after that character the message.
void CheckWrittenLine(const uint8_t* data, size_t size) {
    if (size < 5) return;
    const bool numbered = (data[0] & 1) != 0;
    const char* level = kLevels[(data[0] >> 1) % 10];
    const uint32_t number =
        (static_cast<uint32_t>(data[1]) << 24 | static_cast<uint32_t>(data[2]) << 16 |
         static_cast<uint32_t>(data[3]) << 8 | data[4]) &
        0x7FFFFFFFu;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", data[1] % 24, data[2] % 60,
                  data[3] % 60, (data[4] * 4) % 1000);
    size_t end = 5;
    while (end < size && data[end] > ' ' && data[end] != 0x7F) ++end;
    const std::string tag(reinterpret_cast<const char*>(data) + 5, end - 5);
    const std::string message =
        end < size ? std::string(reinterpret_cast<const char*>(data) + end + 1, size - end - 1)
                   : std::string();

    char head[64];
    if (numbered) {
        std::snprintf(head, sizeof head, " %7d %s  %-8s  ", static_cast<int>(number), time, level);
    } else {
        std::snprintf(head, sizeof head, " %s  %-8s  ", time, level);
    }
    std::string line = tag;
    if (line.size() < 9) line.resize(9, ' ');
    line += head;
    line += message;

    const auto record = ParseRecordLine(line);
    FUZZ_CHECK(record.has_value(), "a written line parses");
    FUZZ_CHECK(record->tag == tag, "its tag");
    FUZZ_CHECK(record->seq.has_value() == numbered, "numbered or plain");
    FUZZ_CHECK(!numbered || *record->seq == number, "its number");
    FUZZ_CHECK(record->time == time, "its time");
    FUZZ_CHECK(record->level == level, "its level");
    FUZZ_CHECK(record->message == message, "its message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckArbitraryLine(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckCutLine(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckWrittenLine(data, size);
    return 0;
}
