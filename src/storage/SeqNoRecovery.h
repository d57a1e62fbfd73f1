// Reading the last sequence number back from the tail of a line file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Env.h"

namespace Pellix {

class CMessageCipher;

// At most this many bytes at the end of a file are read.
constexpr size_t kRecoveryTailBytes = 2096;

// The number of the last line of `tail` that carries one. `partialFirst` marks a tail that
// begins inside a line. Plain lines count when they are at least 30 characters long with ':'
// at 20, ':' at 23 or '.' at 26; encrypted lines (cipher not null) are decrypted, the partial
// first one skipped, and a line that fails to decrypt reads as the last line that did not.
// The number is the decimal value at positions 10 to 16.
int LastSeqNoInTail(const std::string& tail, bool partialFirst, const CMessageCipher* cipher);

// The same reading of the last kRecoveryTailBytes bytes of the file at `path`; 0 when it
// cannot be opened, the value found so far when a read fails.
int LastSeqNoInFile(Env& env, const std::string& path, const CMessageCipher* cipher);

}  // namespace Pellix
