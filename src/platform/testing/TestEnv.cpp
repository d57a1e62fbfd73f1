// TestEnv: the fake clock, free-space answer, creation times and fault injection.
#include "platform/testing/TestEnv.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/CivilTime.h"
#include "platform/LocalClock.h"

namespace Pellix {

namespace {

// Which answer FreeBytes gives once no injected fault applies: the wrapped Env's own, the fixed
// freeBytes, or an error carrying freeCode.
enum class FreeMode { kReal, kValue, kFails };

// One planned failure for one operation. Arm fills it in, Hit compares it with the running call
// count and hands out a copy, and Injected turns that copy into a Status. Each operation has a
// single slot, so arming it again replaces the earlier plan.
struct Fault {
    bool armed = false;
    int target = 0;  // the call count that fails (and every later one when sticky)
    bool sticky = false;
    StatusCode code = StatusCode::kIOError;
    bool partial = false;  // Append only: write `prefix` bytes before failing
    size_t prefix = 0;
    std::function<void()> stop;  // run on the calling thread before the call fails
};

}  // namespace

// The settings of one TestEnv, shared with the files it opened.
struct TestEnvState {
    // Not recursive. Hit, LimitSynced and SetSynced lock it themselves and must be called without
    // it, while Arm expects the caller to hold it already.
    mutable std::mutex mutex;
    // Everything below is guarded by `mutex`.
    int counts[TestEnv::kOpCount] = {};
    // Grows only by successful ReadAt calls on files from OpenReadable; reads through a writable
    // file are not added.
    uint64_t bytesRead = 0;
    // Indexed, like counts, by the integer value of the Op.
    Fault faults[TestEnv::kOpCount];
    bool fakeClock = false;
    // Answers Now only while fakeClock is true. Advance ignores a value left from an earlier fake
    // period and starts from the wrapped Env's time instead.
    WallTime now;
    // Kept when the real clock comes back, but ToLocal and FromLocal apply it only under the fake
    // clock.
    int64_t utcOffset = 0;
    FreeMode freeMode = FreeMode::kReal;
    uint64_t freeBytes = 0;
    StatusCode freeCode = StatusCode::kIOError;
    std::map<std::string, int64_t> creationTimes;  // keys as given to SetCreationTime
    // Crash mode: the durable length of every file opened for writing, by the path it was
    // opened with (renames move the entry, removals drop it).
    std::map<std::string, uint64_t> syncedLengths;

    // Records that `path` is durable up to `length` at most.
    void LimitSynced(const std::string& path, uint64_t length) {
        // Lowers the mark or creates it, but never raises it: with 100 recorded, a limit of 40
        // gives 40 and a limit of 150 leaves 100. A path with no entry takes `length` as it is.
        std::lock_guard<std::mutex> lock(mutex);
        auto found = syncedLengths.find(path);
        if (found != syncedLengths.end() && found->second < length) return;
        syncedLengths[path] = length;
    }
    // Overwrites the mark in either direction, for the moments when the durable length is known
    // exactly: after a successful sync, or when a file was just created or emptied.
    void SetSynced(const std::string& path, uint64_t length) {
        std::lock_guard<std::mutex> lock(mutex);
        syncedLengths[path] = length;
    }

    // Arms the fault of `op` for its n-th call from now, cleared of any other setting.
    // REQUIRES: mutex held.
    Fault& Arm(TestEnv::Op op, int n);

