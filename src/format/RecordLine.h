// RecordLine: the grammar of a record line, shared by the writer, the storage's own records, the
// sequence-number recovery and the reader.
//
//   numbered-line = tag-field SP seq-field SP time SP SP level-field SP SP message CRLF
//   plain-line    = tag-field SP time SP SP level-field SP SP message CRLF
//   tag-field     = the tag, blank-padded to at least 9 characters        ("%-9s")
//   seq-field     = the number, right-aligned in at least 7 characters    ("%7d")
//   time          = 2DIGIT ":" 2DIGIT ":" 2DIGIT "." 3DIGIT, local time   ("%02d:%02d:%02d.%03d")
//   level-field   = a level name, blank-padded to 8 characters            ("%-8s")
//   message       = any bytes                                             ("%s")
//
// A longer tag is printed whole and a number above 9,999,999 widens its field, so every column
// after them may move: a line is read by locating its time and level, and the number is the
// field before the time. Lines of a series are numbered when encryption or numbering is on.
//
// The formatter's output is byte for byte what the C runtime makes of the format strings above,
// including %s stopping at a zero byte and numbers wider than their field. A percent sign in
// any text is copied unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Env.h"

namespace Pellix {

constexpr size_t kTagWidth = 9;
constexpr size_t kSeqNoWidth = 7;
constexpr size_t kTimeWidth = 12;  // hh:mm:ss.mmm
constexpr size_t kLevelWidth = 8;
constexpr std::string_view kLineEnd = "\r\n";

// The level names printed in lines.
constexpr const char* kLevelEmergency = "emerg";
constexpr const char* kLevelAlert = "alert";
constexpr const char* kLevelCritical = "crit";
constexpr const char* kLevelError = "error";
constexpr const char* kLevelWarning = "warn";
constexpr const char* kLevelNotice = "notice";
constexpr const char* kLevelInfo = "info";
constexpr const char* kLevelUIAction = "UIAction";
constexpr const char* kLevelDebug = "debug";
constexpr const char* kLevelUndefined = "undef";
constexpr std::array<std::string_view, 10> kLevelNames = {
    kLevelEmergency, kLevelAlert, kLevelCritical, kLevelError, kLevelWarning,
    kLevelNotice,    kLevelInfo,  kLevelUIAction, kLevelDebug, kLevelUndefined};

// What an encrypted series stores in place of a record whose encryption failed; the flush adds
// the line end of every encrypted line after it, so an empty line follows.
constexpr std::string_view kEncryptFailureLine = "Hash Fail!\r\n";
constexpr std::string_view kEncryptFailureText =
    kEncryptFailureLine.substr(0, kEncryptFailureLine.size() - kLineEnd.size());

// Whether the lines of a series carry numbers.
constexpr bool IsNumberedSeries(bool encrypt, bool serial) { return encrypt || serial; }

// True for exactly the ten level names (letter case counts).
bool IsLevelName(std::string_view name);

// --- Building.

// Writes the line into `out` when it fits in `room` bytes (no terminating zero) and returns
// its length in either case, so a caller whose room was short can size a buffer and repeat
// (the `room` bytes may then hold a part of the line).
size_t FormatNumberedLine(char* out, size_t room, std::string_view tag, int seqNo,
                          const LocalTime& time, std::string_view level, std::string_view message);
size_t FormatPlainLine(char* out, size_t room, std::string_view tag, const LocalTime& time,
                       std::string_view level, std::string_view message);

// The line up to its message, the head the two functions above write before it, when it fits
// in `room`; its length either way. A caller may then put the message and kLineEnd after it.
// REQUIRES: `level` holds no zero byte (every name of kLevelNames), as it is printed whole.
size_t FormatNumberedHead(char* out, size_t room, std::string_view tag, int seqNo,
                          const LocalTime& time, std::string_view level);
size_t FormatPlainHead(char* out, size_t room, std::string_view tag, const LocalTime& time,
                       std::string_view level);

// The same lines appended to `out`.
void AppendNumberedLine(std::string& out, std::string_view tag, int seqNo, const LocalTime& time,
                        std::string_view level, std::string_view message);
void AppendPlainLine(std::string& out, std::string_view tag, const LocalTime& time,
                     std::string_view level, std::string_view message);

// --- Reading.

// The columns of one record line; the views point into the parsed text.
struct RecordLineFields {
    std::string_view tag;          // without the padding blanks
    std::optional<int64_t> seqNo;  // absent in a plain line
    std::string_view time;         // "hh:mm:ss.mmm"
    std::string_view level;        // a level name; empty in a line cut short (ParseCutRecordLine)
    std::string_view message;      // to the end of the text, blanks and line breaks included
};

// Splits one record line, given without its line end; nullopt when it is not one. The time is
// the first place, at column 10 or later, that holds a time, two blanks, a level field and two
// blanks after a head that reads as a tag field (at least 9 wide) and, for a numbered line, a
// number field (at least 7 wide, digits and an optional minus sign); nothing in the message
// can move it. A plain tag of at least 9 characters ending in a blank and a number field reads
// as numbered: both forms print the same bytes then. Numbers have at most 18 digits.
std::optional<RecordLineFields> ParseRecordLine(std::string_view line);

// A record line cut short after its time (a process ended while writing it): the head and the
// time are whole, and what follows is the beginning of two blanks, a level field and two
// blanks. The level and the message are empty; nullopt for anything else, a whole record line
// included.
std::optional<RecordLineFields> ParseCutRecordLine(std::string_view line);

}  // namespace Pellix
