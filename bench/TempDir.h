// A fresh folder under the system's temp folder, removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Pellix::Bench {

class TempDir {
  public:
    explicit TempDir(const char* what);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_sPath; }
    // Bytes of the regular files in the folder and its subfolders, but Pellix's pending stores
    // (`*.pending`): the lines waiting in them are not yet written.
    uint64_t Bytes() const;
    // Number of regular files in the folder and its subfolders, and their paths.
    uint64_t Files() const;
    std::vector<std::string> FilePaths() const;

  private:
    template <class Visit>
    void ForEachFile(Visit visit) const;

    std::string m_sPath;
};

// Today's local date as "%Y%m%d", as the library names day files.
std::string TodayStamp();

}  // namespace Pellix::Bench
