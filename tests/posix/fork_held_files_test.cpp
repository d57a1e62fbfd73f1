// A child of fork keeps no descriptor of a file its parent held, whatever the parent's threads
// were doing at the fork: opening, writing or closing line files, making, growing, removing or
// closing mapped files, side by side. A copy it kept would keep the file's flock hold, and the
// parent could not open its line file again, nor the next run take the store over.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Env.h"
#include "support/TempDir.h"

namespace Pellix {
namespace {

// In a child: 0 when none of its descriptors names an entry of `folder`, else 1.
int ChildHoldsNoneOf(const std::string& folder) {
    const std::string prefix = folder + "/";
    for (int fd = 0; fd < 1024; ++fd) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        if (std::strncmp(target, prefix.c_str(), prefix.size()) == 0) return 1;
    }
    return 0;
}

TEST(ForkHeldFilesTest, AChildKeepsNoCopyOfAFileItsParentsThreadsWereOpeningOrClosing) {
    TempDir dir;
    Env* const env = Env::Default();
    constexpr int kThreads = 4;
    constexpr int kForks = 60;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = std::to_string(t);
            for (int round = 0; !stop.load(); ++round) {
                // A child still holds the file's hold for the moment from the fork until its
                // handler closed its copy: the open fails then, as a flush's would, and the
                // next one is tried.
                std::unique_ptr<WritableFile> file;
                const Status opened = env->OpenLineFile(dir.Join("line-" + own + ".log"), &file);
                if (opened.code() != StatusCode::kLocked &&
                    (!opened.ok() || !file->Append("x\r\n", 3).ok() || !file->Close().ok())) {
                    ++failures;
                }
                std::unique_ptr<MappedFile> mapped;
                char* region = nullptr;
                const std::string store = dir.Join("store-" + own + "-" + std::to_string(round));
                if (!env->CreateMappedFile(store, Env::kMapGranule, &mapped, &region).ok() ||
                    !mapped->Grow(Env::kMapGranule, &region).ok()) {
                    ++failures;
                    continue;
                }
                region[0] = 'x';
                // Removed (released later, off this thread) or closed and removed by name.
                if (round % 2 == 0) {
                    if (!mapped->Remove().ok()) ++failures;
                } else {
                    mapped.reset();
                    if (!env->RemoveFile(store).ok()) ++failures;
                }
                // Stores are made no faster than the releasing thread gives them back, which a
                // fork waits for.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    int kept = 0;
    for (int i = 0; i < kForks; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(ChildHoldsNoneOf(dir.path()));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        kept += WEXITSTATUS(status);
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 5)));
    }
    stop = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(kept, 0) << "children that kept a copy of a held file, of " << kForks;
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace Pellix
