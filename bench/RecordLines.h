// Counting the record lines a run left in its files, to find the records it lost.
#pragma once

#include <cstdint>

#include "TempDir.h"

namespace Pellix::Bench {

// The lines in the files of `dir` that carry a benchmark record (their message holds
// kRecordMarker); the lines of encrypted files (".enc") are decrypted first, so a Pellix
// report of lost lines never counts as a record. Lines that other loggers add of their own
// (file headers) do not count either.
uint64_t RecordLinesIn(const TempDir& dir);

}  // namespace Pellix::Bench
