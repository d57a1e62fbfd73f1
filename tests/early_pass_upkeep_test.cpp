// Which passes do the upkeep (the disk watch and the cleanup, which list the log folder): a pass
// that only a storage past the early-flush threshold asked for writes lines only, unless a
// period has passed since the last upkeep; the timer's pass at its period, PellixFlush's pass
// and a pass called directly do it.
#include <chrono>
#include <string>
#include <thread>

#include "library_fixture.h"
#include "maintenance/UpkeepSchedule.h"

namespace Pellix {
namespace {

constexpr int kPeriodSeconds = 60;
constexpr int64_t kStart = 1773483630;  // 2026-03-14 10:20:30

WallTime At(int64_t milliseconds) {
    return WallTime{kStart + milliseconds / 1000, static_cast<int>(milliseconds % 1000)};
}

TEST(UpkeepScheduleTest, AnEarlyPassDoesTheUpkeepOnlyOnceAPeriodHasPassed) {
    struct Case {
        const char* name;
        bool early;        // a storage asked for the second pass
        uint64_t fullFor;  // PellixFlush asked for this pass (0: none)
        int64_t afterMs;   // the second pass's moment after the first's
        int periodSeconds;
        bool upkeep;  // the second pass does the upkeep
    };
    const Case cases[] = {
        {"a pass nobody asked for early", false, 0, 10, kPeriodSeconds, true},
        {"an early pass soon after", true, 0, 10, kPeriodSeconds, false},
        {"an early pass a millisecond short of a period", true, 0, 59999, kPeriodSeconds, false},
        {"an early pass a period after", true, 0, 60000, kPeriodSeconds, true},
        {"an early pass long after", true, 0, 86400000, kPeriodSeconds, true},
        {"an early pass that PellixFlush asked for", true, 2, 10, kPeriodSeconds, true},
        {"an early pass before the one PellixFlush asked for", true, 3, 10, kPeriodSeconds, true},
        {"an early pass after the one PellixFlush asked for", true, 1, 10, kPeriodSeconds, false},
        {"an early pass with the clock set back", true, 0, -1, kPeriodSeconds, true},
        {"an early pass under a period of 0", true, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpkeepSchedule schedule;
        EXPECT_TRUE(schedule.BeginPass(1, At(1000), c.periodSeconds)) << "the first pass";
        if (c.early) schedule.EarlyPassAsked();
        if (c.fullFor != 0) schedule.FullPassAsked(c.fullFor);
        EXPECT_EQ(schedule.BeginPass(2, At(1000 + c.afterMs), c.periodSeconds), c.upkeep);
    }
}

TEST(UpkeepScheduleTest, TheFirstEarlyPassDoesTheUpkeepAndTheRequestIsTakenOnce) {
    UpkeepSchedule schedule;
    schedule.EarlyPassAsked();
    EXPECT_TRUE(schedule.BeginPass(1, At(0), kPeriodSeconds)) << "no upkeep before it";
    schedule.EarlyPassAsked();
    EXPECT_FALSE(schedule.BeginPass(2, At(10), kPeriodSeconds));
    EXPECT_TRUE(schedule.BeginPass(3, At(20), kPeriodSeconds)) << "asked for by nobody";
    schedule.EarlyPassAsked();
    EXPECT_FALSE(schedule.BeginPass(4, At(59999), kPeriodSeconds))
        << "a period after pass 3 is due";
    schedule.EarlyPassAsked();
    EXPECT_TRUE(schedule.BeginPass(5, At(60020), kPeriodSeconds));
}

class EarlyPassUpkeepTest : public LibraryTest {
  protected:
    // Binds "orders" with a threshold of 1,000 bytes, after a first line written by PellixFlush's
    // pass, which does the upkeep.
    CLogStorage* BindWithSmallThreshold(CPellix* handle) {
        handle->storage("orders", "t");
        CLogStorage* const storage = App().FindStorage("orders");
        if (storage == nullptr) return nullptr;
        (*handle)(CPellix::LvlInfo).Write("first");
        if (PellixFlush(60000) != 1) return nullptr;
        storage->TEST_SetWakeFlushBytes(1000);
        return storage;
    }
    // Writes 40 lines, about 2,000 bytes: past the threshold, so an early pass comes. Waits,
    // boundedly, until it wrote and the lines left are under the threshold (those queued after
    // the pass took its own wait for a later pass).
    static bool BurstPastTheThreshold(CPellix& handle, CLogStorage* storage,
                                      const std::string& dayFile, int burst) {
        const size_t before = LinesOf(dayFile).size();
        for (int k = 0; k < 40; ++k) handle(CPellix::LvlInfo).Write("burst %d record %d", burst, k);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (LinesOf(dayFile).size() <= before || storage->TEST_PendingBytes() >= 1000) {
            if (std::chrono::steady_clock::now() >= giveUp) return false;
            std::this_thread::yield();
        }
        return true;
    }
};

TEST_F(EarlyPassUpkeepTest, EarlyPassesWriteTheLinesAndLeaveTheCleanupToThePeriodsPass) {
    ASSERT_EQ(Init(0, false, true, /*keepDays=*/7, /*diskWatch=*/true), 1);  // an hour's period
    m_Space.SetFreeBytes(uint64_t{1} << 40);
    CPellix handle;
    CLogStorage* const storage = BindWithSmallThreshold(&handle);
    ASSERT_NE(storage, nullptr);
    // A file of the storage long before the window, which only a pass with the upkeep deletes.
    const std::string old = DayFile("orders", "20260301");
    WriteFile(old, "old\r\n");
    m_Times.SetCreationTime(old, 1772323200);  // 2026-03-01
    const int listingsBefore = m_Env.CallCount(FaultEnv::Op::ListDir);
    for (int burst = 0; burst < 5; ++burst) {
        ASSERT_TRUE(BurstPastTheThreshold(handle, storage, DayFile("orders"), burst)) << burst;
    }
    EXPECT_EQ(m_Env.CallCount(FaultEnv::Op::ListDir), listingsBefore)
        << "no early pass within the period lists the folder";
    EXPECT_TRUE(Exists(old));

    // The pass at the end of the period does the upkeep (a flush with lines cleans up).
    handle(CPellix::LvlInfo).Write("last");
    ASSERT_TRUE(m_Clock.AdvanceToNextDeadline());
    EXPECT_FALSE(Exists(old));
    EXPECT_GT(m_Env.CallCount(FaultEnv::Op::ListDir), listingsBefore);
    PellixFini();
    EXPECT_EQ(LinesOf(DayFile("orders")).size(), 1u + 5 * 40 + 1);
}

TEST_F(EarlyPassUpkeepTest, WhileSpaceIsShortABurstLowersTheWindowOnceAPeriodNotAtEveryEarlyPass) {
    ASSERT_EQ(Init(0, false, true, /*keepDays=*/7, /*diskWatch=*/true), 1);
    m_Space.SetFreeBytes(100 << 20);
    CPellix handle;
    CLogStorage* const storage = BindWithSmallThreshold(&handle);
    ASSERT_NE(storage, nullptr);
    ASSERT_EQ(App().CurKeepDays(), 6) << "PellixFlush's pass lowered it";
    for (int burst = 0; burst < 5; ++burst) {
        ASSERT_TRUE(BurstPastTheThreshold(handle, storage, DayFile("orders"), burst)) << burst;
    }
    EXPECT_EQ(App().CurKeepDays(), 6) << "early passes keep the window";
    ASSERT_TRUE(m_Clock.AdvanceToNextDeadline());
    EXPECT_EQ(App().CurKeepDays(), 5) << "the period's pass lowers it";
    PellixFini();
}

}  // namespace
}  // namespace Pellix
