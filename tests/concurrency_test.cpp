// Several writer threads on several storages while the timer flushes back to back: every line
// reaches its file exactly once, and each storage's numbers are unique and without gaps. Lines
// written by one flush stand in the order their numbers were drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

// Checks the numbered lines of one storage, into which `threads` writers each wrote the
// messages "w<thread>.<i>" for i = 0 .. perThread-1 in order. Returns "" or the first fault.
std::string CheckStorageLines(const std::vector<std::string>& lines, int threads, int perThread) {
    // Columns count from 0: a label padded to 10 characters, a number of 7, then 25 characters of
    // time and level, which puts the message at 10 + 7 + 25 = 42. Line builds the same layout.
    constexpr size_t kNumberColumn = 10;
    constexpr size_t kMessageColumn = 42;
    std::set<int> numbers;
    // The i expected next from each thread; operator[] starts a thread not seen before at 0.
    std::map<int, int> nextOfThread;
    for (const std::string& line : lines) {
        // The length test comes first and refuses a line of exactly 42 characters too, so the
        // indexing here and message[0] below have a character to read.
        if (line.size() <= kMessageColumn || line[kNumberColumn - 1] != ' ') {
            return "malformed line: " + line;
        }
        // atoi skips the leading spaces of the padded field.
        const int number = std::atoi(line.substr(kNumberColumn, 7).c_str());
        if (!numbers.insert(number).second) return "number twice: " + line;
        const std::string message = line.substr(kMessageColumn);
        const size_t dot = message.find('.');
        if (message[0] != 'w' || dot == std::string::npos) return "foreign line: " + line;
        const int thread = std::atoi(message.substr(1, dot - 1).c_str());
        const int i = std::atoi(message.substr(dot + 1).c_str());
        // Past this check the map's keys stay within 0 .. threads-1, the range the loop after the
        // lines goes through.
        if (thread < 0 || thread >= threads) return "unknown thread: " + line;
        // One writer queues its lines in order, and flushing never reorders them.
        if (i != nextOfThread[thread]) return "out of order, lost or repeated: " + line;
        nextOfThread[thread] = i + 1;
    }
    // A gap within a thread's lines is caught above, but lines missing at its end leave no trace
    // there. With perThread 2, a thread that wrote just "w1.0" stands at 1 here instead of 2.
    for (int t = 0; t < threads; ++t) {
        if (nextOfThread[t] != perThread) return "lines missing of thread " + std::to_string(t);
    }
    const int total = threads * perThread;
    // Distinct numbers, as many as total, with least 1 and greatest total can have no gap: 1, 2,
    // 3, 5 has the right count but ends at 5, not 4. The size is compared first, so begin and
    // rbegin are not read from an empty set.
    if (static_cast<int>(numbers.size()) != total || *numbers.begin() != 1 ||
        *numbers.rbegin() != total) {
        return "numbers are not 1.." + std::to_string(total);
    }
    return "";
}

// Pads the number to 7 places; it must have no more than 7 digits, or the unsigned subtraction
// wraps.
std::string Line(int number, const std::string& message) {
    const std::string n = std::to_string(number);
    return "t         " + std::string(7 - n.size(), ' ') + n + " 10:20:30.400  info      " +
           message;
}

