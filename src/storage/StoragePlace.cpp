// StoragePlace: a storage's names checked and split once.
#include "storage/StoragePlace.h"

#include <stdexcept>

#include "platform/DirectoryPath.h"

namespace Pellix {

namespace {

// A name component ".." would place the storage's files outside the log directory.
bool LeavesTheDirectory(const std::string& name, char separator) {
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = begin;
        while (end < name.size() && name[end] != separator && name[end] != '/') ++end;
        if (name.compare(begin, end - begin, "..") == 0 && end - begin == 2) return true;
        begin = end + 1;
    }
    return false;
}

}  // namespace

StoragePlace::StoragePlace(Env* env, const char* dir, const char* name,
                           const std::atomic<bool>* encrypt)
    : m_pEnv(env != nullptr ? env : Env::Default()),
      m_sDir(dir),
      m_sName(name),
      m_pEncrypt(encrypt) {
    // Without a log directory (no PellixInit yet) the files would land in the root folder.
    if (m_sDir.IsEmpty()) throw std::invalid_argument("no log directory");
    if (LeavesTheDirectory(m_sName.str(), m_pEnv->PathSeparator())) {
        throw std::invalid_argument("storage name leaves the log directory");
    }
    m_Prefix = SplitNamePrefix(m_sDir.str(), m_sName.str(), m_pEnv->PathSeparator());
}

void StoragePlace::RemakeLogFolder() const { CreateDirectoryPath(m_pEnv, m_sDir.str()); }

}  // namespace Pellix
