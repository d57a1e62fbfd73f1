// A host that returns from main without PellixFini: its queued lines reach the disk, and the
// process ends (a host that does not end within a time limit is killed and fails the test).
// With a timer period of 0 a maintenance pass is always running when the host ends, and what a
// stopped pass had taken is written all the same; with writer threads still writing when main
// returns, the library stays whole under them (a sanitizer build reports any use of what the
// end of the process freed) and their lines on disk are whole, each once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace Pellix {
namespace {

// How long a host may take to end: far more than any run takes.
constexpr int kHostLimitMs = 20 * 1000;

// Runs the host (built beside this test) to its end and gives its exit code; -1 when it could
// not be started, kHung when it did not end within kHostLimitMs (it is killed then).
constexpr int kHung = -1000;
int RunHost(const std::string& dir, int period, int records, int writers = 0) {
    std::vector<std::string> args = {dir, std::to_string(period), std::to_string(records)};
    if (writers > 0) args.push_back(std::to_string(writers));
    ChildProcess host;
    if (!host.Start(SiblingProgram("pellix_exit_host"), args)) return -1;
    int exitCode = -1;
    return host.WaitWithin(kHostLimitMs, &exitCode) ? exitCode : kHung;
}

// Whether `name` is a pending store's (its lines are written already or by the next run).
bool IsPendingStore(const std::string& name) {
    const std::string suffix = ".pending";
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The record numbers found in the storage's line files, in file order.
std::vector<int> RecordsOnDisk(const TempDir& dir) {
    std::vector<int> numbers;
    for (const std::string& name : ListNames(dir.path())) {
        if (name.rfind("exit", 0) != 0 || IsPendingStore(name)) continue;
        const std::string text = ReadFile(dir.Join(name));
        for (std::string::size_type at = 0; (at = text.find("record ", at)) != std::string::npos;) {
            at += 7;
            numbers.push_back(std::atoi(text.c_str() + at));
            const std::string::size_type end = text.find("\r\n", at);
            EXPECT_NE(end, std::string::npos) << "a line cut short in " << name;
        }
    }
    return numbers;
}

TEST(HostExit, QueuedLinesReachTheDiskWithoutFini) {
    // A period far longer than the run: only the unload can write the lines.
    TempDir dir;
    ASSERT_EQ(RunHost(dir.path(), 3600, 500), 0);
    const std::vector<int> numbers = RecordsOnDisk(dir);
    ASSERT_EQ(numbers.size(), 500u);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(numbers[static_cast<size_t>(i)], i + 1);
}

TEST(HostExit, EndsDuringAPassRunAfterRun) {
    // With period 0 the timer is inside a pass, or about to start one, whenever the host ends:
    // the lines a stopped pass had taken are written all the same by the end of the process,
    // each whole and once (on Windows, where the end stops the pass wherever it is, from the
    // stopped flush's pending store, through its own handle, with no allocation from the C
    // runtime's heap and no call into the system's time zone, whose locks the stopped thread
    // may hold). No end hangs.
    constexpr int kRuns = 50;
    const auto everyRecordOnce = [](const std::vector<int>& numbers) {
        ASSERT_EQ(numbers.size(), 200u);
        for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<int>(i + 1));
    };
    int complete = 0;
    int endedEarly = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TempDir dir;
        const int exitCode = RunHost(dir.path(), 0, 200);
        ASSERT_NE(exitCode, kHung) << "the end of the host hung";
        // An end that ran to its exit code left whole lines only.
        const std::vector<int> atTheEnd = exitCode == 0 ? RecordsOnDisk(dir) : std::vector<int>();
        if (exitCode == 0 && atTheEnd.size() == 200u) ++complete;
        if (exitCode != 0) ++endedEarly;
#ifdef _WIN32
        // Under Wine the end can itself be ended early: an assertion when a thread was stopped
        // while it received a file's descriptor from the server and the end needs one, or a
        // fault while the stopped threads die. The lines then stay in the pending store. The
        // next run, which binds the storage and writes nothing of its own, writes them; in
        // every run nothing is lost or twice.
        ASSERT_EQ(RunHost(dir.path(), 3600, 0), 0);
        everyRecordOnce(RecordsOnDisk(dir));
#else
        ASSERT_EQ(exitCode, 0);
        everyRecordOnce(atTheEnd);
#endif
        if (HasFatalFailure()) return;
    }
    std::printf("host ends during passes: %d of %d wrote every line themselves, %d ended early\n",
                complete, kRuns, endedEarly);
    EXPECT_GE(complete, kRuns * 4 / 5);
}

TEST(HostExit, MainReturnsWhileWritersWrite) {
    // Both periods: the timer waiting, and a pass running, when main returns.
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TempDir dir;
        const int period = run % 2 == 0 ? 0 : 3600;
        const int exitCode = RunHost(dir.path(), period, 300, 4);
        const std::vector<int> numbers = RecordsOnDisk(dir);
#ifdef _WIN32
        // The end of the process stops the writers wherever they are. One stopped inside an
        // allocation holds the heap's lock, and Windows ends a process whose last work needs
        // it; under Wine a thread stopped while it received a file's descriptor makes the next
        // one asked for fail an assertion. What is on disk is all the same whole and once.
        (void)exitCode;
        ASSERT_LE(numbers.size(), 300u);
#else
        ASSERT_EQ(exitCode, 0);
        ASSERT_EQ(numbers.size(), 300u);
#endif
        for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<int>(i + 1));

        // Each writer's lines: whole, in order, none twice (the last ones may be missing).
        std::map<int, int> next;
        for (const std::string& name : ListNames(dir.path())) {
            if (name.rfind("busy", 0) != 0 || IsPendingStore(name)) continue;
            const std::string text = ReadFile(dir.Join(name));
            size_t begin = 0;
            for (size_t end; (end = text.find("\r\n", begin)) != std::string::npos;
                 begin = end + 2) {
                const std::string line = text.substr(begin, end - begin);
                const size_t at = line.find("writer ");
                ASSERT_NE(at, std::string::npos) << line;
                int writer = -1;
                int index = -1;
                ASSERT_EQ(std::sscanf(line.c_str() + at, "writer %d %d", &writer, &index), 2)
                    << line;
                ASSERT_EQ(index, next[writer]) << line;
                next[writer] = index + 1;
            }
            ASSERT_EQ(begin, text.size()) << "a line cut short in " << name;
        }
    }
}

}  // namespace
}  // namespace Pellix
