// FaultEnv: counting, failing and stopping calls.
#include "platform/testing/FaultEnv.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

namespace Pellix {

namespace {

// Injects failures into Env and file calls by counting them. Arming a fault turns "n-th from now"
// into an absolute count in the shared FaultEnvState; a counted call then goes through Hit, which
// adds one and compares. A hit returns an injected error, otherwise the call is forwarded to the
// target. Opened files are wrapped and share the state of their FaultEnv, so calls on different
// files add to the same counts. Append and Close have their own hit paths because they can still
// touch the target when they fail.
struct Fault {
    bool armed = false;
    int target = 0;  // the call count that fails (and every later one when sticky)
    bool sticky = false;
    // StopAtNth relies on this default, since it sets no code of its own.
    StatusCode code = StatusCode::kIOError;
    bool partial = false;  // Append only: write `prefix` bytes before failing
    size_t prefix = 0;
    std::function<void()> stop;  // run on the calling thread before the call fails
};

}  // namespace

// The faults of one FaultEnv and its counts, shared with the files it opened.
struct FaultEnvState {
    mutable std::mutex mutex;
    // Everything below is guarded by `mutex`.
    int counts[FaultEnv::kOpCount] = {};
    uint64_t bytesRead = 0;
    // One slot per operation, indexed like `counts` by the operation's enum value.
    Fault faults[FaultEnv::kOpCount];

    // Arms the fault of `op` for its n-th call from now, cleared of any other setting.
    // REQUIRES: mutex held.
    Fault& Arm(FaultEnv::Op op, int n);

    // Counts one call of `op`; true when it is to fail, with the fault in *fault.
    bool Hit(FaultEnv::Op op, Fault* fault) {
        // Released on return, before a stop function or the target runs. A thread held in its stop
        // therefore does not block other calls, CallCount() or ClearFaults().
        std::lock_guard<std::mutex> lock(mutex);
        const int index = static_cast<int>(op);
        // Counts even when nothing is armed, because Arm computes its target from this number.
        const int count = ++counts[index];
        // A hit hands the caller a copy, so clearing or arming again later cannot change a failure
        // already under way.
        const Fault& armed = faults[index];
        if (!armed.armed) return false;
        // With target 5, call 5 fails in both modes and call 6 only when sticky. A fault that is
        // not sticky stays armed but cannot hit again, since counts only grow.
        if (count == armed.target || (armed.sticky && count > armed.target)) {
            *fault = armed;
            return true;
        }
        return false;
    }
};

namespace {

// The failure of a call hit by `fault`, after running its stop, if any.
Status Injected(FaultEnv::Op op, const Fault& fault, const std::string& context) {
    // Runs before the error is built and returned, so the caller under test learns of the failure
    // only once the stop function has returned.
    if (fault.stop) fault.stop();
    return Status::Error(fault.code, 0,
                         std::string("injected ") + FaultEnv::OpName(op) + " failure: " + context);
}

// Counts a call of `op`, made on `context`: fails it when its fault says so, else runs it.
template <typename Call>
Status Counted(FaultEnvState& state, FaultEnv::Op op, const std::string& context, Call call) {
    Fault fault;
    // On a hit `call` is not run at all, which is why the target sees no effect of the failed
    // operation.
    if (state.Hit(op, &fault)) return Injected(op, fault, context);
    return call();
}

// Owns a writable file opened by the target and counts its calls in the state of the Env that
// opened it. The n-th Append is thus the n-th over all its writable files, not over this one.
class FaultWritableFile final : public WritableFile {
  public:
    FaultWritableFile(std::unique_ptr<WritableFile> target, std::shared_ptr<FaultEnvState> state,
                      std::string path)
        : m_pTarget(std::move(target)), m_pState(std::move(state)), m_sPath(std::move(path)) {}

