// The sequence-number recovery as a fuzz target runs it: the input becomes today's current
// line file of a storage in a temporary folder, written through the real Env, and a new
// CLogStorage reads its number back under a fixed fake clock, so the day never changes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Pellix {

// Writes `data` as today's current file of the plain or the encrypted series, constructs a
// storage over it and checks the number it recovered: never negative, and what a forward
// reading of the whole file gives (the highest number among the last line that counts and the
// lines after the point kRecoveryTailBytes before its end). Aborts on a failed check.
void RunRecovery(const uint8_t* data, size_t size, bool encrypted);

}  // namespace Pellix
