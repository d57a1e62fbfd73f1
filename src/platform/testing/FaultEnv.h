// FaultEnv: an Env that counts the calls of chosen operations and fails or stops the N-th of
// them, on itself and on the files it opens, and forwards everything to the wrapped Env.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/EnvWrapper.h"

namespace Pellix {

struct FaultEnvState;

// All methods are safe to call from several threads at once: the library calls the Env from
// its timer thread and from writer threads while the test arms faults.
class FaultEnv : public EnvWrapper {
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

    // Wraps `target`, which must outlive this object and every file it opened.
    explicit FaultEnv(Env* target = Env::Default());
    ~FaultEnv() override;
    FaultEnv(const FaultEnv&) = delete;
    FaultEnv& operator=(const FaultEnv&) = delete;

    // Fails the n-th call (n >= 1) of `op` counted from now with `code` (system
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
    Status ToLocal(int64_t seconds, LocalTime* local) override;
    Status FromLocal(const LocalTime& local, int64_t* seconds) override;

  private:
    // Shared with the files this Env opens, so that a file outliving the Env still works.
    std::shared_ptr<FaultEnvState> m_pState;
};

}  // namespace Pellix
