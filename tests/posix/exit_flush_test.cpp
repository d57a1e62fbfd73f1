// The end of a process whose threads were stopped wherever they were (Windows ExitProcess): a
// flush stopped at any call it makes to the system loses nothing, and the end of the process
// writes what it was writing itself. The lines it was writing and those queued meanwhile are
// read from the pending store, the write it had in progress settled by the bytes in the file
// (what it left unfinished cut off) and the rest written through a copy of its handle: every
// line once, whole, in order, before the process is gone; the next storage of the name then
// writes none of them again. The flush is stopped at each of its calls in turn (a fault loop),
// with and without roll-overs, and inside a write that had put part of its bytes on disk; the
// process then really ends (a child of fork).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "storage_fixture.h"
#include "support/ThreadStopper.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

// The child's exit codes.
constexpr int kStoppedAndWritten = 0;
constexpr int kNeverStopped = 10;
constexpr int kStoppedAndPassedOver = 11;

class ExitFlushTest : public StorageTest {
  protected:
    // The lines of every file of storage "orders", rolled-over files (older) first.
    std::vector<std::string> LinesOnDisk() {
        std::vector<std::string> names;
        for (const std::string& name : Names()) {
            if (name.rfind("orders", 0) == 0 && name.size() > 14) names.push_back(name);
        }
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            // orders + 8 digits + ".log" is the current file: it holds the newest lines.
            const bool aCurrent = a.size() == 18;
            const bool bCurrent = b.size() == 18;
            return aCurrent != bCurrent ? bCurrent : a < b;
        });
        std::vector<std::string> lines;
        for (const std::string& name : names) {
            const std::string bytes = Read(name);
            size_t begin = 0;
            for (size_t end; (end = bytes.find("\r\n", begin)) != std::string::npos;
                 begin = end + 2) {
                lines.push_back(bytes.substr(begin, end - begin));
            }
            if (begin < bytes.size()) lines.push_back("fragment: " + bytes.substr(begin));
        }
        return lines;
    }

    // The text of line i: "line <i>" and, when `width` is larger, dots up to that many bytes.
    static std::string Text(int i, size_t width) {
        std::string text = "line " + std::to_string(i);
        if (text.size() < width) text.resize(width, '.');
        return text;
    }

    static void Queue(CLogStorage& storage, int first, int count, size_t width = 0) {
        for (int i = first; i < first + count; ++i) {
            const Draw draw = storage.NextDraw(20240226);
            const std::string line = Text(i, width) + "\r\n";
            (void)storage.QueueDrawn(line, draw);
        }
    }

    // In the child: queues the lines, stops a flush of them at the n-th call of `op` (after
    // `appendBytes` of a write), queues more while it stands still, runs the end of the process
    // and ends there, the flush thread never going on.
    [[noreturn]] void RunChild(Op op, int n, size_t appendBytes, uint64_t limitMB, int lines,
                               size_t width) {
        auto storage = Make("orders", 7, limitMB);
        Queue(*storage, 0, lines, width);
        ThreadStopper stopper;
        env.StopAtNth(
            op, n, [&stopper] { stopper.StopHere(); }, appendBytes);
        std::thread flusher([&] {
            storage->Flush(7);
            stopper.Done();
        });
        if (!stopper.WaitForStop()) {
            flusher.join();
            ::_exit(kNeverStopped);
        }
        Queue(*storage, lines, 5);
        // Its lock is held: the lines are written from the store.
        ::_exit(storage->TryFinalFlush() ? kStoppedAndWritten : kStoppedAndPassedOver);
    }

    // One case; false when the flush made fewer such calls.
    bool StopAndEnd(Op op, int n, size_t appendBytes, uint64_t limitMB, int lines, size_t width,
                    const std::string& name) {
        SCOPED_TRACE(name);
        FreshLogDir();
        // A day file a run before left, ending inside a line: its fragment is ended first.
        Write("orders20240226.log", "earlier\r\ncut sho");
        std::vector<std::string> expected = {"earlier", "cut sho"};
        for (int i = 0; i < lines; ++i) expected.push_back(Text(i, width));
        for (int i = lines; i < lines + 5; ++i) expected.push_back(Text(i, 0));

        const pid_t pid = ::fork();
        EXPECT_GE(pid, 0);
        if (pid < 0) return false;
        if (pid == 0) RunChild(op, n, appendBytes, limitMB, lines, width);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == kNeverStopped) return false;
        EXPECT_EQ(code, kStoppedAndWritten);
        EXPECT_EQ(LinesOnDisk(), expected) << "after the ended process";

        // The next run: the storage of the name finds every line of the store done.
        auto next = Make("orders", 7, limitMB);
        next.reset();
        EXPECT_EQ(LinesOnDisk(), expected) << "after the next run";
        for (const std::string& entry : ListNames(logDir)) {
            EXPECT_EQ(entry.find(".pending"), std::string::npos) << "left behind: " << entry;
        }
        return true;
    }
};

