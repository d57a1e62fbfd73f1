// RecordLine: the two fixed-column record lines, formatted by hand.
//
// The output is byte for byte what the C runtime makes of
//   numbered: "%-9s %7d %02d:%02d:%02d.%03d  %-8s  %s\r\n"
//             (tag, sequence number, hour, minute, second, millisecond, level name, message)
//   plain:    "%-9s %02d:%02d:%02d.%03d  %-8s  %s\r\n"
// including %s stopping at a zero byte and numbers wider than their field. A percent sign in
// any text is copied unchanged.
#pragma once

#include <string>
#include <string_view>

#include "platform/Env.h"

namespace Pellix {

// Writes the line into `out` when it fits in `room` bytes (no terminating zero) and returns
// its length in either case, so a caller whose room was short can size a buffer and repeat.
size_t FormatNumberedLine(char* out, size_t room, std::string_view tag, int seqNo,
                          const LocalTime& time, std::string_view level, std::string_view message);
size_t FormatPlainLine(char* out, size_t room, std::string_view tag, const LocalTime& time,
                       std::string_view level, std::string_view message);

// The same lines appended to `out`.
void AppendNumberedLine(std::string& out, std::string_view tag, int seqNo, const LocalTime& time,
                        std::string_view level, std::string_view message);
void AppendPlainLine(std::string& out, std::string_view tag, const LocalTime& time,
                     std::string_view level, std::string_view message);

}  // namespace Pellix
