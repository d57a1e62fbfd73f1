#include "RecordLines.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <pellix/Pellix.h>

#include "Workload.h"

namespace Pellix::Bench {
namespace {

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool IsRecord(std::string_view line, bool encrypted) {
    if (!encrypted) return line.find(kRecordMarker) != std::string_view::npos;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    Pellix::CString plain;
    if (CPellix::DecryptMessage(Pellix::CString(std::string(line)), plain) != 1) return false;
    return std::strstr(plain.GetString(), kRecordMarker) != nullptr;
}

}  // namespace

uint64_t RecordLinesIn(const TempDir& dir) {
    uint64_t records = 0;
    std::vector<char> buffer(1 << 20);
    for (const std::string& path : dir.FilePaths()) {
        const bool encrypted = EndsWith(path, ".enc");
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) continue;
        std::string carried;  // the start of a line that the last read cut
        size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
            const char* p = buffer.data();
            const char* const end = p + got;
            while (p < end) {
                const char* eol = static_cast<const char*>(std::memchr(p, '\n', end - p));
                if (eol == nullptr) {
                    carried.append(p, end);
                    break;
                }
                std::string_view line(p, static_cast<size_t>(eol + 1 - p));
                if (!carried.empty()) {
                    carried.append(line);
                    line = carried;
                }
                records += IsRecord(line, encrypted);
                carried.clear();
                p = eol + 1;
            }
        }
        // A last line without its end is a fragment, not a record.
        std::fclose(f);
    }
    return records;
}

}  // namespace Pellix::Bench
