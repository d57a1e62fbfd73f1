// EnvWrapper: an Env that forwards every call to another Env. Each test double derives from it
// and overrides only its own part, so a test stacks the doubles it needs, one over another.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Env.h"

namespace Pellix {

// Forwards to `target`, which must outlive the wrapper. As thread-safe as the target.
class EnvWrapper : public Env {
  public:
    // `target` must not be null: it is stored unchecked, and the forwarding methods dereference
    // it.
    explicit EnvWrapper(Env* target) : m_pTarget(target) {}

    // Overrides in derived doubles call through this to reach the layer beneath; calling their own
    // virtual method instead would recurse.
    Env* target() const { return m_pTarget; }

    // The separator and the case rule come from the wrapped Env, so code that builds or compares
    // paths above a stack of doubles follows the innermost Env unless a layer overrides them.
    char PathSeparator() const override { return m_pTarget->PathSeparator(); }
    bool NamesIgnoreCase() const override { return m_pTarget->NamesIgnoreCase(); }
    // The file object is the target's own, unwrapped. A double that must watch calls on open files
    // has to override this and wrap the result, as FaultEnv does.
    Status OpenLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) override {
        return m_pTarget->OpenLineFile(path, file);
    }
    Status CreateOrTruncate(const FilePath& path, std::unique_ptr<WritableFile>* file) override {
        return m_pTarget->CreateOrTruncate(path, file);
    }
    Status OpenReadable(const FilePath& path, std::unique_ptr<ReadableFile>* file) override {
        return m_pTarget->OpenReadable(path, file);
    }
    Status CreateMappedFile(const FilePath& path, uint64_t bytes, std::unique_ptr<MappedFile>* file,
                            char** region) override {
        return m_pTarget->CreateMappedFile(path, bytes, file, region);
    }
    Status OpenMappedFile(const FilePath& path, std::unique_ptr<MappedFile>* file,
                          char** region) override {
        return m_pTarget->OpenMappedFile(path, file, region);
    }
    Status AdoptStrayLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) override {
        return m_pTarget->AdoptStrayLineFile(path, file);
    }
    Status RenameFile(const FilePath& from, const FilePath& to) override {
        return m_pTarget->RenameFile(from, to);
    }
    // Goes to the target's RenameReplacing, not through RenameFile, so a double that overrides
    // RenameFile alone does not see these calls.
    Status RenameReplacing(const FilePath& from, const FilePath& to) override {
        return m_pTarget->RenameReplacing(from, to);
    }
    Status RemoveFile(const FilePath& path) override { return m_pTarget->RemoveFile(path); }
    Status CreateDir(const FilePath& path) override { return m_pTarget->CreateDir(path); }
    Status RemoveDir(const FilePath& path) override { return m_pTarget->RemoveDir(path); }
    Status ListDir(const FilePath& dir, std::vector<DirEntry>* entries) override {
        return m_pTarget->ListDir(dir, entries);
    }
    Status FreeBytes(const std::string& path, uint64_t* bytes) override {
        return m_pTarget->FreeBytes(path, bytes);
    }
    // Each time call is forwarded separately: a double that overrides Now() alone leaves ToLocal
    // and FromLocal converting by the target's rules.
    WallTime Now() override { return m_pTarget->Now(); }
    Status ToLocal(int64_t seconds, LocalTime* local) override {
        return m_pTarget->ToLocal(seconds, local);
    }
    Status FromLocal(const LocalTime& local, int64_t* seconds) override {
        return m_pTarget->FromLocal(local, seconds);
    }
    uint64_t LocalTimeRules() override { return m_pTarget->LocalTimeRules(); }
    std::unique_ptr<TimedEvent> NewTimedEvent() override { return m_pTarget->NewTimedEvent(); }
    Status ExecutablePath(std::string* path) override { return m_pTarget->ExecutablePath(path); }
    uint32_t ProcessId() override { return m_pTarget->ProcessId(); }
    bool ProcessRuns(uint32_t process) override { return m_pTarget->ProcessRuns(process); }

  private:
    // Not owned: nothing here deletes it. The const pointer fixes the target for the wrapper's
    // life and rules out assigning one wrapper to another.
    Env* const m_pTarget;
};

}  // namespace Pellix
