// CrashEnv: durable lengths, followed through syncs, truncations, renames and removals.
#include "platform/testing/CrashEnv.h"

#include <map>
#include <mutex>
#include <utility>

namespace Pellix {

struct CrashEnvState {
    std::mutex mutex;
    // The durable length of every file opened for writing, by the path it was opened with
    // (renames move the entry, removals drop it). Guarded by `mutex`.
    std::map<std::string, uint64_t> syncedLengths;

    // Records that `path` is durable up to `length` at most.
    void LimitSynced(const std::string& path, uint64_t length) {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = syncedLengths.find(path);
        if (found != syncedLengths.end() && found->second < length) return;
        syncedLengths[path] = length;
    }
    void SetSynced(const std::string& path, uint64_t length) {
        std::lock_guard<std::mutex> lock(mutex);
        syncedLengths[path] = length;
    }
};

namespace {

class CrashWritableFile final : public WritableFile {
  public:
    CrashWritableFile(std::unique_ptr<WritableFile> target, std::shared_ptr<CrashEnvState> state,
                      std::string path)
        : m_pTarget(std::move(target)), m_pState(std::move(state)), m_sPath(std::move(path)) {}

    Status Append(const char* data, size_t n) override { return m_pTarget->Append(data, n); }
    Status Length(uint64_t* length) override { return m_pTarget->Length(length); }
    Status Identity(FileIdentity* identity) override { return m_pTarget->Identity(identity); }
    Status Truncate(uint64_t length) override {
        Status status = m_pTarget->Truncate(length);
        if (status.ok()) m_pState->LimitSynced(m_sPath, length);
        return status;
    }
    Status ReadAt(uint64_t offset, size_t n, std::string* out) override {
        return m_pTarget->ReadAt(offset, n, out);
    }
    Status Sync() override {
        Status status = m_pTarget->Sync();
        uint64_t length = 0;
        if (status.ok() && m_pTarget->Length(&length).ok()) m_pState->SetSynced(m_sPath, length);
        return status;
    }
    Status Close() override { return m_pTarget->Close(); }

  private:
    const std::unique_ptr<WritableFile> m_pTarget;
    const std::shared_ptr<CrashEnvState> m_pState;
    const std::string m_sPath;
};

}  // namespace

CrashEnv::CrashEnv(Env* target) : EnvWrapper(target), m_pState(std::make_shared<CrashEnvState>()) {}

CrashEnv::~CrashEnv() = default;

Status CrashEnv::DropUnsyncedData() {
    std::map<std::string, uint64_t> synced;
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        synced.swap(m_pState->syncedLengths);
    }
    Status first;
    for (const auto& item : synced) {
        std::unique_ptr<WritableFile> file;
        Status status = target()->OpenLineFile(item.first, &file);
        if (status.code() == StatusCode::kNotFound) continue;
        uint64_t length = 0;
        if (status.ok()) status = file->Length(&length);
        if (status.ok() && length > item.second) status = file->Truncate(item.second);
        if (status.ok()) status = file->Close();
        if (!status.ok() && first.ok()) first = std::move(status);
    }
    return first;
}

Status CrashEnv::OpenLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) {
    std::unique_ptr<WritableFile> opened;
    Status status = target()->OpenLineFile(path, &opened);
    if (!status.ok()) return status;
    // What the file held before this Env wrote to it counts as durable.
    uint64_t length = 0;
    if (opened->Length(&length).ok()) m_pState->LimitSynced(path.str(), length);
    file->reset(new CrashWritableFile(std::move(opened), m_pState, path.str()));
    return status;
}

Status CrashEnv::CreateOrTruncate(const FilePath& path, std::unique_ptr<WritableFile>* file) {
    std::unique_ptr<WritableFile> opened;
    Status status = target()->CreateOrTruncate(path, &opened);
    if (!status.ok()) return status;
    m_pState->SetSynced(path.str(), 0);
    file->reset(new CrashWritableFile(std::move(opened), m_pState, path.str()));
    return status;
}

Status CrashEnv::RenameFile(const FilePath& from, const FilePath& to) {
    Status status = target()->RenameFile(from, to);
    if (status.ok()) {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        auto found = m_pState->syncedLengths.find(from.str());
        if (found != m_pState->syncedLengths.end()) {
            m_pState->syncedLengths[to.str()] = found->second;
            m_pState->syncedLengths.erase(found);
        }
    }
    return status;
}

Status CrashEnv::RemoveFile(const FilePath& path) {
    Status status = target()->RemoveFile(path);
    if (status.ok()) {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        m_pState->syncedLengths.erase(path.str());
    }
    return status;
}

}  // namespace Pellix
