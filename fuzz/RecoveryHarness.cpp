// The recovery harness: one log folder and one fixed clock for the whole process.
#include "RecoveryHarness.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzCipher.h"
#include "FuzzTempDir.h"
#include "platform/testing/ManualClockEnv.h"
#include "storage/CLogStorage.h"
#include "storage/SeqNoRecovery.h"

namespace Pellix {

namespace {

constexpr const char* kName = "fz";
constexpr const char* kToday = "20240226";

struct Harness {
    Harness() { env.SetLocalNow(2024, 2, 26, 13, 45, 1); }
    ManualClockEnv env;
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

// The recovery read forwards over the whole file: the highest number among the last line that
// counts and the lines after the point kRecoveryTailBytes before its end.
int ModelRecovery(const uint8_t* data, size_t size, const CMessageCipher* cipher) {
    struct Line {
        LineCount count;
        size_t begin;
        size_t end;
    };
    std::vector<Line> lines;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t begin = 0;
    while (begin < bytes.size()) {
        const size_t newline = bytes.find('\n', begin);
        const bool ended = newline != std::string::npos;
        const size_t end = ended ? newline + 1 : bytes.size();
        std::string text = bytes.substr(begin, (ended ? newline : end) - begin);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        lines.push_back(Line{CountLine(text, !ended, cipher), begin, end});
        begin = end;
    }
    size_t last = lines.size();
    while (last > 0 && !lines[last - 1].count.counts) --last;
    if (last == 0) return 0;
    const size_t lastEnd = lines[last - 1].end;
    const size_t windowStart = lastEnd > kRecoveryTailBytes ? lastEnd - kRecoveryTailBytes : 0;
    int value = lines[last - 1].count.number;
    for (size_t i = last - 1; i > 0 && (windowStart == 0 || lines[i - 1].begin > windowStart);
         --i) {
        value = std::max(value, lines[i - 1].count.number);
    }
    return value;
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
    FUZZ_CHECK(recovered == ModelRecovery(data, size, context.cipher),
               "the number of the file's tail");
}

}  // namespace Pellix
