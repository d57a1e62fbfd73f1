// RecordLine: one record line of a line file, split into its columns by the grammar that the
// writer and the recovery share (format/RecordLine.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Pellix::Cat {

struct RecordLine {
    std::string tag;             // without the padding blanks
    std::optional<int64_t> seq;  // absent for a plain line
    std::string time;            // "HH:MM:SS.mmm"
    std::string level;           // one of the level names
    std::string message;         // up to the line end, blanks and all
};

// True for the ten level names printed in lines: emerg, alert, crit, error, warn, notice, info,
// UIAction, debug, undef (exact case).
bool IsLevelName(std::string_view name);

// Splits one line (without its line end) into columns; nullopt when it is not a record line
// (Pellix::ParseRecordLine).
std::optional<RecordLine> ParseRecordLine(std::string_view line);

}  // namespace Pellix::Cat
