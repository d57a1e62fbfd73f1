// PellixFlush and the flush levels: lines on disk when asked for, or as soon as a record of a
// chosen level is written, with the timer's period at an hour.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

class FlushOnDemandTest : public LibraryTest {
  protected:
    // Waits until a pass has taken every pending line of storage `name`; bounded, so that a
    // broken wake fails instead of hanging the suite. It watches the queue, not the file: on
    // Windows a reader holding the file would make the flush's exclusive open fail.
    static bool TakenSoon(const std::string& name) {
        const CLogStorage* const storage = App().FindStorage(name);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (storage->TEST_PendingLines() != 0) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::yield();
        }
        return true;
    }
};

constexpr int kMinute = 60 * 1000;

TEST_F(FlushOnDemandTest, EveryLineQueuedBeforeTheCallIsInItsFile) {
    ASSERT_EQ(Init(0, false, true), 1);  // a period of an hour
    const char* const names[] = {"a", "b", "c"};
    std::vector<CPellix> handles(3);
    for (size_t i = 0; i < handles.size(); ++i) handles[i].storage(names[i], "t");
    std::vector<size_t> written(3, 0);
    std::mt19937 random(15);
    for (int round = 0; round < 20; ++round) {
        const int records = static_cast<int>(random() % 50);
        for (int k = 0; k < records; ++k) {
            const size_t s = random() % handles.size();
            handles[s](CPellix::LvlInfo).Write("round %d record %d", round, k);
            ++written[s];
        }
        ASSERT_EQ(PellixFlush(kMinute), 1) << "round " << round;
        for (size_t s = 0; s < handles.size(); ++s) {
            EXPECT_EQ(LinesOf(DayFile(names[s])).size(), written[s]) << "round " << round;
        }
    }
    // Four storages with the system storage: the passes ran on flush threads beside the
    // timer's where there are cores for them, never more than the storages less one, and
    // PellixFini ends them.
    const size_t workers = App().TEST_FlushWorkers();
    EXPECT_LE(workers, 3u);
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GE(workers, 1u);
    }
    PellixFini();
    EXPECT_EQ(App().TEST_FlushWorkers(), 0u);
}

TEST_F(FlushOnDemandTest, PassesStartedByOtherWritersDoNotCountForTheCall) {
    ASSERT_EQ(Init(0, false, true), 1);
    // Writers of another storage keep waking the timer, so passes begin and end at every
    // moment around the calls; only a pass that begins after a call takes its line.
    CPellix busy;
    busy.storage("busy", "w");
    App().FindStorage("busy")->TEST_SetWakeFlushBytes(4096);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&stop, busy, t]() mutable {
            for (int k = 0; !stop.load(); ++k) busy(CPellix::LvlInfo).Write("writer %d %d", t, k);
        });
    }
    CPellix marks;
    marks.storage("marks", "m");
    for (int k = 1; k <= 100; ++k) {
        marks(CPellix::LvlInfo).Write("mark %d", k);
        ASSERT_EQ(PellixFlush(kMinute), 1) << "mark " << k;
        // Only this thread writes to "marks", so no pass opens its file while it is read.
        const auto lines = LinesOf(DayFile("marks"));
        ASSERT_EQ(lines.size(), static_cast<size_t>(k));
        EXPECT_EQ(lines.back().substr(42), "mark " + std::to_string(k));
    }
    stop.store(true);
    for (std::thread& writer : writers) writer.join();
    EXPECT_GT(App().TEST_PassesBegun(), 100u);
}

TEST_F(FlushOnDemandTest, ADiskThatFailsGivesZeroAndTheLinesWait) {
    ASSERT_EQ(Init(0, false, true), 1);
    CPellix handle;
    handle.storage("s", "t");
    for (int k = 0; k < 5; ++k) handle(CPellix::LvlInfo).Write("record %d", k);
    m_Env.FailNth(FaultEnv::Op::OpenLineFile, 1, StatusCode::kIOError, true);
    EXPECT_EQ(PellixFlush(200), 0);
    EXPECT_EQ(App().FindStorage("s")->TEST_PendingLines(), 5u);
    EXPECT_GT(App().TEST_PassesBegun(), 1u);  // a failed pass is followed by another try
    m_Env.ClearFaults();
    EXPECT_EQ(PellixFlush(kMinute), 1);
    EXPECT_EQ(LinesOf(DayFile("s")).size(), 5u);
}

TEST_F(FlushOnDemandTest, WithoutATimerOrTimeItReturnsZeroAtOnce) {
    EXPECT_EQ(PellixFlush(INT_MAX), 0);  // before PellixInit
    ASSERT_EQ(Init(0, false, true), 1);
    EXPECT_EQ(PellixFlush(kMinute), 1);  // nothing pending
    // No time to wait: the pass is asked for all the same (whether it ended before the call
    // returned is a race), and writes the line.
    CPellix handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Write("one");
    (void)PellixFlush(-5);
    EXPECT_TRUE(TakenSoon("s"));
    PellixFini();
    EXPECT_EQ(PellixFlush(INT_MAX), 0);
}

TEST_F(FlushOnDemandTest, PellixFiniReleasesAWaitingCall) {
    ASSERT_EQ(Init(0, false, true), 1);
    CPellix handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Write("kept");
    m_Env.FailNth(FaultEnv::Op::OpenLineFile, 1, StatusCode::kIOError, true);
    std::atomic<int> result{-1};
    std::thread waiter([&result] { result.store(PellixFlush(INT_MAX)); });
    // The waiter is retrying once passes fail on its behalf.
    while (App().TEST_PassesBegun() < 2) std::this_thread::yield();
    PellixFini();
    waiter.join();  // an unreleased waiter would hang here
    EXPECT_EQ(result.load(), 0);
}

TEST_F(FlushOnDemandTest, ARecordAtAFlushLevelIsWrittenWithoutWaitingForThePeriod) {
    ASSERT_EQ(Init(0, false, true), 1);
    Pellix::SetFlushLevels(CPellix::LvlEmergency | CPellix::LvlAlert | CPellix::LvlCritical);
    CPellix handle;
    handle.storage("s", "t");
    const std::vector<std::function<void()>> flushingWrites = {
        [&] { handle(CPellix::LvlCritical).Write("crit %d", 1); },
        [&] { handle.Write2(CPellix::LvlAlert, std::string("alert")); },
        [&] { handle(CPellix::LvlEmergency).Content("payload", "emergency %d", 3); },
    };
    size_t lines = 0;
    for (size_t i = 0; i < flushingWrites.size(); ++i) {
        handle(CPellix::LvlInfo).Write("info before %d", static_cast<int>(i));
        flushingWrites[i]();
        lines += 2;
        // The pass that the record asked for takes the line before it too; once it has, a
        // flush on demand waits for it to end.
        ASSERT_TRUE(TakenSoon("s")) << "write " << i;
        ASSERT_EQ(PellixFlush(kMinute), 1);
        EXPECT_EQ(LinesOf(DayFile("s")).size(), lines) << "write " << i;
    }
}

}  // namespace
}  // namespace Pellix