    // Counts one call of `op`; true when it is to fail, with the fault in *fault.
    bool Hit(TestEnv::Op op, Fault* fault) {
        std::lock_guard<std::mutex> lock(mutex);
        const int index = static_cast<int>(op);
        // Counting happens before the fault check, so calls that are made to fail are counted too,
        // and the first call has count 1.
        const int count = ++counts[index];
        // The fault is copied out under the lock, so the caller can run its stop function and
        // build the error after the lock is released, even if another thread arms or clears faults
        // meanwhile.
        const Fault& armed = faults[index];
        if (!armed.armed) return false;
        // With target 6, a plain fault hits call 6 alone, and a sticky one hits 6, 7 and onwards.
        // A plain fault needs no disarming after it fires, because the count only grows and cannot
        // equal the target again.
        if (count == armed.target || (armed.sticky && count > armed.target)) {
            *fault = armed;
            return true;
        }
        return false;
    }
};

namespace {

// The failure of a call hit by `fault`, after running its stop, if any.
Status Injected(TestEnv::Op op, const Fault& fault, const std::string& context) {
    // Called without the state's mutex, so the stop function may itself use the TestEnv. If it
    // throws, the exception leaves the file operation and no Status is returned.
    if (fault.stop) fault.stop();
    return Status::Error(fault.code, 0,
                         std::string("injected ") + TestEnv::OpName(op) + " failure: " + context);
}

// Wraps a file opened for writing. Each faultable operation asks Hit first and reaches the real
// file only when no fault applies, apart from a partial Append and Close. Truncate and Sync also
// maintain the durable length that DropUnsyncedData cuts back to.
class TestWritableFile final : public WritableFile {
  public:
    TestWritableFile(std::unique_ptr<WritableFile> target, std::shared_ptr<TestEnvState> state,
                     std::string path)
        : m_pTarget(std::move(target)), m_pState(std::move(state)), m_sPath(std::move(path)) {}

    Status Append(const char* data, size_t n) override {
        Fault fault;
        if (m_pState->Hit(TestEnv::Op::Append, &fault)) {
            // The prefix goes out before Injected runs the stop function, so a stop sees the torn
            // write already in the file. With a prefix of 4, a 10-byte append writes 4 bytes and a
            // 3-byte append writes all 3, yet both report failure.
            if (fault.partial) {
                // The prefix is written for real; its own result does not matter here.
                m_pTarget->Append(data, std::min(n, fault.prefix)).ok();
            }
            return Injected(TestEnv::Op::Append, fault, m_sPath);
        }
        // An append does not touch the durable length: the new bytes stay beyond the mark until
        // Sync succeeds.
        return m_pTarget->Append(data, n);
    }

    Status Length(uint64_t* length) override {
        Fault fault;
        if (m_pState->Hit(TestEnv::Op::Length, &fault)) {
            return Injected(TestEnv::Op::Length, fault, m_sPath);
        }
        return m_pTarget->Length(length);
    }

    Status Identity(FileIdentity* identity) override { return m_pTarget->Identity(identity); }

    Status Truncate(uint64_t length) override {
        Fault fault;
        if (m_pState->Hit(TestEnv::Op::Truncate, &fault)) {
            return Injected(TestEnv::Op::Truncate, fault, m_sPath);
        }
        Status status = m_pTarget->Truncate(length);
        // Cutting the file also cuts what can be durable: 100 synced bytes truncated to 40 leave a
        // mark of 40. A truncate to a length above the mark must not raise it, hence LimitSynced
        // and not SetSynced.
        if (status.ok()) m_pState->LimitSynced(m_sPath, length);
        return status;
    }

    // Passed straight through: it is neither counted as a ReadAt nor added to bytesRead, so those
    // figures cover readable files only.
    Status ReadAt(uint64_t offset, size_t n, std::string* out) override {
        return m_pTarget->ReadAt(offset, n, out);
    }

    // A successful sync makes the file's whole current length durable. An injected failure returns
    // before the real sync, so the mark stays where it was and a later DropUnsyncedData removes
    // the bytes appended since.
    Status Sync() override {
        Fault fault;
        if (m_pState->Hit(TestEnv::Op::Sync, &fault)) {
            return Injected(TestEnv::Op::Sync, fault, m_sPath);
        }
        Status status = m_pTarget->Sync();
        uint64_t length = 0;
        // The length is asked of the wrapped file directly, so this internal query neither counts
        // as a Length call nor trips a Length fault. If it fails, the old mark stays and the sync
        // still reports success.
        if (status.ok() && m_pTarget->Length(&length).ok()) m_pState->SetSynced(m_sPath, length);
        return status;
    }

    Status Close() override {
        Fault fault;
        if (m_pState->Hit(TestEnv::Op::Close, &fault)) {
            // A failing close still releases the handle.
            m_pTarget->Close().ok();
            return Injected(TestEnv::Op::Close, fault, m_sPath);
        }
        return m_pTarget->Close();
    }

