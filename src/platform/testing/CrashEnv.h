// CrashEnv: an Env that keeps the durable length of every file written through it, so a test
// can cut the files back to what a power cut would have left.
#pragma once

#include <memory>
#include <string>

#include "platform/testing/EnvWrapper.h"

namespace Pellix {

struct CrashEnvState;

// Every file opened for writing through this Env is tracked with its durable length: what it
// held when first opened, then the length at each successful Sync (a Truncate below it lowers
// it; CreateOrTruncate makes it 0; renames and removals through this Env follow the file).
// All methods are safe to call from several threads at once.
class CrashEnv : public EnvWrapper {
  public:
    // Wraps `target`, which must outlive this object and every file it opened.
    explicit CrashEnv(Env* target = Env::Default());
    ~CrashEnv() override;
    CrashEnv(const CrashEnv&) = delete;
    CrashEnv& operator=(const CrashEnv&) = delete;

    // Cuts every tracked file back to its durable length, as a power cut would, and forgets
    // them. REQUIRES: the files are closed. Returns the first failure; files that no longer
    // exist are skipped.
    Status DropUnsyncedData();

    Status OpenLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) override;
    Status CreateOrTruncate(const FilePath& path, std::unique_ptr<WritableFile>* file) override;
    Status RenameFile(const FilePath& from, const FilePath& to) override;
    Status RemoveFile(const FilePath& path) override;

  private:
    // Shared with the files this Env opens, so that a file outliving the Env still works.
    std::shared_ptr<CrashEnvState> m_pState;
};

}  // namespace Pellix
