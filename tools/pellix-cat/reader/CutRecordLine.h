// CutRecordLine: tells a record line cut short (by a process that ended while writing) from
// a line of a message that holds line breaks.
//
// Both follow a record line and neither parses as one. A cut line is a record line's start:
// its head (tag, number) and the start of its time and level columns. Appending the rest of
// those columns must give a record line with an empty message; a cut before the time column
// counts only for a numbered head (a tag field, a blank and a right-aligned number field), and
// one within the time column's first four characters only then too, since a message line can
// end in "<words> 12" as well.
#pragma once

#include <string_view>

namespace Pellix::Cat {

bool IsCutRecordLine(std::string_view line);

}  // namespace Pellix::Cat