  private:
    const std::unique_ptr<WritableFile> m_pTarget;
    // Shared ownership keeps the counts, faults and marks alive for this file even after the
    // TestEnv that opened it is gone.
    const std::shared_ptr<TestEnvState> m_pState;
    // The path as it was at opening. A rename moves the entry in syncedLengths but does not change
    // this copy.
    const std::string m_sPath;
};

// Wraps a file opened for reading. Length and ReadAt can be made to fail; Identity goes straight
// to the real file. No durable length is kept here, since nothing is written.
class TestReadableFile final : public ReadableFile {
  public:
    TestReadableFile(std::unique_ptr<ReadableFile> target, std::shared_ptr<TestEnvState> state,
                     std::string path)
        : m_pTarget(std::move(target)), m_pState(std::move(state)), m_sPath(std::move(path)) {}

    Status Length(uint64_t* length) override {
        Fault fault;
        if (m_pState->Hit(TestEnv::Op::Length, &fault)) {
            return Injected(TestEnv::Op::Length, fault, m_sPath);
        }
        return m_pTarget->Length(length);
    }

    Status Identity(FileIdentity* identity) override { return m_pTarget->Identity(identity); }

    Status ReadAt(uint64_t offset, size_t n, std::string* out) override {
        Fault fault;
        if (m_pState->Hit(TestEnv::Op::ReadAt, &fault)) {
            // An injected failure leaves an empty buffer, so a caller cannot mistake bytes from an
            // earlier read for the result of this one.
            out->clear();
            return Injected(TestEnv::Op::ReadAt, fault, m_sPath);
        }
        const Status status = m_pTarget->ReadAt(offset, n, out);
        // Adds the bytes actually delivered, not the `n` asked for, so a short read near the end
        // of the file counts only what came back.
        if (status.ok()) {
            std::lock_guard<std::mutex> lock(m_pState->mutex);
            m_pState->bytesRead += out->size();
        }
        return status;
    }

  private:
    const std::unique_ptr<ReadableFile> m_pTarget;
    const std::shared_ptr<TestEnvState> m_pState;
    const std::string m_sPath;
};

// Wraps a mapped file. Only Grow is counted and can be made to fail, and then the real mapping is
// not grown and `region` is not written; the other calls go straight through.
class TestMappedFile final : public MappedFile {
  public:
    TestMappedFile(std::unique_ptr<MappedFile> target, std::shared_ptr<TestEnvState> state,
                   std::string path)
        : m_pTarget(std::move(target)), m_pState(std::move(state)), m_sPath(std::move(path)) {}

    uint64_t Length() const override { return m_pTarget->Length(); }
    Status Grow(uint64_t bytes, char** region) override {
        Fault fault;
        if (m_pState->Hit(TestEnv::Op::GrowMapped, &fault)) {
            return Injected(TestEnv::Op::GrowMapped, fault, m_sPath);
        }
        return m_pTarget->Grow(bytes, region);
    }
    bool StillNamed() override { return m_pTarget->StillNamed(); }
    Status Remove() override { return m_pTarget->Remove(); }

