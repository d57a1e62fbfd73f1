// Reading the last sequence number back from the tail of a line file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Env.h"

namespace Pellix {

class CMessageCipher;

// At most this many bytes at the end of a file are read.
constexpr size_t kRecoveryTailBytes = 2096;

// The day's last number in `tail`: the highest number among its lines that carry one.
// `partialFirst` marks a tail that begins inside a line. Plain lines count when they are at
// least 30 characters long with ':' at 20, ':' at 23 or '.' at 26; encrypted lines (cipher not
// null) are decrypted, the partial first one skipped, and count when the decrypted text passes
// the same test and ends in its own carriage return and line feed (a line that fails to
// decrypt, or was cut short, counts not). The number is the decimal value at positions 10 to
// 16.
int LastSeqNoInTail(const std::string& tail, bool partialFirst, const CMessageCipher* cipher);

// The same reading of the last kRecoveryTailBytes bytes of the file at `path`; 0 when it
// cannot be opened, the value found so far when a read fails.
int LastSeqNoInFile(Env& env, const std::string& path, const CMessageCipher* cipher);

}  // namespace Pellix
