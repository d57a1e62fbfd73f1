// Helpers of the POSIX tests that plant links, FIFOs and sockets where the library's files go:
// making them, a snapshot of a folder tree that follows no link, and running a piece of work
// in a child process that is killed if it does not end in time, so that a hang fails the test
// instead of stopping the suite.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace Pellix {

inline void Link(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

inline void Fifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; }

// A Unix-domain socket bound at `path` (the socket itself is closed; its name stays).
inline void Socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path)) << path;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path;
    ::close(fd);
}

// Every entry under `dir` by its path relative to `dir`: a file's content, "-> target" for a
// link (never followed), "<folder>" for a folder, "<other>" for anything else.
inline std::map<std::string, std::string> Tree(const std::string& dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (entry.is_symlink()) {
            tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[name] = "<folder>";
        } else if (entry.is_regular_file()) {
            tree[name] = ReadFile(entry.path().string());
        } else {
            tree[name] = "<other>";
        }
    }
    return tree;
}

enum class ChildEnd { kPassed, kFailed, kHung };

// Runs `work` in a child process, which ends with 0 when it returns true. A child still
// running after `seconds` is killed: kHung.
inline ChildEnd RunsWithin(int seconds, const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        bool passed = false;
        try {
            passed = work();
        } catch (...) {
        }
        ::_exit(passed ? 0 : 1);
    }
    if (child < 0) return ChildEnd::kFailed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return ChildEnd::kHung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::kPassed : ChildEnd::kFailed;
}

inline const char* ChildEndName(ChildEnd end) {
    switch (end) {
        case ChildEnd::kPassed:
            return "passed";
        case ChildEnd::kFailed:
            return "failed";
        case ChildEnd::kHung:
            return "hung";
    }
    return "?";
}

}  // namespace Pellix
