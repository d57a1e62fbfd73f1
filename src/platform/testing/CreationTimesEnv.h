// CreationTimesEnv: an Env whose folder listings report the creation times a test chose.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/EnvWrapper.h"

namespace Pellix {

// All methods are safe to call from several threads at once.
class CreationTimesEnv : public EnvWrapper {
  public:
    // Wraps `target`, which must outlive this object.
    explicit CreationTimesEnv(Env* target = Env::Default()) : EnvWrapper(target) {}

    // ListDir reports `seconds` for the entry whose full path (folder, separator, name) or bare
    // name is `pathOrName`; a path wins over a bare name. Letter case counts as the wrapped
    // Env's file names count it.
    void SetCreationTime(const std::string& pathOrName, int64_t seconds);
    void ClearCreationTimes();

    Status ListDir(const FilePath& dir, std::vector<DirEntry>* entries) override;

  private:
    std::string Folded(std::string text) const;

    std::mutex m_Mutex;
    std::map<std::string, int64_t> m_CreationTimes;  // keys folded; guarded by m_Mutex
};

}  // namespace Pellix
