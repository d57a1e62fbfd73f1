// The end of a process whose writer threads run on (main returned without PellixFini): the end
// stops the timer and flushes every storage itself. Writers past the bound then wait for that
// last flush as they wait for the timer's, and drop nothing while the disk takes every write:
// what the end wrote holds each writer's lines from its first on, in order, each once, and no
// report of lost lines (a record line of the storage's own would not parse as a writer's).
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

class ProcessEndWritersTest : public LibraryTest {};

TEST_F(ProcessEndWritersTest, WritersPastTheBoundWaitForTheEndsFlush) {
    constexpr int kWriters = 4;
    // Records written before the end begins: the writers have passed the bound many times.
    constexpr int kBeforeTheEnd = 4000;
    // Each round ends the process's way once; the end meets the writers wherever they are.
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        App().TEST_Reset(&m_Env, &m_Provider);
        ASSERT_EQ(Init(0, false, true), 1);
        const std::string name = "busy" + std::to_string(round);
        ASSERT_NE(BindWithSmallBound(name), nullptr);

        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                CPellix handle;
                handle.storage(name.c_str(), "t");
                for (int r = 0; !stop.load(); ++r) {
                    handle(CPellix::LvlInfo).Write("w%d r%d", w, r);
                    written.fetch_add(1);
                }
            });
        }
        while (written.load() < kBeforeTheEnd) std::this_thread::yield();
        App().WriteAtProcessEnd();
        const std::vector<std::string> lines = LinesOf(DayFile(name));
        stop.store(true);
        PellixFini();
        for (std::thread& writer : writers) writer.join();

        ASSERT_GE(lines.size(), static_cast<size_t>(kBeforeTheEnd) / 2);
        std::vector<int> next(kWriters, 0);
        for (const std::string& line : lines) {
            int number = 0, w = -1, r = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "t %d %*s info w%d r%d", &number, &w, &r), 3)
                << line;
            ASSERT_TRUE(w >= 0 && w < kWriters) << line;
            ASSERT_EQ(r, next[static_cast<size_t>(w)]) << line;
            ++next[static_cast<size_t>(w)];
        }
    }
}

}  // namespace
}  // namespace Pellix
