/*
 * Makes a uniquely named scratch folder for a benchmark, reports what was written into it and
 * deletes it with the object. Bytes, Files and FilePaths share one walk, ForEachFile, which reads
 * the disk anew on each call, so their answers can change while a logger still writes.
 */
#include "TempDir.h"

#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace Pellix::Bench {

namespace fs = std::filesystem;

TempDir::TempDir(const char* what) {
    std::string pattern = (fs::temp_directory_path() / "pellix-bench-").string();
    pattern += what;
    pattern += "-XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy; the
    // finished name is read back from it.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_sPath = buf.data();
}

TempDir::~TempDir() {
    // Kept on request, to look at what a logger wrote.
    if (std::getenv("PELLIX_BENCH_KEEP") != nullptr) return;
    // With an error_code remove_all reports failure without throwing, which would end the process
    // in a destructor.
    std::error_code ec;
    fs::remove_all(m_sPath, ec);
}

template <class Visit>
void TempDir::ForEachFile(Visit visit) const {
    // Each increment sets ec afresh, so a failed check skips one entry, while a failed step ends
    // the walk quietly.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m_sPath, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A link (glog links its newest file) would count its file twice.
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) visit(*it);
    }
}

uint64_t TempDir::Bytes() const {
    uint64_t total = 0;
    ForEachFile([&](const fs::directory_entry& file) {
        if (file.path().extension() == ".pending") return;
        std::error_code ec;
        const uintmax_t size = file.file_size(ec);
        // On failure file_size returns the largest uintmax_t, which would wrap the total.
        if (!ec) total += size;
    });
    return total;
}

uint64_t TempDir::Files() const {
    uint64_t n = 0;
    ForEachFile([&](const fs::directory_entry&) { ++n; });
    return n;
}

std::vector<std::string> TempDir::FilePaths() const {
    std::vector<std::string> paths;
    ForEachFile([&](const fs::directory_entry& file) { paths.push_back(file.path().string()); });
    return paths;
}

std::string TodayStamp() {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char buf[16];
    strftime(buf, sizeof buf, "%Y%m%d", &local);
    return buf;
}

}  // namespace Pellix::Bench
