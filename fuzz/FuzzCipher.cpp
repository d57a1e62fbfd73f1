// The shared engine and message cipher of the fuzz targets.
#include "FuzzCipher.h"

#include "FuzzCheck.h"

namespace Pellix {

namespace {

CEncryptEngine& MakeEngine() {
    // Never destroyed: targets may still use it while static objects are torn down at exit.
    auto* engine = new CEncryptEngine();
    FUZZ_CHECK(engine->AcquireContext() == kStatusOk, "provider context");
    return *engine;
}

}  // namespace

const CEncryptEngine& FuzzEngine() {
    static CEncryptEngine& engine = MakeEngine();
    return engine;
}

const CMessageCipher& FuzzCipher() {
    static const CMessageCipher* cipher = new CMessageCipher(FuzzEngine());
    return *cipher;
}

}  // namespace Pellix
