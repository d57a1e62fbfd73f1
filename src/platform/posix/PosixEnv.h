// PosixEnv: the POSIX Env built over a table of raw system calls. Env::Default() uses the real
// calls; tests give their own to replay what a real disk rarely does on demand: interrupted and
// short writes, a full disk, and a file system without RENAME_NOREPLACE.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Env.h"

namespace Pellix {

// Each call returns its result (>= 0), or the negated errno value when it fails.
struct PosixCalls {
    // write(2) on a descriptor.
    std::function<int64_t(int fd, const void* data, size_t n)> write;
    // renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE); -ENOSYS where there is none.
    std::function<int64_t(int fromDir, const char* from, int toDir, const char* to)>
        renameNoReplace;
};

// The one mapping of errno to a Status; `context` names the path or the operation.
Status PosixError(const std::string& context, int error);

// Retries a call that an interrupting signal cut short; returns what the call last returned.
template <typename Call>
auto Retrying(Call call) -> decltype(call()) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// The operating system's own calls.
PosixCalls RealPosixCalls();

// A POSIX Env over `calls`, which are copied. Env::Default() is NewPosixEnv(RealPosixCalls()).
std::unique_ptr<Env> NewPosixEnv(PosixCalls calls);

}  // namespace Pellix
