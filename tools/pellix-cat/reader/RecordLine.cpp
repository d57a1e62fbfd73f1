// RecordLine: parsing of record lines.
#include "RecordLine.h"

#include <array>

namespace Pellix::Cat {

namespace {

constexpr size_t kTagWidth = 9;
constexpr size_t kSeqWidth = 7;
constexpr size_t kLevelWidth = 8;
constexpr size_t kTimeWidth = 12;  // HH:MM:SS.mmm
// The time, two blanks, the level field and two blanks.
constexpr size_t kTimeToMessage = kTimeWidth + 2 + kLevelWidth + 2;
// More digits than any 32-bit counter prints; keeps the value far from overflow.
constexpr size_t kMaxSeqDigits = 18;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsTimeAt(std::string_view line, size_t p) {
    static constexpr std::string_view kShape = "dd:dd:dd.ddd";
    if (p + kTimeToMessage > line.size()) return false;
    for (size_t i = 0; i < kShape.size(); ++i) {
        const char c = line[p + i];
        if (kShape[i] == 'd' ? !IsDigit(c) : c != kShape[i]) return false;
    }
    const size_t level = p + kTimeWidth + 2;
    return line.substr(p + kTimeWidth, 2) == "  " && line.substr(level + kLevelWidth, 2) == "  ";
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Reads the text before the time's blank as "<tag field> <number field>"; false when it has
// not that shape.
bool SplitNumbered(std::string_view head, std::string_view* tagField, int64_t* seq) {
    size_t digits = 0;
    while (digits < head.size() && IsDigit(head[head.size() - 1 - digits])) ++digits;
    if (digits == 0 || digits > kMaxSeqDigits) return false;
    const size_t field = digits > kSeqWidth ? digits : kSeqWidth;
    if (head.size() < kTagWidth + 1 + field) return false;
    const size_t fieldStart = head.size() - field;
    for (size_t i = fieldStart; i < head.size() - digits; ++i) {
        if (head[i] != ' ') return false;
    }
    if (head[fieldStart - 1] != ' ') return false;
    int64_t value = 0;
    for (size_t i = head.size() - digits; i < head.size(); ++i)
        value = value * 10 + (head[i] - '0');
    *tagField = head.substr(0, fieldStart - 1);
    *seq = value;
    return true;
}

}  // namespace

bool IsLevelName(std::string_view name) {
    static constexpr std::array<std::string_view, 10> kNames = {
        "emerg", "alert", "crit", "error", "warn", "notice", "info", "UIAction", "debug", "undef"};
    for (std::string_view known : kNames) {
        if (name == known) return true;
    }
    return false;
}

std::optional<RecordLine> ParseRecordLine(std::string_view line) {
    // The time follows the tag field (at least 9 wide) and a blank: it starts at 10 or later.
    for (size_t p = kTagWidth + 1; p + kTimeToMessage <= line.size(); ++p) {
        if (line[p - 1] != ' ' || !IsTimeAt(line, p)) continue;
        const std::string_view level = TrimRight(line.substr(p + kTimeWidth + 2, kLevelWidth));
        if (!IsLevelName(level)) continue;

        RecordLine record;
        const std::string_view head = line.substr(0, p - 1);
        std::string_view tagField;
        int64_t seq = 0;
        if (SplitNumbered(head, &tagField, &seq)) {
            record.seq = seq;
        } else {
            tagField = head;
        }
        if (tagField.size() < kTagWidth) continue;
        // A tag of up to 9 characters is padded to 9 with blanks; a longer one is printed whole.
        record.tag = std::string(TrimRight(tagField));
        record.time = std::string(line.substr(p, kTimeWidth));
        record.level = std::string(level);
        record.message = std::string(line.substr(p + kTimeToMessage));
        return record;
    }
    return std::nullopt;
}

}  // namespace Pellix::Cat