    Status Append(const char* data, size_t n) override {
        Fault fault;
        if (m_pState->Hit(FaultEnv::Op::Append, &fault)) {
            // With prefix 3, an Append of 10 bytes writes 3, and one of 2 bytes writes both.
            // Without `partial` the target is not called; with a prefix of 0 it is called with no
            // bytes.
            if (fault.partial) {
                // The prefix is written for real; its own result does not matter here.
                m_pTarget->Append(data, std::min(n, fault.prefix)).ok();
            }
            return Injected(FaultEnv::Op::Append, fault, m_sPath);
        }
        return m_pTarget->Append(data, n);
    }

    Status Length(uint64_t* length) override {
        return Counted(*m_pState, FaultEnv::Op::Length, m_sPath,
                       [&] { return m_pTarget->Length(length); });
    }

    // Has no Op of its own, so it is neither counted nor failed.
    Status Identity(FileIdentity* identity) override { return m_pTarget->Identity(identity); }

    Status Truncate(uint64_t length) override {
        return Counted(*m_pState, FaultEnv::Op::Truncate, m_sPath,
                       [&] { return m_pTarget->Truncate(length); });
    }

    // Reads through a writable file bypass Op::ReadAt and bytesRead; both cover FaultReadableFile
    // alone.
    Status ReadAt(uint64_t offset, size_t n, std::string* out) override {
        return m_pTarget->ReadAt(offset, n, out);
    }

    Status Sync() override {
        return Counted(*m_pState, FaultEnv::Op::Sync, m_sPath, [&] { return m_pTarget->Sync(); });
    }

    Status Close() override {
        Fault fault;
        if (m_pState->Hit(FaultEnv::Op::Close, &fault)) {
            // A failing close still releases the handle.
            m_pTarget->Close().ok();
            // A stop function on Close runs here, after the target's Close() has returned, unlike
            // in the calls that go through Counted.
            return Injected(FaultEnv::Op::Close, fault, m_sPath);
        }
        return m_pTarget->Close();
    }

  private:
    // Destroying the wrapper destroys the target file with it, without counting a Close.
    const std::unique_ptr<WritableFile> m_pTarget;
    const std::shared_ptr<FaultEnvState> m_pState;
    const std::string m_sPath;
};

class FaultReadableFile final : public ReadableFile {
  public:
    FaultReadableFile(std::unique_ptr<ReadableFile> target, std::shared_ptr<FaultEnvState> state,
                      std::string path)
        : m_pTarget(std::move(target)), m_pState(std::move(state)), m_sPath(std::move(path)) {}

    Status Length(uint64_t* length) override {
        return Counted(*m_pState, FaultEnv::Op::Length, m_sPath,
                       [&] { return m_pTarget->Length(length); });
    }

    Status Identity(FileIdentity* identity) override { return m_pTarget->Identity(identity); }

    Status ReadAt(uint64_t offset, size_t n, std::string* out) override {
        Fault fault;
        if (m_pState->Hit(FaultEnv::Op::ReadAt, &fault)) {
            // Leaves no bytes of an earlier read in `out` that a caller could take for the result
            // of this one.
            out->clear();
            return Injected(FaultEnv::Op::ReadAt, fault, m_sPath);
        }
        const Status status = m_pTarget->ReadAt(offset, n, out);
        if (status.ok()) {
            std::lock_guard<std::mutex> lock(m_pState->mutex);
            // Adds the size received rather than `n`, so a short read counts for what it gave. The
            // lock is taken again because Hit has released it, which keeps the read itself outside
            // the lock.
            m_pState->bytesRead += out->size();
        }
        return status;
    }

  private:
    const std::unique_ptr<ReadableFile> m_pTarget;
    const std::shared_ptr<FaultEnvState> m_pState;
    const std::string m_sPath;
};

// Counts Grow alone. Remove() goes straight to the target, so a fault armed for Op::RemoveFile
// does not touch it.
class FaultMappedFile final : public MappedFile {
  public:
    FaultMappedFile(std::unique_ptr<MappedFile> target, std::shared_ptr<FaultEnvState> state,
                    std::string path)
        : m_pTarget(std::move(target)), m_pState(std::move(state)), m_sPath(std::move(path)) {}

