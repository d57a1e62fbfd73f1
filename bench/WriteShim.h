// A shim over write(): the benchmark's own stand-in for a disk of another speed, and its record
// of the writes the library makes.
//
// The benchmark executable defines write(), so the library's calls to it (through the dynamic
// linker, as a host's would) come here first and then go on to the C library's. While
// throttling, every write of a descriptor above 2 waits until the bytes written so far fit the
// given rate; while recording, each such write's size and times are kept. The library knows
// nothing of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Pellix::Bench {

struct RecordedWrite {
    size_t bytes;
    uint64_t startNs;  // steady clock, nanoseconds
    uint64_t endNs;
    int fd;
    unsigned thread;  // the writing thread, numbered from 0 in the order threads first wrote
};

// Throttles writes to `bytesPerSecond` from now on; 0 stops throttling.
void ThrottleWrites(double bytesPerSecond);

// Starts recording writes afresh, or stops; TakeRecordedWrites hands over what was recorded.
void RecordWrites(bool on);
std::vector<RecordedWrite> TakeRecordedWrites();
size_t RecordedWriteCount();

// Bytes written through the shim to descriptors above 2 since the process began: proof that
// the library's writes pass it.
uint64_t ShimmedBytes();

}  // namespace Pellix::Bench