  private:
    const std::unique_ptr<MappedFile> m_pTarget;
    const std::shared_ptr<TestEnvState> m_pState;
    const std::string m_sPath;
};

// Lower-cases byte by byte when the file system ignores case, and otherwise returns the text
// unchanged. SetCreationTime and ListDir must both use it, or their keys would not meet.
std::string Folded(std::string text, bool ignoreCase) {
    if (ignoreCase) {
        // The cast to unsigned char is required: std::tolower is undefined for negative values,
        // which plain char can hold for bytes above 127.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

// These names end up in the text of injected errors, as in "injected Sync failure: " followed by
// the path. An operation added to the enum needs a case here, or its errors show "?".
const char* TestEnv::OpName(Op op) {
    switch (op) {
        case Op::OpenLineFile:
            return "OpenLineFile";
        case Op::CreateOrTruncate:
            return "CreateOrTruncate";
        case Op::OpenReadable:
            return "OpenReadable";
        case Op::Append:
            return "Append";
        case Op::Length:
            return "Length";
        case Op::Truncate:
            return "Truncate";
        case Op::Sync:
            return "Sync";
        case Op::Close:
            return "Close";
        case Op::Rename:
            return "Rename";
        case Op::RemoveFile:
            return "RemoveFile";
        case Op::CreateDir:
            return "CreateDir";
        case Op::RemoveDir:
            return "RemoveDir";
        case Op::ListDir:
            return "ListDir";
        case Op::FreeBytes:
            return "FreeBytes";
        case Op::ToLocal:
            return "ToLocal";
        case Op::FromLocal:
            return "FromLocal";
        case Op::ReadAt:
            return "ReadAt";
        case Op::CreateMapped:
            return "CreateMapped";
        case Op::OpenMapped:
            return "OpenMapped";
        case Op::GrowMapped:
            return "GrowMapped";
    }
    return "?";
}

TestEnv::TestEnv() : TestEnv(Env::Default()) {}

TestEnv::TestEnv(Env* target) : EnvWrapper(target), m_pState(std::make_shared<TestEnvState>()) {}

// A later TestEnv may be built at the same address: no thread may keep this one's local times.
TestEnv::~TestEnv() { InvalidateLocalClocks(); }

void TestEnv::SetNow(WallTime now) {
    bool wasReal;
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        // Only the step from real to fake needs the caches cleared, because it also changes how
        // ToLocal converts: the same second can then give another local time.
        wasReal = !m_pState->fakeClock;
        m_pState->fakeClock = true;
        m_pState->now = now;
    }
    // Moving the fake clock needs no invalidation: the cache is keyed by the second.
    if (wasReal) InvalidateLocalClocks();
}

void TestEnv::SetLocalNow(int year, int month, int day, int hour, int minute, int second,
                          int millisecond) {
    const LocalTime local = MakeLocalTime(year, month, day, hour, minute, second);
    // The offset is copied in its own scope because SetNow below locks the same mutex, which would
    // deadlock if it were still held here.
    int64_t offset;
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        offset = m_pState->utcOffset;
    }
    WallTime now;
    now.seconds = SecondsFromCivil(local, offset);
    now.millisecond = millisecond;
    SetNow(now);
}

// Moves the fake clock forwards or, with a negative value, backwards. On a real clock it first
// takes the wrapped Env's present moment as the start and switches to the fake clock.
void TestEnv::Advance(int64_t milliseconds) {
    bool wasReal;
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        wasReal = !m_pState->fakeClock;
        // Read and moved under one lock, so concurrent moves add up.
        const WallTime start = wasReal ? target()->Now() : m_pState->now;
        // Keeps the millisecond part within 0 to 999, although C++ division rounds towards zero.
        // From 200 ms, moving by -1500 gives a total of -1300: carry -1 and rest -300, corrected
        // to carry -2 and rest 700.
        int64_t total = start.millisecond + milliseconds;
        int64_t carry = total / 1000;
        total %= 1000;
        if (total < 0) {
            total += 1000;
            --carry;
        }
        m_pState->now.seconds = start.seconds + carry;
        m_pState->now.millisecond = static_cast<int>(total);
        m_pState->fakeClock = true;
    }
    if (wasReal) InvalidateLocalClocks();
}

void TestEnv::SetUtcOffset(int64_t seconds) {
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        m_pState->utcOffset = seconds;
    }
    // The same second now maps to another local time, so local times cached under the old offset
    // would be wrong.
    InvalidateLocalClocks();
}

// Only the clock flag is reset; the UTC offset stays and applies again once SetNow or Advance
// brings back the fake clock.
void TestEnv::UseRealClock() {
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        m_pState->fakeClock = false;
    }
    InvalidateLocalClocks();
}

bool TestEnv::IsFakeClock() const {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->fakeClock;
}

void TestEnv::SetFreeBytes(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    m_pState->freeMode = FreeMode::kValue;
    m_pState->freeBytes = bytes;
}

void TestEnv::SetFreeBytesFails(StatusCode code) {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    m_pState->freeMode = FreeMode::kFails;
    m_pState->freeCode = code;
}