    uint64_t Length() const override { return m_pTarget->Length(); }
    // An injected failure leaves `*region` as the caller had it.
    Status Grow(uint64_t bytes, char** region) override {
        return Counted(*m_pState, FaultEnv::Op::GrowMapped, m_sPath,
                       [&] { return m_pTarget->Grow(bytes, region); });
    }
    bool StillNamed() override { return m_pTarget->StillNamed(); }
    Status Remove() override { return m_pTarget->Remove(); }

  private:
    const std::unique_ptr<MappedFile> m_pTarget;
    const std::shared_ptr<FaultEnvState> m_pState;
    const std::string m_sPath;
};

}  // namespace

// Supplies the operation's name for the injected error message. A new Op needs a case here, or its
// failures read "injected ? failure".
const char* FaultEnv::OpName(Op op) {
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

FaultEnv::FaultEnv(Env* target) : EnvWrapper(target), m_pState(std::make_shared<FaultEnvState>()) {}

FaultEnv::~FaultEnv() = default;

Fault& FaultEnvState::Arm(FaultEnv::Op op, int n) {
    const int index = static_cast<int>(op);
    Fault& fault = faults[index];
    // Drops the stop, prefix and sticky settings of an earlier fault, as the callers set only the
    // fields they need.
    fault = Fault();
    fault.armed = true;
    // After 7 calls, `n` 2 gives target 9. Zero or a negative `n` is treated as 1 and gives 8, the
    // next call.
    fault.target = counts[index] + std::max(n, 1);
    return fault;
}

void FaultEnv::FailNth(Op op, int n, StatusCode code, bool sticky) {
    // Held from arming to the last setting, so a call on another thread cannot hit a half-set
    // fault.
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    Fault& fault = m_pState->Arm(op, n);
    fault.sticky = sticky;
    fault.code = code;
}

void FaultEnv::FailNthAppendAfter(int n, size_t bytes, StatusCode code) {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    Fault& fault = m_pState->Arm(Op::Append, n);
    fault.code = code;
    // Arm has left `sticky` false: one Append is cut short and the next goes through whole.
    fault.partial = true;
    fault.prefix = bytes;
}

void FaultEnv::StopAtNth(Op op, int n, std::function<void()> stop, size_t appendBytes) {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    Fault& fault = m_pState->Arm(op, n);
    // `appendBytes` has an effect for Append only, as no other operation looks at `partial` or
    // `prefix`.
    fault.partial = op == Op::Append;
    fault.prefix = appendBytes;
    fault.stop = std::move(stop);
}

void FaultEnv::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    // The counts and bytesRead stay, so CallCount() still covers the time since construction. A
    // call already held in its stop has its own copy of the fault and still fails.
    for (Fault& fault : m_pState->faults) fault = Fault();
}

int FaultEnv::CallCount(Op op) const {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->counts[static_cast<int>(op)];
}

uint64_t FaultEnv::BytesRead() const {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->bytesRead;
}

namespace {

// As Counted, for a call that opens a file at `path`: the file it opens comes wrapped as a
// `Wrapper`, whose calls count too.
template <typename Wrapper, typename File, typename Open>
Status CountedOpen(const std::shared_ptr<FaultEnvState>& state, FaultEnv::Op op,
                   const FilePath& path, std::unique_ptr<File>* file, Open open) {
    // Capturing by reference is sound because Counted runs the lambda, if at all, before it
    // returns.
    return Counted(*state, op, path.str(), [&] {
        std::unique_ptr<File> opened;
        Status status = open(&opened);
        // `file` changes only on success; after an injected or real failure it still holds what
        // the caller passed in. The wrapper takes its own reference to the state, which keeps the
        // counts alive beyond the Env.
        if (status.ok()) file->reset(new Wrapper(std::move(opened), state, path.str()));
        return status;
    });
}

}  // namespace

Status FaultEnv::OpenLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) {
    // `f` points to the local holder inside CountedOpen, not to the caller's `file`, so the bare
    // target file never reaches the caller.
    return CountedOpen<FaultWritableFile>(m_pState, Op::OpenLineFile, path, file,
                                          [&](auto* f) { return target()->OpenLineFile(path, f); });
}