TEST_F(ExitFlushTest, AFlushStoppedAtAnyCallHasItsLinesWrittenByTheProcessEnd) {
    struct Case {
        const char* name;
        uint64_t limitMB;  // 0: a roll-over after every chunk
        int lines;
        size_t width;  // of each line
    };
    // Several blocks: the blocks written whole go back to the pool while the flush goes on.
    const Case cases[] = {
        {"one file", 100, 30, 0}, {"rolled over", 0, 30, 0}, {"several blocks", 100, 9000, 100}};
    const Op ops[] = {Op::OpenLineFile, Op::Length, Op::Append, Op::Truncate,
                      Op::Close,        Op::Rename, Op::ListDir};
    for (const Case& c : cases) {
        for (Op op : ops) {
            int stops = 0;
            for (int n = 1; n < 20; ++n) {
                const std::string name = std::string(c.name) + ", " + FaultEnv::OpName(op) +
                                         " call " + std::to_string(n);
                if (!StopAndEnd(op, n, 0, c.limitMB, c.lines, c.width, name)) break;
                ++stops;
            }
            // The flush calls each of these at least once on its way (Truncate only to cut back
            // a write that failed, which it never does here; Rename only to roll over).
            if (op != Op::Truncate && (op != Op::Rename || c.limitMB == 0)) {
                EXPECT_GE(stops, 1) << c.name << ", " << FaultEnv::OpName(op);
            }
        }
    }
}

TEST_F(ExitFlushTest, AWriteStoppedHalfwayIsCutBackAndWrittenWhole) {
    // The first write ends the fragment; the second carries the lines.
    for (size_t bytes : {size_t{1}, size_t{7}, size_t{100}}) {
        for (int n : {1, 2}) {
            const std::string name =
                "write " + std::to_string(n) + " stopped after " + std::to_string(bytes) + " bytes";
            EXPECT_TRUE(StopAndEnd(Op::Append, n, bytes, 100, 40, 0, name)) << name;
        }
    }
}

TEST_F(ExitFlushTest, AContentWriteStoppedHoldingItsLockLeavesTheLinesToTheEnd) {
    // The content lock is never released, so the end passes over the content records; the
    // lines' locks are free, so the end writes the lines itself, without waiting.
    constexpr int kContentsLeft = 0;  // TryFinalFlush false: the content records wait
    constexpr int kAllWritten = 1;
    FreshLogDir();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(30);  // an end that waits for the lock is killed
        auto storage = Make("orders", 7, 100);
        Queue(*storage, 0, 10);
        ThreadStopper stopper;
        env.StopAtNth(Op::CreateOrTruncate, 1, [&stopper] { stopper.StopHere(); });
        std::thread writer([&] {
            storage->AppendContent(1, CString("payload\r\n"), true);
            stopper.Done();
        });
        if (!stopper.WaitForStop()) {
            writer.join();
            ::_exit(kNeverStopped);
        }
        ::_exit(storage->TryFinalFlush() ? kAllWritten : kContentsLeft);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the end waited for the content lock";
    EXPECT_EQ(WEXITSTATUS(status), kContentsLeft);
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) expected.push_back(Text(i, 0));
    EXPECT_EQ(LinesOnDisk(), expected);
}

}  // namespace
}  // namespace Pellix
