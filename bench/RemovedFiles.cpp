#include "RemovedFiles.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace Pellix::Bench {
namespace {

bool NamesRemovedFileOf(const std::string& text, const std::string& folder) {
    const size_t at = text.find(folder + "/");
    return at != std::string::npos && text.find(" (deleted)", at) != std::string::npos;
}

bool HoldsRemovedFileOf(const std::string& folder) {
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        bool held = false;
        while (const dirent* entry = ::readdir(fds)) {
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            char target[4096];
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
            if (n > 0 && NamesRemovedFileOf(std::string(target, static_cast<size_t>(n)), folder)) {
                held = true;
                break;
            }
        }
        ::closedir(fds);
        if (held) return true;
    }
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (NamesRemovedFileOf(line, folder)) return true;
    }
    return false;
}

}  // namespace

double WaitUntilNoRemovedFileHeld(const std::string& folder, double maxSeconds) {
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (HoldsRemovedFileOf(folder)) {
        if (since() > maxSeconds) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return since();
}

}  // namespace Pellix::Bench
