// Fuzz target: sequence-number recovery from an arbitrary file tail of the encrypted series: every
// line is decrypted with the working key.
#include <cstddef>
#include <cstdint>

#include "RecoveryHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Pellix::RunRecovery(data, size, true);
    return 0;
}
