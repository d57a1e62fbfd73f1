// Reading the day's last sequence number back from a line file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Env.h"

namespace Pellix {

class CMessageCipher;

// Once a line that counts is found, the lines that lie within this many bytes before that
// line's end are read as well: writers may queue their lines in the opposite order of their
// numbers, so the highest number of the tail is the one that counts, not the last.
constexpr size_t kRecoveryTailBytes = 2096;

// What one line of a line file (without its line end) tells the recovery.
struct LineCount {
    bool counts = false;  // a record line the library wrote (numbered or not)
    int number = 0;       // its number when it carries one from 1 to 2^31 - 1, else 0
};

// Plain series (cipher null): a record line counts (ParseRecordLine); `cutShort` marks the
// file's last line when it lacks its line end, which also counts when it is a numbered line
// cut short after its time (ParseCutRecordLine). Encrypted series: a line counts when it
// decrypts to a whole numbered record line with its own line end; a cut cipher text decrypts
// to a prefix of its line, "Hash Fail!" and lines of another pass phrase to none. Anything
// else (a damaged line, a continuation of a message that holds a line break) counts not.
LineCount CountLine(std::string_view line, bool cutShort, const CMessageCipher* cipher);

// The day's last number in the file at `path`: the file is read backwards from its end, in
// steps, until a line that counts; the highest number among that line and the lines after the
// point kRecoveryTailBytes before its end (a line that begins at that point or earlier is not
// read). The cost follows the length of the last lines,
// not the file's size, unless no line of the file counts. 0 when the file cannot be opened or
// no line counts; the value found so far when a read fails. *length, when given, is set to the
// file's length, or to no value when it cannot be opened or measured.
int LastSeqNoInFile(Env& env, const FilePath& path, const CMessageCipher* cipher,
                    std::optional<uint64_t>* length = nullptr);

}  // namespace Pellix