Status FaultEnv::CreateOrTruncate(const FilePath& path, std::unique_ptr<WritableFile>* file) {
    return CountedOpen<FaultWritableFile>(m_pState, Op::CreateOrTruncate, path, file, [&](auto* f) {
        return target()->CreateOrTruncate(path, f);
    });
}

Status FaultEnv::OpenReadable(const FilePath& path, std::unique_ptr<ReadableFile>* file) {
    return CountedOpen<FaultReadableFile>(m_pState, Op::OpenReadable, path, file,
                                          [&](auto* f) { return target()->OpenReadable(path, f); });
}

Status FaultEnv::CreateMappedFile(const FilePath& path, uint64_t bytes,
                                  std::unique_ptr<MappedFile>* file, char** region) {
    // Only the file is wrapped. `region` goes to the target as it is, so the caller works on the
    // mapped memory directly and those accesses are not counted.
    return CountedOpen<FaultMappedFile>(m_pState, Op::CreateMapped, path, file, [&](auto* f) {
        return target()->CreateMappedFile(path, bytes, f, region);
    });
}

Status FaultEnv::OpenMappedFile(const FilePath& path, std::unique_ptr<MappedFile>* file,
                                char** region) {
    return CountedOpen<FaultMappedFile>(m_pState, Op::OpenMapped, path, file, [&](auto* f) {
        return target()->OpenMappedFile(path, f, region);
    });
}

Status FaultEnv::RenameFile(const FilePath& from, const FilePath& to) {
    // The message names the source path only. RenameReplacing is not overridden here, so it is
    // forwarded without counting under Op::Rename.
    return Counted(*m_pState, Op::Rename, from.str(),
                   [&] { return target()->RenameFile(from, to); });
}

Status FaultEnv::RemoveFile(const FilePath& path) {
    return Counted(*m_pState, Op::RemoveFile, path.str(),
                   [&] { return target()->RemoveFile(path); });
}

Status FaultEnv::CreateDir(const FilePath& path) {
    return Counted(*m_pState, Op::CreateDir, path.str(), [&] { return target()->CreateDir(path); });
}

Status FaultEnv::RemoveDir(const FilePath& path) {
    return Counted(*m_pState, Op::RemoveDir, path.str(), [&] { return target()->RemoveDir(path); });
}

Status FaultEnv::ListDir(const FilePath& dir, std::vector<DirEntry>* entries) {
    // An injected failure leaves `entries` untouched, with whatever the caller had in it.
    return Counted(*m_pState, Op::ListDir, dir.str(),
                   [&] { return target()->ListDir(dir, entries); });
}

Status FaultEnv::FreeBytes(const std::string& path, uint64_t* bytes) {
    return Counted(*m_pState, Op::FreeBytes, path,
                   [&] { return target()->FreeBytes(path, bytes); });
}

Status FaultEnv::ToLocal(int64_t seconds, LocalTime* local) {
    // There is no path to name, so a fixed label serves as context; the operation name in the
    // message tells this from FromLocal.
    return Counted(*m_pState, Op::ToLocal, "local time",
                   [&] { return target()->ToLocal(seconds, local); });
}

Status FaultEnv::FromLocal(const LocalTime& local, int64_t* seconds) {
    return Counted(*m_pState, Op::FromLocal, "local time",
                   [&] { return target()->FromLocal(local, seconds); });
}

}  // namespace Pellix
