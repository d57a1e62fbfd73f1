#include "RawWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "Writers.h"

namespace Pellix::Bench {

double RawWriteSeconds(const std::string& path, const std::string& bytes) {
    constexpr size_t kBlock = 256 * 1024;
    const SteadyTime start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("open failed");
    for (size_t off = 0; off < bytes.size(); off += kBlock) {
        const size_t n = std::min(kBlock, bytes.size() - off);
        if (::write(fd, bytes.data() + off, n) != static_cast<ssize_t>(n)) {
            ::close(fd);
            throw std::runtime_error("write failed");
        }
    }
    ::close(fd);
    return SecondsSince(start);
}

}  // namespace Pellix::Bench
