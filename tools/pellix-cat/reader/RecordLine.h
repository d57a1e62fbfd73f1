// RecordLine: one record line of a line file, split into its columns.
//
// The writer prints "%-9s %7d %02d:%02d:%02d.%03d  %-8s  %s\r\n" (numbered) or the same without
// the number column (plain). Tags longer than 9 characters and numbers above 9,999,999 widen
// their columns, so the parser finds the time column rather than counting positions.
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

// Splits one line (without its line end) into columns; nullopt when it is not a record line.
// A text before the time column that reads as "<tag> <number>" with the tag field at least 9
// and the number field at least 7 wide is numbered; anything else before it is the tag of a
// plain line (so a plain tag that holds a blank followed by digits in exactly that shape reads
// as numbered: the two forms print the same bytes then).
std::optional<RecordLine> ParseRecordLine(std::string_view line);

}  // namespace Pellix::Cat