void TestEnv::UseRealFreeBytes() {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    m_pState->freeMode = FreeMode::kReal;
}

void TestEnv::SetCreationTime(const std::string& pathOrName, int64_t seconds) {
    // A full path gives the time to one file, a bare name to files of that name in any listed
    // directory. The key is lower-cased when the wrapped Env ignores case in names, to match the
    // lookup in ListDir.
    const std::string key = Folded(pathOrName, target()->NamesIgnoreCase());
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    m_pState->creationTimes[key] = seconds;
}

void TestEnv::ClearCreationTimes() {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    m_pState->creationTimes.clear();
}

Fault& TestEnvState::Arm(TestEnv::Op op, int n) {
    const int index = static_cast<int>(op);
    Fault& fault = faults[index];
    // Starts from a default Fault so that a sticky flag, a prefix or a stop function from an
    // earlier plan does not leak into the new one.
    fault = Fault();
    fault.armed = true;
    // The target is an absolute count, worked out from the calls made so far: after 4 calls, n = 2
    // gives 6, the second call from now. Zero or a negative n is treated as 1, the next call.
    fault.target = counts[index] + std::max(n, 1);
    return fault;
}

void TestEnv::FailNth(Op op, int n, StatusCode code, bool sticky) {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    Fault& fault = m_pState->Arm(op, n);
    fault.sticky = sticky;
    fault.code = code;
}

// Simulates a torn write: the chosen append writes at most `bytes` bytes for real and then fails
// with `code`. It shares the Append slot with FailNth and StopAtNth, so the last one called wins.
void TestEnv::FailNthAppendAfter(int n, size_t bytes, StatusCode code) {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    Fault& fault = m_pState->Arm(Op::Append, n);
    fault.code = code;
    fault.partial = true;
    fault.prefix = bytes;
}

void TestEnv::StopAtNth(Op op, int n, std::function<void()> stop, size_t appendBytes) {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    Fault& fault = m_pState->Arm(op, n);
    // Only Append has a partial form, so appendBytes has no effect for other operations. The error
    // code stays the default kIOError, and the fault fires once.
    fault.partial = op == Op::Append;
    fault.prefix = appendBytes;
    fault.stop = std::move(stop);
}

void TestEnv::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    // The call counts are kept, so CallCount goes on from where it was, and faults armed later
    // still count from the present call.
    for (Fault& fault : m_pState->faults) fault = Fault();
}

int TestEnv::CallCount(Op op) const {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->counts[static_cast<int>(op)];
}

uint64_t TestEnv::BytesRead() const {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->bytesRead;
}

// Simulates what a crash leaves behind by cutting each tracked file to its durable length. For
// example, 100 bytes synced and 50 more appended leave 100. It works through the wrapped Env, so
// it raises no call counts and meets no injected faults.
Status TestEnv::DropUnsyncedData() {
    std::map<std::string, uint64_t> synced;
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        // Swapping empties the map, so each mark is used once, and the file work below runs
        // without the lock. A path is tracked again when it is next opened for writing, synced or
        // truncated through this Env.
        synced.swap(m_pState->syncedLengths);
    }
    Status first;
    for (const auto& item : synced) {
        std::unique_ptr<WritableFile> file;
        Status status = target()->OpenLineFile(item.first, &file);
        // A file that no longer exists has nothing to cut, so this is not an error.
        if (status.code() == StatusCode::kNotFound) continue;
        uint64_t length = 0;
        if (status.ok()) status = file->Length(&length);
        // Only longer files are cut; one already at or below its mark must not be extended.
        if (status.ok() && length > item.second) status = file->Truncate(item.second);
        if (status.ok()) status = file->Close();
        // A failure on one file does not stop the others from being cut; the first error is the
        // one returned.
        if (!status.ok() && first.ok()) first = std::move(status);
    }
    return first;
}

