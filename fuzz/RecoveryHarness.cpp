// The recovery harness: one temporary log folder and one fixed clock for the whole process.
#include "RecoveryHarness.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "FuzzCheck.h"
#include "FuzzCipher.h"
#include "platform/testing/TestEnv.h"
#include "storage/CLogStorage.h"
#include "storage/SeqNoRecovery.h"

namespace Pellix {

namespace {

constexpr const char* kName = "fz";
constexpr const char* kToday = "20240226";

// The log folder, removed with its files when the process ends normally.
class LogFolder {
  public:
    LogFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pellix-fuzz-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr, "temporary folder");
        m_sPath = pattern;
    }
    ~LogFolder() {
        std::error_code error;
        std::filesystem::remove_all(m_sPath, error);
    }
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;

    const std::string& path() const { return m_sPath; }

  private:
    std::string m_sPath;
};

struct Harness {
    Harness() { env.SetLocalNow(2024, 2, 26, 13, 45, 1); }
    LogFolder folder;
    TestEnv env;
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

void WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    // Removed first: emptying a file that has data makes some file systems (ext4) write it
    // out at close, which would cost a disk wait per input.
    (void)Env::Default()->RemoveFile(path);
    std::unique_ptr<WritableFile> file;
    FUZZ_CHECK(Env::Default()->CreateOrTruncate(path, &file).ok(), "create the line file");
    FUZZ_CHECK(file->Append(reinterpret_cast<const char*>(data), size).ok(), "write it");
    FUZZ_CHECK(file->Close().ok(), "close it");
}

}  // namespace

void RunRecovery(const uint8_t* data, size_t size, bool encrypted) {
    Harness& harness = TheHarness();
    const std::string path = harness.folder.path() + Env::Default()->PathSeparator() + kName +
                             kToday + (encrypted ? ".log.enc" : ".log");
    WriteWhole(path, data, size);

    const std::atomic<bool> encrypt{encrypted};
    StorageContext context;
    context.env = &harness.env;
    context.encrypt = &encrypt;
    context.cipher = encrypted ? &FuzzCipher() : nullptr;
    int recovered = -1;
    {
        CLogStorage storage(context, harness.folder.path().c_str(), kName, 7, 100);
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
