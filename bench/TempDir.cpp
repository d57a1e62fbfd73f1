#include "TempDir.h"

#include <stdlib.h>
#include <time.h>

#include <cstdio>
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
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_sPath = buf.data();
}

TempDir::~TempDir() {
    // Kept on request, to look at what a logger wrote.
    if (std::getenv("PELLIX_BENCH_KEEP") != nullptr) return;
    std::error_code ec;
    fs::remove_all(m_sPath, ec);
}

template <class Visit>
void TempDir::ForEachFile(Visit visit) const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m_sPath, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) visit(*it);
    }
}

uint64_t TempDir::Bytes() const {
    uint64_t total = 0;
    ForEachFile([&](const fs::directory_entry& file) {
        std::error_code ec;
        const uintmax_t size = file.file_size(ec);
        if (!ec) total += size;
    });
    return total;
}

uint64_t TempDir::Files() const {
    uint64_t n = 0;
    ForEachFile([&](const fs::directory_entry&) { ++n; });
    return n;
}

uint64_t TempDir::LineEnds() const {
    uint64_t n = 0;
    std::vector<char> buffer(1 << 20);
    ForEachFile([&](const fs::directory_entry& file) {
        FILE* f = std::fopen(file.path().c_str(), "rb");
        if (f == nullptr) return;
        size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
            for (size_t i = 0; i < got; ++i) n += buffer[i] == '\n';
        }
        std::fclose(f);
    });
    return n;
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