Status TestEnv::OpenLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) {
    Fault fault;
    if (m_pState->Hit(Op::OpenLineFile, &fault)) {
        return Injected(Op::OpenLineFile, fault, path.str());
    }
    std::unique_ptr<WritableFile> opened;
    Status status = target()->OpenLineFile(path, &opened);
    if (!status.ok()) return status;
    // What the file held before this Env wrote to it counts as durable.
    uint64_t length = 0;
    // LimitSynced matters when a path is reopened: with 100 bytes synced and 150 in the file, the
    // mark stays 100 and the unsynced 50 do not become durable by reopening. The length comes from
    // the unwrapped file, so it is not counted.
    if (opened->Length(&length).ok()) m_pState->LimitSynced(path.str(), length);
    file->reset(new TestWritableFile(std::move(opened), m_pState, path.str()));
    return status;
}

Status TestEnv::CreateOrTruncate(const FilePath& path, std::unique_ptr<WritableFile>* file) {
    Fault fault;
    if (m_pState->Hit(Op::CreateOrTruncate, &fault)) {
        return Injected(Op::CreateOrTruncate, fault, path.str());
    }
    std::unique_ptr<WritableFile> opened;
    Status status = target()->CreateOrTruncate(path, &opened);
    if (!status.ok()) return status;
    // The file is now empty, so any mark from its former content must go; nothing counts as
    // durable until the first successful sync.
    m_pState->SetSynced(path.str(), 0);
    file->reset(new TestWritableFile(std::move(opened), m_pState, path.str()));
    return status;
}

Status TestEnv::OpenReadable(const FilePath& path, std::unique_ptr<ReadableFile>* file) {
    Fault fault;
    if (m_pState->Hit(Op::OpenReadable, &fault)) {
        return Injected(Op::OpenReadable, fault, path.str());
    }
    std::unique_ptr<ReadableFile> opened;
    Status status = target()->OpenReadable(path, &opened);
    if (!status.ok()) return status;
    file->reset(new TestReadableFile(std::move(opened), m_pState, path.str()));
    return status;
}

Status TestEnv::CreateMappedFile(const FilePath& path, uint64_t bytes,
                                 std::unique_ptr<MappedFile>* file, char** region) {
    Fault fault;
    if (m_pState->Hit(Op::CreateMapped, &fault)) {
        return Injected(Op::CreateMapped, fault, path.str());
    }
    std::unique_ptr<MappedFile> created;
    // The region pointer comes directly from the wrapped Env, so callers read and write the
    // mapping without passing through TestMappedFile.
    Status status = target()->CreateMappedFile(path, bytes, &created, region);
    if (!status.ok()) return status;
    file->reset(new TestMappedFile(std::move(created), m_pState, path.str()));
    return status;
}

Status TestEnv::OpenMappedFile(const FilePath& path, std::unique_ptr<MappedFile>* file,
                               char** region) {
    Fault fault;
    if (m_pState->Hit(Op::OpenMapped, &fault)) {
        return Injected(Op::OpenMapped, fault, path.str());
    }
    std::unique_ptr<MappedFile> opened;
    Status status = target()->OpenMappedFile(path, &opened, region);
    if (!status.ok()) return status;
    file->reset(new TestMappedFile(std::move(opened), m_pState, path.str()));
    return status;
}

Status TestEnv::RenameFile(const FilePath& from, const FilePath& to) {
    Fault fault;
    if (m_pState->Hit(Op::Rename, &fault)) return Injected(Op::Rename, fault, from.str());
    Status status = target()->RenameFile(from, to);
    if (status.ok()) {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        auto found = m_pState->syncedLengths.find(from.str());
        if (found != m_pState->syncedLengths.end()) {
            // The durable length follows the file to its new name and replaces any mark the target
            // name had. Inserting into a std::map keeps iterators valid, so `found` can still be
            // read and erased.
            m_pState->syncedLengths[to.str()] = found->second;
            m_pState->syncedLengths.erase(found);
        }
    }
    return status;
}

Status TestEnv::RemoveFile(const FilePath& path) {
    Fault fault;
    if (m_pState->Hit(Op::RemoveFile, &fault)) return Injected(Op::RemoveFile, fault, path.str());
    Status status = target()->RemoveFile(path);
    if (status.ok()) {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        // Without this, a new file later made under the same path could inherit the removed one's
        // mark.
        m_pState->syncedLengths.erase(path.str());
    }
    return status;
}

