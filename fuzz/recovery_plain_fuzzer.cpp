// Fuzz target: sequence-number recovery from an arbitrary file tail of the plain series: lines
// count by their separator columns.
#include <cstddef>
#include <cstdint>

#include "RecoveryHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Pellix::RunRecovery(data, size, false);
    return 0;
}
