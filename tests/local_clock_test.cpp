// LocalClock: the local time of records follows the clock exactly, whichever way it moves, while
// converting each second only once per thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/LocalClock.h"
#include "platform/testing/FaultEnv.h"
#include "platform/testing/ManualClockEnv.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

void ExpectLocal(const LocalTime& local, int day, int hour, int minute, int second,
                 int millisecond) {
    EXPECT_EQ(DayNumber(local), day);
    EXPECT_EQ(local.hour, hour);
    EXPECT_EQ(local.minute, minute);
    EXPECT_EQ(local.second, second);
    EXPECT_EQ(local.millisecond, millisecond);
}

TEST(DayNumber, IsYearMonthDay) {
    struct Case {
        int year, month, day, number;
    };
    const Case cases[] = {
        {2024, 1, 1, 20240101}, {1999, 12, 31, 19991231}, {2024, 2, 29, 20240229}};
    for (const Case& c : cases) {
        LocalTime local;
        local.year = c.year;
        local.month = c.month;
        local.day = c.day;
        EXPECT_EQ(DayNumber(local), c.number);
    }
}

TEST(NowLocal, CarriesTheMillisecondsOfTheClock) {
    ManualClockEnv clock;
    FaultEnv env(&clock);
    clock.SetLocalNow(2024, 6, 1, 12, 0, 5, 7);
    Status status = Status::Error(StatusCode::kIOError, 0, "unset");
    ExpectLocal(NowLocal(env, &status), 20240601, 12, 0, 5, 7);
    EXPECT_TRUE(status.ok());
    clock.Advance(990);
    ExpectLocal(NowLocal(env), 20240601, 12, 0, 5, 997);
}

TEST(NowLocal, ConvertsEachSecondOncePerThread) {
    ManualClockEnv clock;
    FaultEnv env(&clock);
    clock.SetLocalNow(2024, 6, 1, 12, 0, 0, 0);
    for (int i = 0; i < 10; ++i) {
        clock.Advance(10);
        NowLocal(env);
    }
    EXPECT_EQ(env.CallCount(Op::ToLocal), 1);
    clock.Advance(1000);
    NowLocal(env);
    EXPECT_EQ(env.CallCount(Op::ToLocal), 2);
}

TEST(NowLocal, FollowsTheClockAcrossMidnightAndJumps) {
    ManualClockEnv clock;
    FaultEnv env(&clock);
    clock.SetLocalNow(2024, 12, 31, 23, 59, 59, 500);
    ExpectLocal(NowLocal(env), 20241231, 23, 59, 59, 500);
    clock.Advance(600);
    ExpectLocal(NowLocal(env), 20250101, 0, 0, 0, 100);

    // Back by a day, forward by a year, back by one second: each is seen at once.
    clock.SetLocalNow(2024, 12, 31, 0, 0, 0, 0);
    ExpectLocal(NowLocal(env), 20241231, 0, 0, 0, 0);
    clock.SetLocalNow(2025, 12, 31, 0, 0, 0, 0);
    ExpectLocal(NowLocal(env), 20251231, 0, 0, 0, 0);
    clock.Advance(-1000);
    ExpectLocal(NowLocal(env), 20251230, 23, 59, 59, 0);
}

TEST(NowLocal, SeesAChangedOffsetInTheSameSecond) {
    ManualClockEnv clock;
    FaultEnv env(&clock);
    clock.SetLocalNow(2024, 3, 10, 23, 30, 0, 0);
    ExpectLocal(NowLocal(env), 20240310, 23, 30, 0, 0);
    clock.SetUtcOffset(3600);
    ExpectLocal(NowLocal(env), 20240311, 0, 30, 0, 0);
}

TEST(NowLocal, KeepsEnvsApartOnOneThread) {
    ManualClockEnv utc;
    ManualClockEnv east;
    east.SetUtcOffset(9 * 3600);
    utc.SetNow(WallTime{1704067200, 1});  // 2024-01-01 00:00:00 UTC
    east.SetNow(WallTime{1704067200, 2});
    for (int i = 0; i < 2; ++i) {
        ExpectLocal(NowLocal(utc), 20240101, 0, 0, 0, 1);
        ExpectLocal(NowLocal(east), 20240101, 9, 0, 0, 2);
    }
}

TEST(NowLocal, AFailedConversionGivesDayZeroAndRecovers) {
    ManualClockEnv clock;
    FaultEnv env(&clock);
    clock.SetLocalNow(2024, 6, 1, 12, 0, 0, 0);
    env.FailNth(Op::ToLocal, 1, StatusCode::kInvalid);
    Status status;
    const LocalTime failed = NowLocal(env, &status);
    EXPECT_EQ(status.code(), StatusCode::kInvalid);
    EXPECT_EQ(failed.year, 0);
    EXPECT_EQ(failed.month, 0);
    EXPECT_EQ(failed.day, 0);
    EXPECT_EQ(DayNumber(failed), 0);

    // The failure is not cached: the same second converts on the next call.
    ExpectLocal(NowLocal(env, &status), 20240601, 12, 0, 0, 0);
    EXPECT_TRUE(status.ok());
}

TEST(NowLocal, EachThreadKeepsItsOwnConversion) {
    ManualClockEnv clock;
    FaultEnv env(&clock);
    clock.SetLocalNow(2024, 6, 1, 12, 0, 0, 0);
    constexpr int kThreads = 4;
    std::vector<int> days(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) days[t] = DayNumber(NowLocal(env));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int day : days) EXPECT_EQ(day, 20240601);
    EXPECT_EQ(env.CallCount(Op::ToLocal), kThreads);
}

TEST(NowLocal, RealClockMatchesTheRealConversion) {
    Env* env = Env::Default();
    // Retried until a reading does not straddle a second.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int64_t before = env->Now().seconds;
        const LocalTime local = NowLocal(*env);
        if (env->Now().seconds != before) continue;
        LocalTime direct;
        ASSERT_TRUE(env->ToLocal(before, &direct).ok());
        EXPECT_EQ(DayNumber(local), DayNumber(direct));
        EXPECT_EQ(local.hour, direct.hour);
        EXPECT_EQ(local.minute, direct.minute);
        EXPECT_EQ(local.second, direct.second);
        return;
    }
    ADD_FAILURE() << "every reading straddled a second";
}

}  // namespace
}  // namespace Pellix
