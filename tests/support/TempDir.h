// TempDir and file helpers for tests: a fresh folder per test, and whole-file reads and writes
// through std::filesystem and iostreams only, so the same tests run natively and under Wine.
#pragma once

#include <string>
#include <vector>

namespace Pellix {

// A unique, empty folder under the system's temporary folder, removed with everything in it
// when the object is destroyed. Not copyable.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's full path, without a trailing separator.
    std::string path() const { return m_sPath; }
    // The path of `name` inside the folder, joined with the platform's separator.
    std::string Join(const std::string& name) const;

  private:
    std::string m_sPath;
};

// The whole content of a file, byte for byte; empty when the file cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the content of a file (creating it) with `bytes`; a failure fails the test.
void WriteFile(const std::string& path, const std::string& bytes);
// True when a file or folder exists at `path`.
bool Exists(const std::string& path);
// The names of the entries in `dir`, sorted; empty when the folder cannot be listed.
std::vector<std::string> ListNames(const std::string& dir);
// ListNames without the pending stores' names (<name>.<process>-<n>.pending).
std::vector<std::string> NamesButStores(const std::string& dir);

}  // namespace Pellix
