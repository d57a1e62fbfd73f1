// JsonText: JSON string literals from the bytes of a line, whatever they hold.
//
// Lines are narrow text in the writer's code page, not necessarily UTF-8. Well-formed UTF-8
// sequences pass through unchanged; every other byte of 0x80 or above is taken as Latin-1 and
// written as \u00XX (0xE9 becomes \u00e9, "é"), so the output is always valid UTF-8 JSON and
// no byte is dropped. The quote and the backslash are escaped with a backslash; control
// characters (below 0x20, and 0x7F) are written as \u00XX.
#pragma once

#include <string>
#include <string_view>

namespace Pellix::Cat {

// Appends `bytes` to *out as a JSON string literal, quotes included.
void AppendJsonString(std::string* out, std::string_view bytes);

// The length of the well-formed UTF-8 sequence starting at bytes[0] (2 to 4), or 0 when the
// bytes there are not one: overlong forms, surrogates, values above U+10FFFF and cut
// sequences are not.
size_t Utf8SequenceLength(std::string_view bytes);

}  // namespace Pellix::Cat
