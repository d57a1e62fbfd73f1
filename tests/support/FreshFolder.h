// MakeFreshFolder: a new, empty folder under the system's temporary folder. The tests' TempDir,
// the Windows tests' fixture, the host test and the fuzz targets all make theirs here.
#pragma once

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace Pellix {

// `prefix`, a random number (which keeps parallel processes apart) and a counter (which keeps
// the folders of one process apart); an empty path, and `error` set, when none could be made.
inline std::filesystem::path MakeFreshFolder(const std::string& prefix, std::error_code& error) {
    namespace fs = std::filesystem;
    static std::atomic<unsigned> counter{0};
    const fs::path base = fs::temp_directory_path(error);
    if (error) return {};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            base / (prefix + "-" + std::to_string(random()) + "-" + std::to_string(++counter));
        if (fs::create_directory(candidate, error)) return candidate;
    }
    if (!error) error = std::make_error_code(std::errc::file_exists);
    return {};
}

}  // namespace Pellix
