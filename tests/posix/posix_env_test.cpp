// The POSIX Env under system calls that misbehave on purpose: interrupted and short writes, a
// full disk, a write that makes no progress, and file systems without RENAME_NOREPLACE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/PosixEnv.h"
#include "platform/posix/PosixHeldFiles.h"
#include "support/TempDir.h"

namespace Pellix {
namespace {

// A write(2) that follows a script: a value k > 0 writes at most k bytes for real, 0 returns 0,
// a negative value fails with that errno; once the script is used up, writes are real.
class ScriptedWrites {
  public:
    explicit ScriptedWrites(std::vector<int64_t> script) : m_script(script.begin(), script.end()) {}

    // The returned table copies the real calls and replaces only write. Its lambda keeps a pointer
    // to this object, so the ScriptedWrites must outlive the Env built from the table; the tests
    // declare it before the Env for that reason.
    PosixCalls Calls() {
        PosixCalls calls = RealPosixCalls();
        const PosixCalls real = RealPosixCalls();
        calls.write = [this, real](int fd, const void* data, size_t n) -> int64_t {
            // Counted before the script is looked at, so real writes made after its end count too;
            // the tests compare this total with the script's length.
            ++m_nCalls;
            if (m_script.empty()) return real.write(fd, data, n);
            const int64_t step = m_script.front();
            m_script.pop_front();
            // A failure is returned as the negated errno, not through errno itself, and neither it
            // nor a 0 writes anything to the descriptor.
            if (step <= 0) return step;
            // The step is an upper bound: a step of 9 against 17 bytes writes 9, while a step
            // larger than what is left writes just the rest.
            return real.write(fd, data, std::min(n, static_cast<size_t>(step)));
        };
        return calls;
    }
    int calls() const { return m_nCalls; }

  private:
    std::deque<int64_t> m_script;
    int m_nCalls = 0;
};

TEST(PosixAppend, RetriesInterruptedAndShortWrites) {
    struct Case {
        const char* name;
        std::vector<int64_t> script;
    };
    const Case cases[] = {
        {"interrupted twice", {-EINTR, -EINTR}},
        {"one byte at a time", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"short, interrupted, short", {2, -EINTR, 3}},
        {"interrupted after a short write", {9, -EINTR}},
    };
    // Seventeen bytes, more than any script here writes, so a real write must finish the line. Ten
    // single-byte steps leave 7 bytes for an eleventh call; 9 and an interruption leave 8 for a
    // third.
    const std::string line = "0123456789abcdef\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScriptedWrites writes(c.script);
        std::unique_ptr<Env> env = NewPosixEnv(writes.Calls());
        std::unique_ptr<WritableFile> file;
        ASSERT_TRUE(env->OpenLineFile(dir.Join("a.log"), &file).ok());
        ASSERT_TRUE(file->Append(line.data(), line.size()).ok());
        ASSERT_TRUE(file->Close().ok());
        EXPECT_EQ(ReadFile(dir.Join("a.log")), line);
        // More calls than steps shows that the whole script was played and that Append went on to
        // a real write after it.
        EXPECT_GT(writes.calls(), static_cast<int>(c.script.size()));
    }
}

TEST(PosixAppend, ReportsFailuresWithWhatWasWritten) {
    struct Case {
        const char* name;
        std::vector<int64_t> script;
        StatusCode code;
        const char* written;
    };
    // The last step of each script is the one that must end the Append; a positive step before it
    // leaves that many bytes in the file, as 3 leaves "012".
    const Case cases[] = {
        {"disk full", {-ENOSPC}, StatusCode::kNoSpace, ""},
        {"quota exceeded", {-EDQUOT}, StatusCode::kNoSpace, ""},
        {"full after a short write", {3, -ENOSPC}, StatusCode::kNoSpace, "012"},
        {"device error", {-EIO}, StatusCode::kIOError, ""},
        {"no progress", {4, 0}, StatusCode::kIOError, "0123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScriptedWrites writes(c.script);
        std::unique_ptr<Env> env = NewPosixEnv(writes.Calls());
        std::unique_ptr<WritableFile> file;
        ASSERT_TRUE(env->OpenLineFile(dir.Join("a.log"), &file).ok());
        EXPECT_EQ(file->Append("0123456789", 10).code(), c.code);
        // Equality means Append stopped at the failing step. One more call would find the script
        // empty and write the rest for real, hiding the failure.
        EXPECT_EQ(writes.calls(), static_cast<int>(c.script.size()));
        EXPECT_EQ(ReadFile(dir.Join("a.log")), c.written);

        // The caller cuts the partial write back and goes on.
        ASSERT_TRUE(file->Truncate(0).ok());
        ASSERT_TRUE(file->Append("ok\n", 3).ok());
        ASSERT_TRUE(file->Close().ok());
        // The script is used up, so this append was real. It must start at the new end: after
        // "0123" was cut to nothing, a write still placed at offset 4 would leave four zero bytes
        // before the text.
        EXPECT_EQ(ReadFile(dir.Join("a.log")), "ok\n");
    }
}

// RENAME_NOREPLACE missing (old kernel, or a file system without it): link and unlink keep the
// never-replace rule.
TEST(PosixRename, FallbackNeverReplaces) {
    for (int missing : {ENOSYS, EINVAL}) {
        SCOPED_TRACE(missing);
        PosixCalls calls = RealPosixCalls();
        int renameCalls = 0;
        // Fails on every call without touching the files, so whatever gets renamed below was
        // renamed by the fallback. The counter is captured by reference and is declared before the
        // Env that uses it.
        calls.renameNoReplace = [missing, &renameCalls](int, const char*, int,
                                                        const char*) -> int64_t {
            ++renameCalls;
            return -missing;
        };
        std::unique_ptr<Env> env = NewPosixEnv(calls);
        TempDir dir;
        WriteFile(dir.Join("a.log"), "a");
        WriteFile(dir.Join("b.log"), "b");

        // The target exists, so the rename is refused and both files keep their content.
        EXPECT_EQ(env->RenameFile(dir.Join("a.log"), dir.Join("b.log")).code(),
                  StatusCode::kExists);
        EXPECT_EQ(ReadFile(dir.Join("a.log")), "a");
        EXPECT_EQ(ReadFile(dir.Join("b.log")), "b");

        ASSERT_TRUE(env->RenameFile(dir.Join("a.log"), dir.Join("c.log")).ok());
        EXPECT_FALSE(Exists(dir.Join("a.log")));
        EXPECT_EQ(ReadFile(dir.Join("c.log")), "a");

        EXPECT_EQ(env->RenameFile(dir.Join("none.log"), dir.Join("d.log")).code(),
                  StatusCode::kNotFound);
        EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"b.log", "c.log"}));
        // One attempt for each of the three RenameFile calls: the missing flag is tried again each
        // time, before the fallback.
        EXPECT_EQ(renameCalls, 3);
    }
}

