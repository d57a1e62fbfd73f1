// The recovery harness: one log folder and one fixed clock for the whole process.
#include "RecoveryHarness.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "FuzzCheck.h"
#include "FuzzCipher.h"
#include "FuzzTempDir.h"
#include "platform/testing/TestEnv.h"
#include "storage/CLogStorage.h"
#include "storage/SeqNoRecovery.h"

namespace Pellix {

namespace {

constexpr const char* kName = "fz";
constexpr const char* kToday = "20240226";

struct Harness {
    Harness() { env.SetLocalNow(2024, 2, 26, 13, 45, 1); }
    TestEnv env;
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

}  // namespace

void RunRecovery(const uint8_t* data, size_t size, bool encrypted) {
    Harness& harness = TheHarness();
    const std::string path = FuzzTempDir() + Env::Default()->PathSeparator() + kName + kToday +
                             (encrypted ? ".log.enc" : ".log");
    WriteFuzzFile(path, data, size);

    const std::atomic<bool> encrypt{encrypted};
    StorageContext context;
    context.env = &harness.env;
    context.encrypt = &encrypt;
    context.cipher = encrypted ? &FuzzCipher() : nullptr;
    int recovered = -1;
    {
        CLogStorage storage(context, FuzzTempDir().c_str(), kName, 7, 100);
        FUZZ_CHECK(storage.TEST_Day() == 20240226, "the storage's day is the clock's");
        recovered = storage.NextSeqNo(false);
    }
    FUZZ_CHECK(recovered >= 0, "the recovered number is never negative");

    // The folder holds no rolled-over or content file, so the current file alone decides.
    const bool partial = size > kRecoveryTailBytes;
    const size_t offset = partial ? size - kRecoveryTailBytes : 0;
    const std::string tail(reinterpret_cast<const char*>(data) + offset, size - offset);
    const int expected = std::max(0, LastSeqNoInTail(tail, partial, context.cipher));
    FUZZ_CHECK(recovered == expected, "the number of the file's tail");
}

}  // namespace Pellix
