// TempDir and file helpers for tests.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "format/FileNames.h"
#include "platform/Env.h"
#include "support/FreshFolder.h"

namespace Pellix {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::error_code error;
    m_sPath = MakeFreshFolder("pellix-test", error).string();
    if (m_sPath.empty()) ADD_FAILURE() << "cannot create a temporary folder: " << error.message();
}

TempDir::~TempDir() {
    if (m_sPath.empty()) return;
    std::error_code error;
    fs::remove_all(fs::path(m_sPath), error);
}

std::string TempDir::Join(const std::string& name) const {
    return m_sPath + Env::Default()->PathSeparator() + name;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::path(path), error);
}

std::vector<std::string> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(fs::path(dir), error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace Pellix

namespace Pellix {

std::vector<std::string> NamesButStores(const std::string& dir) {
    std::vector<std::string> names = ListNames(dir);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) {
                                   return ParsePendingStoreName(
                                       name, Env::Default()->NamesIgnoreCase(), nullptr);
                               }),
                names.end());
    return names;
}

}  // namespace Pellix
