// FilePath: a path, and the part of it that is never reached through a link.
//
// The host's folders are its own: the log folder given to PellixInit may lie behind a symbolic
// link, and so may any folder along it, or a path a user names on a command line. What lies
// inside the log folder is the library's: a file or folder there is never reached through a
// link, whoever planted it. A FilePath says where the one part ends: its root is reached as its
// text says, and every component after the root (each folder and the final entry) is taken as
// it stands, never followed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace Pellix {

class FilePath {
  public:
    // A path trusted whole: links along it and at its end are followed. Implicit, so that a
    // plain path is one.
    FilePath(std::string path) : m_sPath(std::move(path)), m_nRootLength(m_sPath.size()) {}
    FilePath(const char* path) : FilePath(std::string(path)) {}

    // `path` begins with a root of `rootLength` characters, trusted; what follows it (after
    // the separators that end the root) is taken as it stands. A root as long as the path
    // makes a path trusted whole.
    static FilePath Beneath(std::string path, size_t rootLength) {
        FilePath beneath(std::move(path));
        if (rootLength < beneath.m_nRootLength) beneath.m_nRootLength = rootLength;
        return beneath;
    }

    const std::string& str() const { return m_sPath; }
    // The root: the whole path when it is trusted whole.
    std::string_view Root() const { return std::string_view(m_sPath).substr(0, m_nRootLength); }
    // The part after the root, as it stands (begins with the separators that end the root);
    // empty when the path is trusted whole.
    std::string_view Below() const { return std::string_view(m_sPath).substr(m_nRootLength); }
    bool HasBelow() const { return m_nRootLength < m_sPath.size(); }

  private:
    std::string m_sPath;
    size_t m_nRootLength;  // <= m_sPath.size()
};

}  // namespace Pellix