TEST(PosixRename, OtherFailuresDoNotFallBack) {
    PosixCalls calls = RealPosixCalls();
    // EXDEV is not one of the errors that mean the flag is missing. A link within this one folder
    // would succeed, so a wrong fallback would show as b.log in the listing.
    calls.renameNoReplace = [](int, const char*, int, const char*) -> int64_t { return -EXDEV; };
    std::unique_ptr<Env> env = NewPosixEnv(calls);
    TempDir dir;
    WriteFile(dir.Join("a.log"), "a");
    const Status status = env->RenameFile(dir.Join("a.log"), dir.Join("b.log"));
    EXPECT_EQ(status.code(), StatusCode::kIOError);
    EXPECT_EQ(status.systemError(), EXDEV);
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"a.log"});
}

TEST(PosixHeldFiles, EveryReleaseHandedOverIsMadeByDrainAndAfterIt) {
    // Tracked handles released later from several threads at once, some after Drain (made at
    // once): every descriptor is closed once Drain has returned, and the handles hold nothing.
    PosixHeldFiles table;
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    // Sized once and never grown, because Track is given the address of each element and a
    // reallocation would move them.
    std::vector<PosixHeldFiles::Handles> held(kThreads * kEach);
    std::vector<PosixHeldFiles::Handles> made;
    for (PosixHeldFiles::Handles& handles : held) {
        void* const address =
            ::mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(address, MAP_FAILED);
        static_cast<char*>(address)[0] = 1;
        handles.regions.push_back(PosixHeldFiles::Region{static_cast<char*>(address), 65536});
        handles.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        handles.dirFd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(handles.fd, 0);
        ASSERT_GE(handles.dirFd, 0);
        // A copy taken before the release, which sets the tracked handle's descriptors to -1; the
        // numbers are needed afterwards to ask the system about them.
        made.push_back(handles);
        // Held shared around Track and let go at the end of each turn of the loop, so this thread
        // no longer has the gate when the releases begin.
        SharedGateHold hold(table.Gate());
        table.Track(&handles);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread hands over its own 25 handles, thread 2 those from 50 to 74, so no
            // handle is released twice.
            for (int i = 0; i < kEach; ++i)
                table.ReleaseLater(&held[static_cast<size_t>(t * kEach + i)]);
        });
    }
    // Drain meets the handing over in the middle.
    table.Drain();
    // Releases that come after Drain run on these threads, so the checks have to wait for the
    // joins as well.
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_TRUE(held[i].regions.empty());
        EXPECT_EQ(held[i].fd, -1);
        // fcntl fails on a closed descriptor. The check relies on the test opening nothing after
        // the releases start, since a reused number would look like one still open.
        EXPECT_EQ(::fcntl(made[i].fd, F_GETFD), -1) << "descriptor still open";
        EXPECT_EQ(::fcntl(made[i].dirFd, F_GETFD), -1) << "folder still open";
    }
}

}  // namespace
}  // namespace Pellix
