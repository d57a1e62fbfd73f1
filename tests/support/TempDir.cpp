// TempDir and file helpers for tests.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "format/FileNames.h"
#include "platform/Env.h"

namespace Pellix {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // A random part keeps parallel test processes apart, the counter keeps folders of one
    // process apart.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    EXPECT_FALSE(error) << "no temporary folder: " << error.message();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            base / ("pellix-test-" + std::to_string(random()) + "-" + std::to_string(++counter));
        if (fs::create_directory(candidate, error)) {
            m_sPath = candidate.string();
            return;
        }
    }
    ADD_FAILURE() << "cannot create a temporary folder under " << base.string() << ": "
                  << error.message();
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
