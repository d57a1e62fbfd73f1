// Fuzz target: the flush never loses or repeats a line, whatever fails on the way. The input,
// split at its zero bytes, is a script: byte 0 picks the encrypted series (bit 0) and a size
// limit of 0, which rolls the file over at every flush (bit 1); a segment beginning with 0x01
// arms faults (see ArmFaults) and flushes, then clears the faults and moves the clock on by a
// second; any other segment is one queued line (a plain one given its line end when it has
// none). After a last flush without faults, the day's files,
// rolled-over ones first, hold every line exactly once and in queue order.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzTempDir.h"
#include "format/FileNames.h"
#include "platform/testing/FaultEnv.h"
#include "platform/testing/ManualClockEnv.h"
#include "storage/CLogStorage.h"

namespace {

using namespace Pellix;

constexpr const char* kName = "fz";

// Arms the faults of a command: after its 0x01, triples of operation, which call and bytes
// written before a cut-short write; the high bit of the operation makes the fault last. Every
// operation of a flush whose failure the flush must survive can fail; a failed cut-back
// (Truncate) is left out: it leaves the fragment of a cut-short write in the file.
void ArmFaults(FaultEnv& env, const std::string& command) {
    for (size_t at = 1; at < command.size(); at += 3) {
        const auto byte = [&](size_t i) {
            return at + i < command.size() ? static_cast<unsigned char>(command[at + i]) : 0;
        };
        const int op = byte(0) % 7;
        const bool sticky = (byte(0) & 0x80) != 0;
        const int n = byte(1) % 4 + 1;
        switch (op) {
            case 0:
                env.FailNth(FaultEnv::Op::OpenLineFile, n, StatusCode::kLocked, sticky);
                break;
            case 1:
                env.FailNth(FaultEnv::Op::Append, n, StatusCode::kNoSpace, sticky);
                break;
            case 2:
                env.FailNthAppendAfter(n, static_cast<size_t>(byte(2)));
                break;
            case 3:
                env.FailNth(FaultEnv::Op::Length, n, StatusCode::kIOError, sticky);
                break;
            case 4:
                env.FailNth(FaultEnv::Op::Rename, n, StatusCode::kIOError, sticky);
                break;
            case 5:
                env.FailNth(FaultEnv::Op::ListDir, n, StatusCode::kIOError, sticky);
                break;
            default:
                env.FailNth(FaultEnv::Op::ToLocal, n, StatusCode::kInvalid, sticky);
                break;
        }
    }
}

void EmptyFolder(Env& env) {
    std::vector<DirEntry> entries;
    FUZZ_CHECK(env.ListDir(FuzzTempDir(), &entries).ok(), "list the folder");
    for (const DirEntry& entry : entries) {
        FUZZ_CHECK(env.RemoveFile(FuzzTempDir() + env.PathSeparator() + entry.name).ok(),
                   "empty the folder");
    }
}

// The day's line files of the storage, rolled-over ones in the order of their names (their
// roll-over times), then the current file, joined.
std::string DayFiles(Env& env, bool encrypted) {
    std::vector<DirEntry> entries;
    FUZZ_CHECK(env.ListDir(FuzzTempDir(), &entries).ok(), "list the folder");
    std::vector<std::string> rolled;
    std::string current;
    for (const DirEntry& entry : entries) {
        LineFileName name;
        FUZZ_CHECK(ParseLineFileName(entry.name, kName, false, &name), "only the storage's files");
        FUZZ_CHECK(name.encrypted == encrypted, "only the series written");
        FUZZ_CHECK(name.stamp.compare(0, 8, "20240226") == 0, "only the day's files");
        if (name.rolledOver) {
            rolled.push_back(entry.name);
        } else {
            current = entry.name;
        }
    }
    std::sort(rolled.begin(), rolled.end());
    if (!current.empty()) rolled.push_back(current);
    std::string all;
    for (const std::string& name : rolled) {
        std::unique_ptr<ReadableFile> file;
        FUZZ_CHECK(env.OpenReadable(FuzzTempDir() + env.PathSeparator() + name, &file).ok(),
                   "open a line file");
        uint64_t length = 0;
        FUZZ_CHECK(file->Length(&length).ok(), "its length");
        std::string bytes;
        FUZZ_CHECK(file->ReadAt(0, static_cast<size_t>(length), &bytes).ok(), "read it");
        all += bytes;
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool encrypted = (data[0] & 1) != 0;
    const uint64_t limitMB = (data[0] & 2) != 0 ? 0 : 100;

    static ManualClockEnv clock;
    static FaultEnv env(&clock);
    env.ClearFaults();
    clock.SetLocalNow(2024, 2, 26, 13, 45, 1);
    EmptyFolder(env);

    const std::atomic<bool> encrypt{encrypted};
    StorageContext context;
    context.env = &env;
    context.encrypt = &encrypt;
    std::string expected;
    {
        CLogStorage storage(context, FuzzTempDir().c_str(), kName, 7, limitMB);
        const std::string script(reinterpret_cast<const char*>(data) + 1, size - 1);
        for (size_t begin = 0; begin <= script.size();) {
            size_t end = script.find('\0', begin);
            if (end == std::string::npos) end = script.size();
            const std::string segment = script.substr(begin, end - begin);
            begin = end + 1;
            if (segment.empty()) continue;
            if (segment[0] == '\x01') {
                ArmFaults(env, segment);
                storage.Flush(7);
                env.ClearFaults();
                clock.Advance(1000);
                continue;
            }
            // A queued plain line ends in its line end, as every record line does: the
            // flush takes a file that ends inside a line for one a crash tore, and ends it.
            std::string line = segment;
            if (!encrypted && line.back() != '\n') line += "\r\n";
            storage.QueueUndrawn(line);
            expected += line;
            if (encrypted) expected += "\r\n";
        }
        storage.Flush(7);
        FUZZ_CHECK(storage.TEST_PendingLines() == 0, "a flush without faults writes every line");
    }
    FUZZ_CHECK(DayFiles(env, encrypted) == expected, "every line once, in queue order");
    return 0;
}
