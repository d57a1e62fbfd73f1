// The cipher objects that the fuzz targets share: one engine over the platform's provider with
// its context acquired, and the message cipher over it with the default pass phrase. Made on
// first use, kept for the life of the process (as the library keeps its engine).
#pragma once

#include "crypto/CEncryptEngine.h"
#include "crypto/CMessageCipher.h"

namespace Pellix {

// Aborts when the provider context cannot be acquired: no target could run without it.
const CEncryptEngine& FuzzEngine();
const CMessageCipher& FuzzCipher();

}  // namespace Pellix
