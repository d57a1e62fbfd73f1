// StoragePlace: where a storage's files lie (its log folder, its name and the folder and base
// its file names share) and which series it writes at this moment.
//
// Fixed at construction; thread-safe to read from any thread.
#pragma once

#include <atomic>
#include <string>
#include <utility>

#include <pellix/CString.h>

#include "format/FileNames.h"
#include "platform/Env.h"

namespace Pellix {

class StoragePlace {
  public:
    // The storage `name` in `dir`, its files reached through `env` (null: the default Env),
    // `encrypt` the library's encryption switch (null counts as off). Throws
    // std::invalid_argument for an empty `dir` and for a name with a ".." component (either
    // separator on Windows), which would place files outside `dir`.
    StoragePlace(Env* env, const char* dir, const char* name, const std::atomic<bool>* encrypt);

    Env& env() const { return *m_pEnv; }
    const CString& Dir() const { return m_sDir; }
    const CString& Name() const { return m_sName; }
    // The folder the storage's files lie in and the base their names begin with.
    const NamePrefix& Prefix() const { return m_Prefix; }

    // The encryption switch at this moment.
    bool Encrypting() const { return IsOn(m_pEncrypt); }
    // The switch itself, for a reader on the writer's path that keeps it at hand; IsOn reads it.
    const std::atomic<bool>* EncryptSwitch() const { return m_pEncrypt; }
    static bool IsOn(const std::atomic<bool>* encrypt) {
        return encrypt != nullptr && encrypt->load(std::memory_order_relaxed);
    }
    // A path inside the log folder (beginning with Dir()): nothing after Dir() is reached
    // through a link.
    FilePath InLogDir(std::string path) const {
        return FilePath::Beneath(std::move(path), static_cast<size_t>(m_sDir.GetLength()));
    }
    // Makes the log folder and its missing parents again, as PellixInit makes them: the host
    // (or an operator) may have removed it while the library runs.
    void RemakeLogFolder() const;

  private:
    Env* const m_pEnv;
    const CString m_sDir;
    const CString m_sName;
    const std::atomic<bool>* const m_pEncrypt;
    NamePrefix m_Prefix;
};

}  // namespace Pellix
