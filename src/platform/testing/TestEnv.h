// TestEnv: the Env double of the tests. It wraps a real Env (Env::Default() unless told
// otherwise) and adds, settable only from test code: a fake clock with a fixed UTC offset, the
// free-space answer, creation times reported by ListDir, failures injected into the N-th call
// of chosen operations, and a crash that drops what was written after the last sync.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/EnvWrapper.h"

namespace Pellix {

// A local time from its calendar fields (isDst -1: left to the conversion).
inline LocalTime MakeLocalTime(int year, int month, int day, int hour = 0, int minute = 0,
                               int second = 0, int millisecond = 0) {
    LocalTime local;
    local.year = year;
    local.month = month;
    local.day = day;
    local.hour = hour;
    local.minute = minute;
    local.second = second;
    local.millisecond = millisecond;
    return local;
}

struct TestEnvState;

// All methods are safe to call from several threads at once: the library calls the Env from
// its timer thread and from writer threads while the test changes the settings.
class TestEnv : public EnvWrapper {
  public:
    // The operations whose calls are counted and can be failed. The file-level ones (Append,
    // Length, Truncate, Sync, Close) are counted on the files this Env opens; Length counts
    // both writable and readable files.
    enum class Op {
        OpenLineFile,
        CreateOrTruncate,
        OpenReadable,
        Append,
        Length,
        Truncate,
        Sync,
        Close,
        Rename,
        RemoveFile,
        CreateDir,
        RemoveDir,
        ListDir,
        FreeBytes,
        ToLocal,
        FromLocal,
        ReadAt,  // on the readable files this Env opens
        CreateMapped,
        OpenMapped,
        GrowMapped,  // on the mapped files this Env creates or opens
    };
    static constexpr int kOpCount = static_cast<int>(Op::GrowMapped) + 1;
    static const char* OpName(Op op);

    TestEnv();
    // Wraps `target`, which must outlive this object and every file it opened.
    explicit TestEnv(Env* target);
    ~TestEnv() override;
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    // --- Clock. While the fake clock is set, Now() returns it and ToLocal/FromLocal convert
    // with the fixed UTC offset in portable arithmetic (no time-zone rules, isDst 0), so the
    // results are the same on every platform; FromLocal normalises out-of-range fields the way
    // mktime does (month 13 is January of the next year, day 0 the last day of the month before).
    void SetNow(WallTime now);
    // Sets the fake clock to the moment that is this local time under the current offset.
    void SetLocalNow(int year, int month, int day, int hour, int minute, int second,
                     int millisecond = 0);
    // Moves the fake clock by `milliseconds` (negative moves it back). Started from the real
    // time when the fake clock was not set.
    void Advance(int64_t milliseconds);
    // Local time = UTC + `seconds` for the fake clock (default 0). Keeps the moment of Now().
    void SetUtcOffset(int64_t seconds);
    // Back to the wrapped Env's clock and local-time rules.
    void UseRealClock();
    bool IsFakeClock() const;

    // --- Free space: a fixed answer, a failure, or the real answer again.
    void SetFreeBytes(uint64_t bytes);
    void SetFreeBytesFails(StatusCode code = StatusCode::kIOError);
    void UseRealFreeBytes();

    // --- Creation times: ListDir reports `seconds` for the entry whose full path (folder,
    // separator, name) or bare name is `pathOrName`; a path wins over a bare name.
    void SetCreationTime(const std::string& pathOrName, int64_t seconds);
    void ClearCreationTimes();

    // --- Faults. Fails the n-th call (n >= 1) of `op` counted from now with `code` (system
    // error 0), once, or every call from the n-th on when `sticky`. A failed call has no
    // effect (nothing is created, written, renamed or removed), except Close, which releases
    // the file as a failing close does. One fault per operation; arming replaces the last one.
    void FailNth(Op op, int n, StatusCode code, bool sticky = false);
    // Fails the n-th Append from now with `code` after writing the first `bytes` of its data
    // (all of them when fewer), as a write cut short by a full disk.
    void FailNthAppendAfter(int n, size_t bytes, StatusCode code = StatusCode::kNoSpace);
    // Stops the n-th call of `op` from now where a thread stopped from outside would be: an
    // Append writes the first `appendBytes` of its data, then `stop` runs on the calling thread
    // (the test holds it there while it looks), and the call fails with kIOError, having done
    // nothing else. One fault per operation, as above.
    void StopAtNth(Op op, int n, std::function<void()> stop, size_t appendBytes = 0);
    void ClearFaults();
    // Calls of `op` since construction, failed ones included.
    int CallCount(Op op) const;
    // Bytes that successful ReadAt calls gave since construction.
    uint64_t BytesRead() const;

    // --- Crash mode. Every file opened for writing through this Env is tracked with its
    // durable length: what it held when first opened, then the length at each successful Sync
    // (a Truncate below it lowers it; CreateOrTruncate makes it 0; renames and removals through
    // this Env follow the file). DropUnsyncedData cuts every tracked file back to its durable
    // length, as a power cut would, and forgets them. REQUIRES: the files are closed. Returns
    // the first failure; files that no longer exist are skipped.
    Status DropUnsyncedData();

    Status OpenLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) override;
    Status CreateOrTruncate(const FilePath& path, std::unique_ptr<WritableFile>* file) override;
    Status OpenReadable(const FilePath& path, std::unique_ptr<ReadableFile>* file) override;
    Status CreateMappedFile(const FilePath& path, uint64_t bytes, std::unique_ptr<MappedFile>* file,
                            char** region) override;
    Status OpenMappedFile(const FilePath& path, std::unique_ptr<MappedFile>* file,
                          char** region) override;
    Status RenameFile(const FilePath& from, const FilePath& to) override;
    Status RemoveFile(const FilePath& path) override;
    Status CreateDir(const FilePath& path) override;
    Status RemoveDir(const FilePath& path) override;
    Status ListDir(const FilePath& dir, std::vector<DirEntry>* entries) override;
    Status FreeBytes(const std::string& path, uint64_t* bytes) override;
    WallTime Now() override;
    Status ToLocal(int64_t seconds, LocalTime* local) override;
    Status FromLocal(const LocalTime& local, int64_t* seconds) override;

  private:
    // Shared with the files this Env opens, so that a file outliving a test's Env still works.
    std::shared_ptr<TestEnvState> m_pState;
};

}  // namespace Pellix