TEST(ConcurrencyCheckerTest, FindsEveryKindOfFault) {
    // Number 2 stands before 1 on purpose: the checker wants complete numbers and each thread's
    // own order, but not ascending numbers across threads. The last test of the file checks that
    // separately.
    const std::vector<std::string> good = {Line(2, "w1.0"), Line(1, "w0.0"), Line(3, "w0.1"),
                                           Line(4, "w1.1")};
    EXPECT_EQ(CheckStorageLines(good, 2, 2), "");

    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    // Each set is meant for 2 threads of 2 messages. "number 0" has four distinct numbers and
    // complete threads, so just the test for the least number catches it.
    const std::vector<Case> faulty = {
        {"line lost", {Line(1, "w0.0"), Line(2, "w0.1"), Line(3, "w1.0")}},
        {"line twice",
         {Line(1, "w0.0"), Line(2, "w0.1"), Line(3, "w1.0"), Line(4, "w1.1"), Line(5, "w1.1")}},
        {"number twice", {Line(1, "w0.0"), Line(1, "w0.1"), Line(3, "w1.0"), Line(4, "w1.1")}},
        {"gap in numbers", {Line(1, "w0.0"), Line(2, "w0.1"), Line(3, "w1.0"), Line(5, "w1.1")}},
        {"number 0", {Line(0, "w0.0"), Line(1, "w0.1"), Line(2, "w1.0"), Line(3, "w1.1")}},
        {"thread reordered", {Line(1, "w0.1"), Line(2, "w0.0"), Line(3, "w1.0"), Line(4, "w1.1")}},
        {"foreign line", {Line(1, "w0.0"), Line(2, "w0.1"), Line(3, "w1.0"), Line(4, "x")}},
        {"malformed line", {Line(1, "w0.0"), Line(2, "w0.1"), Line(3, "w1.0"), "short"}},
    };
    for (const Case& c : faulty) {
        // Asks that some fault is found, not which one, so the wording of the messages can change
        // freely.
        EXPECT_NE(CheckStorageLines(c.lines, 2, 2), "") << c.name;
    }
}

using ConcurrencyTest = LibraryTest;

TEST_F(ConcurrencyTest, EveryLineOnceAndNumbersWithoutGaps) {
    constexpr int kThreads = 6;
    constexpr int kPerThread = 400;
    const std::vector<std::string> storages = {"alpha", "beta", "gamma"};
    ASSERT_EQ(PellixInit(m_Dir.path().c_str(), 0, 0, false, true, 7, 100, false), 1);

    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it; storages can be shared by reference
        // because the threads are joined before it goes out of scope.
        writers.emplace_back([t, &storages] {
            // Every thread has handles of its own, so what the threads compete for is the storages
            // behind them.
            std::vector<CPellix> handles(storages.size());
            for (size_t s = 0; s < storages.size(); ++s)
                handles[s].storage(storages[s].c_str(), "t");
            for (int i = 0; i < kPerThread; ++i) {
                for (CPellix& handle : handles) {
                    // Alternates the two ways of writing. Both produce the same text, such as
                    // "w2.5", so the checker needs no distinction.
                    if (i % 2 == 0) {
                        handle(CPellix::LvlInfo).Write("w%d.%d", t, i);
                    } else {
                        handle.Write2(CPellix::LvlInfo,
                                      "w" + std::to_string(t) + "." + std::to_string(i));
                    }
                }
            }
        });
    }
    // Writers must be done before PellixFini, and the files are read after it, when its flush has
    // written what was still queued.
    for (std::thread& writer : writers) writer.join();
    PellixFini();

    for (const std::string& name : storages) {
        // Numbers run per storage, so each file must hold 6 * 400 = 2400 lines numbered 1 to 2400.
        EXPECT_EQ(CheckStorageLines(LinesOf(DayFile(name)), kThreads, kPerThread), "") << name;
    }
}

TEST_F(ConcurrencyTest, OneFlushWritesTheLinesInTheOrderTheirNumbersWereDrawn) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 3000;
    // The period is an hour: PellixFini's flush writes every line at once.
    ASSERT_EQ(Init(0, false, true), 1);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            // All threads write to the one storage "orders", so they compete for the same counter
            // and the same queue.
            CPellix handle;
            handle.storage("orders", "t");
            for (int i = 0; i < kPerThread; ++i) handle(CPellix::LvlInfo).Write("w%d.%d", t, i);
        });
    }
    for (std::thread& writer : writers) writer.join();
    PellixFini();

    const std::vector<std::string> lines = LinesOf(DayFile("orders"));
    // ASSERT, because the loop below relies on well-formed lines: substr(10, 7) throws on a line
    // shorter than 10 characters.
    ASSERT_EQ(CheckStorageLines(lines, kThreads, kPerThread), "");
    for (size_t i = 0; i < lines.size(); ++i) {
        // Stronger than the checker: with 8 * 3000 = 24000 lines from one flush, the line at index
        // i must carry number i + 1. Drawing a number and queueing its line in separate steps
        // would let two threads swap places and fail here.
        ASSERT_EQ(std::atoi(lines[i].substr(10, 7).c_str()), static_cast<int>(i) + 1)
            << "line " << i << ": " << lines[i];
    }
}

}  // namespace
}  // namespace Pellix
