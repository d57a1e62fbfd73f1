// CutRecordLine: a line that completes to a record line with an empty message.
#include "CutRecordLine.h"

#include <array>
#include <string>

#include "RecordLine.h"

namespace Pellix::Cat {

namespace {

// The columns after the head: a blank, the time, two blanks, the level field, two blanks.
constexpr std::string_view kTimeShape = " dd:dd:dd.ddd  ";
constexpr size_t kLevelField = 8;
// The head alone, or the head and the time's first characters up to its first digit of the
// minutes ("HH:M"): taken as cut only for a numbered head.
constexpr size_t kNumberedOnly = 5;
constexpr std::array<std::string_view, 10> kLevels = {
    "emerg", "alert", "crit", "error", "warn", "notice", "info", "UIAction", "debug", "undef"};

std::string FixedColumns(std::string_view level) {
    std::string columns;
    for (char c : kTimeShape) columns.push_back(c == 'd' ? '0' : c);
    columns.append(level);
    columns.append(kLevelField - level.size(), ' ');
    columns.append("  ");
    return columns;
}

// Whether `tail` can be the first tail.size() characters of `columns` (digits for digits).
bool ShapeMatches(std::string_view tail, const std::string& columns) {
    for (size_t i = 0; i < tail.size(); ++i) {
        const bool digit = i < kTimeShape.size() && kTimeShape[i] == 'd';
        if (digit ? (tail[i] < '0' || tail[i] > '9') : tail[i] != columns[i]) return false;
    }
    return true;
}

}  // namespace

bool IsCutRecordLine(std::string_view line) {
    for (std::string_view level : kLevels) {
        const std::string columns = FixedColumns(level);
        // k: how many of the columns the line holds; all of them would be a whole record line.
        for (size_t k = 0; k < columns.size() && k <= line.size(); ++k) {
            if (!ShapeMatches(line.substr(line.size() - k), columns)) continue;
            std::string completed(line);
            completed.append(columns, k, std::string::npos);
            const std::optional<RecordLine> parsed = ParseRecordLine(completed);
            if (!parsed || !parsed->message.empty()) continue;
            if (k >= kNumberedOnly || parsed->seq) return true;
        }
    }
    return false;
}

}  // namespace Pellix::Cat