Status TestEnv::CreateDir(const FilePath& path) {
    Fault fault;
    if (m_pState->Hit(Op::CreateDir, &fault)) return Injected(Op::CreateDir, fault, path.str());
    return target()->CreateDir(path);
}

Status TestEnv::RemoveDir(const FilePath& path) {
    Fault fault;
    if (m_pState->Hit(Op::RemoveDir, &fault)) return Injected(Op::RemoveDir, fault, path.str());
    return target()->RemoveDir(path);
}

Status TestEnv::ListDir(const FilePath& dir, std::vector<DirEntry>* entries) {
    Fault fault;
    if (m_pState->Hit(Op::ListDir, &fault)) return Injected(Op::ListDir, fault, dir.str());
    Status status = target()->ListDir(dir, entries);
    if (!status.ok()) return status;

    const bool ignoreCase = target()->NamesIgnoreCase();
    const char separator = target()->PathSeparator();
    std::string prefix = Folded(dir.str(), ignoreCase);
    // The separator is added only when missing, so that "/logs" and "/logs/" both lead to the key
    // "/logs/a.txt".
    if (prefix.empty() || prefix.back() != separator) prefix += separator;
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    if (m_pState->creationTimes.empty()) return status;
    for (DirEntry& entry : *entries) {
        const std::string name = Folded(entry.name, ignoreCase);
        auto found = m_pState->creationTimes.find(prefix + name);
        // The full path is tried first and the bare name second, so a time set for one particular
        // file wins over one set for its name. Entries matching neither keep the creation time the
        // wrapped Env reported.
        if (found == m_pState->creationTimes.end()) found = m_pState->creationTimes.find(name);
        if (found != m_pState->creationTimes.end()) entry.creationTime = found->second;
    }
    return status;
}

Status TestEnv::FreeBytes(const std::string& path, uint64_t* bytes) {
    Fault fault;
    // An injected fault comes before the configured answer, so it fires even when a fixed value is
    // set.
    if (m_pState->Hit(Op::FreeBytes, &fault)) return Injected(Op::FreeBytes, fault, path);
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        switch (m_pState->freeMode) {
            case FreeMode::kValue:
                *bytes = m_pState->freeBytes;
                return Status::OK();
            case FreeMode::kFails:
                return Status::Error(m_pState->freeCode, 0, "free space set to fail: " + path);
            // Leaves the switch and the locked scope, so the wrapped Env is asked without holding
            // the mutex.
            case FreeMode::kReal:
                break;
        }
    }
    return target()->FreeBytes(path, bytes);
}

WallTime TestEnv::Now() {
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        if (m_pState->fakeClock) return m_pState->now;
    }
    return target()->Now();
}

Status TestEnv::ToLocal(int64_t seconds, LocalTime* local) {
    Fault fault;
    if (m_pState->Hit(Op::ToLocal, &fault)) return Injected(Op::ToLocal, fault, "local time");
    bool fake;
    int64_t offset;
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        // Clock mode and offset are read under one lock, so the conversion uses a matching pair.
        fake = m_pState->fakeClock;
        offset = m_pState->utcOffset;
    }
    // Under the real clock the wrapped Env's own time zone rules apply and the stored offset is
    // ignored.
    if (!fake) return target()->ToLocal(seconds, local);
    if (!CivilFromSeconds(seconds, offset, local)) {
        return Status::Error(StatusCode::kInvalid, 0, "local time: out of range");
    }
    return Status::OK();
}

Status TestEnv::FromLocal(const LocalTime& local, int64_t* seconds) {
    Fault fault;
    if (m_pState->Hit(Op::FromLocal, &fault)) {
        return Injected(Op::FromLocal, fault, "local time");
    }
    bool fake;
    int64_t offset;
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        fake = m_pState->fakeClock;
        offset = m_pState->utcOffset;
    }
    // Follows the same choice as ToLocal, so both directions use the same rules while the clock
    // mode stays the same.
    if (!fake) return target()->FromLocal(local, seconds);
    *seconds = SecondsFromCivil(local, offset);
    return Status::OK();
}

}  // namespace Pellix
