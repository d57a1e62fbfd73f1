// The test doubles, each alone and stacked: the manual clock with its portable local time and
// its timed waits, the free-space answer, creation-time overrides, every kind of injected fault,
// and the crash mode.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/LocalClock.h"
#include "platform/testing/CrashEnv.h"
#include "platform/testing/CreationTimesEnv.h"
#include "platform/testing/FaultEnv.h"
#include "platform/testing/FreeSpaceEnv.h"
#include "platform/testing/ManualClockEnv.h"
#include "support/TempDir.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

// Seconds since 1970 UTC as printed by `date -u -d '<date>' +%s`.
struct CivilCase {
    int year, month, day, hour, minute, second;
    int64_t seconds;
};
// The rows sit where date arithmetic tends to slip: -1 is the last second of 1969 and needs
// division that rounds down, 2147483648 is one more than a signed 32-bit integer holds, and 2100
// and 1900 are no leap years, so their March 1 comes right after February 28.
const CivilCase kCivilCases[] = {
    {1970, 1, 1, 0, 0, 0, 0},
    {1969, 12, 31, 23, 59, 59, -1},
    {2000, 1, 1, 0, 0, 0, 946684800},
    {2000, 2, 29, 12, 34, 56, 951827696},
    {2024, 2, 29, 23, 59, 59, 1709251199},
    {2024, 12, 31, 23, 59, 59, 1735689599},
    {2038, 1, 19, 3, 14, 8, 2147483648},
    {2100, 3, 1, 0, 0, 0, 4107542400},
    {1900, 3, 1, 0, 0, 0, -2203891200},
    {1600, 1, 1, 0, 0, 0, -11676096000},
};

// Each row is checked in both directions, so an error in one conversion cannot be hidden by the
// same error in the other.
TEST(ManualClock, LocalTimeIsPlainUtcArithmetic) {
    ManualClockEnv env;
    // The moment the clock shows plays no part in the conversions below; it is pinned so that the
    // test does not start from the real time.
    env.SetNow(WallTime{0, 0});
    for (const CivilCase& c : kCivilCases) {
        SCOPED_TRACE(c.seconds);
        LocalTime local;
        ASSERT_TRUE(env.ToLocal(c.seconds, &local).ok());
        EXPECT_EQ(local.year, c.year);
        EXPECT_EQ(local.month, c.month);
        EXPECT_EQ(local.day, c.day);
        EXPECT_EQ(local.hour, c.hour);
        EXPECT_EQ(local.minute, c.minute);
        EXPECT_EQ(local.second, c.second);
        // The clock knows one fixed offset and no daylight saving, so the flag is 0 for every
        // date.
        EXPECT_EQ(local.isDst, 0);

        int64_t seconds = 0;
        ASSERT_TRUE(env.FromLocal(MakeLocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second),
                                  &seconds)
                        .ok());
        EXPECT_EQ(seconds, c.seconds);
    }
}

TEST(ManualClock, FromLocalNormalisesFieldsLikeMktime) {
    ManualClockEnv env;
    env.SetNow(WallTime{0, 0});
    // `given` has a field out of its range and `same` is the ordinary spelling of that moment;
    // both must convert to the same second.
    struct Case {
        LocalTime given;
        LocalTime same;
    };
    // Out-of-range fields carry into the next larger one. Day 0 is the last day of the month
    // before, so March 0 is February 29 in 2024 but February 28 in 2023; January -29 counts back
    // from December 31 (day 0) to December 2. Second -1 borrows through minute, hour, day, month
    // and year.
    const Case cases[] = {
        {MakeLocalTime(2024, 13, 1, 0, 0, 0), MakeLocalTime(2025, 1, 1, 0, 0, 0)},
        {MakeLocalTime(2024, 0, 15, 0, 0, 0), MakeLocalTime(2023, 12, 15, 0, 0, 0)},
        {MakeLocalTime(2024, 3, 0, 0, 0, 0), MakeLocalTime(2024, 2, 29, 0, 0, 0)},
        {MakeLocalTime(2023, 3, 0, 0, 0, 0), MakeLocalTime(2023, 2, 28, 0, 0, 0)},
        {MakeLocalTime(2024, 1, 32, 0, 0, 0), MakeLocalTime(2024, 2, 1, 0, 0, 0)},
        {MakeLocalTime(2024, 1, 1, 0, 0, -1), MakeLocalTime(2023, 12, 31, 23, 59, 59)},
        {MakeLocalTime(2024, 1, 1, 24, 0, 0), MakeLocalTime(2024, 1, 2, 0, 0, 0)},
        {MakeLocalTime(2024, 1, -29, 0, 0, 0), MakeLocalTime(2023, 12, 2, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        int64_t given = 0;
        int64_t same = 0;
        // Only equality is tested here; that the ordinary dates give the right seconds is the
        // matter of the test above.
        ASSERT_TRUE(env.FromLocal(c.given, &given).ok());
        ASSERT_TRUE(env.FromLocal(c.same, &same).ok());
        EXPECT_EQ(given, same) << c.given.year << "-" << c.given.month << "-" << c.given.day << " "
                               << c.given.hour << ":" << c.given.second;
    }
}

TEST(ManualClock, UtcOffsetShiftsLocalTimeButNotTheMoment) {
    ManualClockEnv env;
    // The offset has to be set before SetLocalNow, which reads its fields at the offset in force.
    // In the other order 00:30 would be taken as UTC, and the moment would be 1704069000, an hour
    // later.
    env.SetUtcOffset(3600);
    env.SetLocalNow(2024, 1, 1, 0, 30, 0, 250);
    // 2024-01-01 00:30 at UTC+1 is 2023-12-31 23:30 UTC.
    EXPECT_EQ(env.Now().seconds, 1704065400);
    EXPECT_EQ(env.Now().millisecond, 250);

    // A new offset changes only how the moment is shown: 23:30 UTC becomes 18:30 at UTC-5, still
    // on December 31.
    env.SetUtcOffset(-5 * 3600);
    EXPECT_EQ(env.Now().seconds, 1704065400);
    LocalTime local;
    ASSERT_TRUE(env.ToLocal(env.Now().seconds, &local).ok());
    // DayNumber writes the date as one decimal number, year, month, day.
    EXPECT_EQ(DayNumber(local), 20231231);
    EXPECT_EQ(local.hour, 18);
    EXPECT_EQ(local.minute, 30);
}

TEST(ManualClock, AdvanceCarriesMillisecondsBothWays) {
    ManualClockEnv env;
    env.SetNow(WallTime{1000, 900});
    struct Step {
        int64_t by;
        int64_t seconds;
        int millisecond;
    };
    // The steps add up, each starting where the one before ended. From 1000.900 s, 100 ms carry to
    // 1001.000, -1 ms borrows to 1000.999, and 2500 ms give 1003.499; the last step is a whole
    // day, 999 + 86400 = 87399. The millisecond must stay within 0 to 999 even when going back.
    const Step steps[] = {{100, 1001, 0},  {-1, 1000, 999}, {2500, 1003, 499},   {-3499, 1000, 0},
                          {-1000, 999, 0}, {0, 999, 0},     {86400000, 87399, 0}};
    for (const Step& step : steps) {
        env.Advance(step.by);
        EXPECT_EQ(env.Now().seconds, step.seconds) << "after " << step.by;
        EXPECT_EQ(env.Now().millisecond, step.millisecond) << "after " << step.by;
    }
}

TEST(ManualClock, StartsAtTheWrappedClockAndStaysThere) {
    // The real clock is read before and after the double is made, so the start must lie between
    // the two readings.
    const int64_t before = Env::Default()->Now().seconds;
    ManualClockEnv env;
    const WallTime start = env.Now();
    EXPECT_GE(start.seconds, before);
    EXPECT_LE(start.seconds, Env::Default()->Now().seconds);
    // An exact difference of 60 s with the same millisecond shows that the clock stands still by
    // itself; one that ran on with real time could show a later millisecond.
    env.Advance(60000);
    EXPECT_EQ(env.Now().seconds, start.seconds + 60);
    EXPECT_EQ(env.Now().millisecond, start.millisecond);
}

TEST(ManualClock, RulesChangeWithTheOffsetAndDifferBetweenClocks) {
    ManualClockEnv first;
    ManualClockEnv second;
    const uint64_t rules = first.LocalTimeRules();
    // Two clocks with the same offset still get different values, so a conversion remembered under
    // one clock's rules is never taken for the other's.
    EXPECT_NE(rules, second.LocalTimeRules());
    EXPECT_NE(rules, Env::Default()->LocalTimeRules());
    // Neither passing time nor a new wall time touches the offset, so what was converted before
    // still holds and the value must stay.
    first.Advance(86400000);
    first.SetLocalNow(2024, 1, 1, 0, 0, 0);
    EXPECT_EQ(first.LocalTimeRules(), rules) << "moving the clock keeps the rules";
    first.SetUtcOffset(3600);
    EXPECT_NE(first.LocalTimeRules(), rules);
}

TEST(ManualClock, LocalTimeOfAClockMadeWhereAnotherLayIsItsOwn) {
    // One thread converts through a clock, which goes; the next one, at UTC+9, may take its
    // place in memory, at the same moment.
    for (int i = 0; i < 2; ++i) {
        // Both clocks live on the heap, which makes it likely that the second gets the address of
        // the first.
        auto utc = std::make_unique<ManualClockEnv>();
        utc->SetNow(WallTime{1704067200, 0});  // 2024-01-01 00:00:00 UTC
        EXPECT_EQ(NowLocal(*utc).hour, 0);
        // The first clock must be gone before the second is made, or its address could not be used
        // again.
        utc.reset();
        auto east = std::make_unique<ManualClockEnv>();
        east->SetUtcOffset(9 * 3600);
        east->SetNow(WallTime{1704067200, 0});
        // A result remembered by the clock's address and moment alone would still say 0 here.
        EXPECT_EQ(NowLocal(*east).hour, 9);
    }
}

TEST(ManualClock, TimedWaitsEndWhenTimePassesNotWhenTheClockIsSet) {
    ManualClockEnv clock;
    const std::unique_ptr<TimedEvent> event = clock.NewTimedEvent();
    // A wait of zero only looks at the flag and returns at once, without the clock having to move.
    EXPECT_FALSE(event->Wait(0));
    // -1 stands for a wait that has not returned, 0 for one that ran out, 1 for one ended by Set.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result.store(event->Wait(60000) ? 1 : 0); });
    // The waiter must be inside its wait before the clock moves. Time that passed earlier would
    // not count towards its deadline, and the last Advance would then leave it waiting and the
    // join hanging.
    ASSERT_TRUE(clock.AwaitTimedWait());

    // Setting the wall clock a day ahead is no time passing; 59.999 s are not a minute.
    clock.SetLocalNow(2030, 1, 1, 0, 0, 0);
    // The wait is now 1 ms short of its end. Going back 5000 ms does not give time back to it: the
    // single millisecond below still completes the 60000.
    clock.Advance(59999);
    clock.Advance(-5000);
    // This pause in real time gives a waiter that was woken too early the chance to store its
    // result; without it the check could pass merely because the thread had not run yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), -1);
    clock.Advance(1);
    // The join makes sure the result is stored before it is read.
    waiter.join();
    EXPECT_EQ(result.load(), 0) << "the deadline came, the event was not set";
}

TEST(ManualClock, ASetEventEndsAWaitAndIsClearedByIt) {
    ManualClockEnv clock;
    const std::unique_ptr<TimedEvent> event = clock.NewTimedEvent();
    // Set before anyone waits is not lost: the flag stays up until a wait takes it.
    event->Set();
    event->Set();
    EXPECT_TRUE(event->Wait(1000));
    EXPECT_FALSE(event->Wait(0)) << "one wait clears the flag, however often it was set";

    // The thread may set the event before or after the wait begins, and both must end it. Nothing
    // advances the clock here, so the hour never runs out, and a lost Set would show as a hang.
    std::thread setter([&] { event->Set(); });
    EXPECT_TRUE(event->Wait(3600 * 1000));
    setter.join();
}

TEST(ManualClock, AdvanceToNextDeadlineStepsAWaitingThreadPassByPass) {
    ManualClockEnv clock;
    clock.SetNow(WallTime{1000, 0});
    const std::unique_ptr<TimedEvent> event = clock.NewTimedEvent();
    std::atomic<int> passes{0};
    std::atomic<bool> stop{false};
    // A plain vector is enough: the timer thread alone writes it, and the test reads it only after
    // the join.
    std::vector<int64_t> passTimes;
    std::thread timer([&] {
        // Wait returns false when its 250 ms are over, which counts as one pass, and true once the
        // event is set, which ends the loop.
        while (!event->Wait(250)) {
            // The two readings of the clock belong together because the test's thread stays inside
            // AdvanceToNextDeadline until this pass is done, so nothing moves the clock between
            // them.
            passTimes.push_back(clock.Now().seconds * 1000 + clock.Now().millisecond);
            passes.fetch_add(1);
            if (stop.load()) return;
        }
    });
    // Each round moves the clock to the deadline the thread is waiting for and needs no sleep. The
    // count is compared exactly, so a step that returned before the pass had ended would show.
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(clock.AdvanceToNextDeadline()) << i;
        EXPECT_EQ(passes.load(), i) << "the step returns once the pass is done";
    }
    // The thread is in its ninth wait by now; setting the event makes that wait return true, so no
    // ninth pass is recorded.
    event->Set();
    timer.join();
    ASSERT_EQ(passTimes.size(), 8u);
    for (size_t i = 0; i < passTimes.size(); ++i) {
        // The clock started at 1000 s, which is 1000000 ms, so the passes fall at 1000250, 1000500
        // and so on up to 1002000, with no drift between them.
        EXPECT_EQ(passTimes[i], 1000000 + 250 * static_cast<int64_t>(i + 1)) << i;
    }
    EXPECT_FALSE(clock.AdvanceToNextDeadline()) << "no thread waits any more";
}

TEST(StackedDoubles, EachKeepsItsOwnPartWhateverItsPlaceInTheStack) {
    TempDir dir;
    WriteFile(dir.Join("a.log"), "x");
    // Each double takes a pointer to the one below it and does not own it. Declared from the
    // bottom up, they are destroyed from the top down, so none outlives what it points to.
    ManualClockEnv clock;
    CreationTimesEnv times(&clock);
    FreeSpaceEnv space(&times);
    FaultEnv faults(&space);
    clock.SetLocalNow(2024, 6, 1, 12, 0, 0);
    times.SetCreationTime("a.log", 77);
    space.SetFreeBytes(5);

    // All calls from here on go in at the top, so each answer has to come through the layers that
    // do not deal with it.
    LocalTime local;
    ASSERT_TRUE(faults.ToLocal(faults.Now().seconds, &local).ok());
    EXPECT_EQ(DayNumber(local), 20240601);
    uint64_t bytes = 0;
    ASSERT_TRUE(faults.FreeBytes(dir.path(), &bytes).ok());
    EXPECT_EQ(bytes, 5u);
    std::vector<DirEntry> entries;
    ASSERT_TRUE(faults.ListDir(dir.path(), &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].creationTime, 77);
    // The rules must be those of the clock at the bottom, since it is the clock that decides the
    // local time.
    EXPECT_EQ(faults.LocalTimeRules(), clock.LocalTimeRules());

    // A fault on top comes before the doubles below it.
    faults.FailNth(Op::FreeBytes, 1, StatusCode::kNotFound);
    EXPECT_EQ(faults.FreeBytes(dir.path(), &bytes).code(), StatusCode::kNotFound);
    // The count covers the good call and the one that failed on purpose. FailNth counts from the
    // moment it is armed, so its 1 meant the second call overall.
    EXPECT_EQ(faults.CallCount(Op::FreeBytes), 2);
}

TEST(FreeSpaceDouble, FixedFailingAndRealAnswers) {
    TempDir dir;
    FreeSpaceEnv env;
    uint64_t bytes = 0;
    env.SetFreeBytes(42);
    ASSERT_TRUE(env.FreeBytes(dir.path(), &bytes).ok());
    EXPECT_EQ(bytes, 42u);

    // The latest setting replaces the one before: the fixed 42 no longer counts.
    env.SetFreeBytesFails(StatusCode::kNotFound);
    EXPECT_EQ(env.FreeBytes(dir.path(), &bytes).code(), StatusCode::kNotFound);

    env.UseRealFreeBytes();
    // Cleared so that the 42 from above cannot pass for a real answer.
    bytes = 0;
    ASSERT_TRUE(env.FreeBytes(dir.path(), &bytes).ok());
    EXPECT_GT(bytes, 0u);
}

TEST(CreationTimesDouble, ListDirReportsTheOverride) {
    TempDir dir;
    CreationTimesEnv env;
    WriteFile(dir.Join("by-path.log"), "x");
    WriteFile(dir.Join("by-name.log"), "x");
    WriteFile(dir.Join("both.log"), "x");
    WriteFile(dir.Join("untouched.log"), "x");
    // An override is keyed either by full path or by bare file name. both.log has one of each, and
    // the full path's 4000 is expected to win over the name's 3000.
    env.SetCreationTime(dir.Join("by-path.log"), 1000);
    env.SetCreationTime("by-name.log", 2000);
    env.SetCreationTime("both.log", 3000);
    env.SetCreationTime(dir.Join("both.log"), 4000);
    // This path ends in the same file name but lies in another directory, so it must not touch the
    // file here: a full path has to match as a whole.
    env.SetCreationTime(dir.Join("elsewhere") + env.PathSeparator() + "untouched.log", 5000);

    // The unwrapped listing supplies the expected time for the file that has no override of its
    // own.
    std::vector<DirEntry> real;
    ASSERT_TRUE(Env::Default()->ListDir(dir.path(), &real).ok());
    std::vector<DirEntry> entries;
    ASSERT_TRUE(env.ListDir(dir.path(), &entries).ok());
    ASSERT_EQ(entries.size(), 4u);
    for (const DirEntry& entry : entries) {
        int64_t expected = 0;
        if (entry.name == "by-path.log") expected = 1000;
        if (entry.name == "by-name.log") expected = 2000;
        if (entry.name == "both.log") expected = 4000;
        if (entry.name == "untouched.log") {
            for (const DirEntry& r : real) {
                if (r.name == entry.name) expected = r.creationTime;
            }
            EXPECT_NE(expected, 5000);
        }
        EXPECT_EQ(entry.creationTime, expected) << entry.name;
    }

    env.ClearCreationTimes();
    ASSERT_TRUE(env.ListDir(dir.path(), &entries).ok());
    // Real creation times are far greater than the small numbers used as overrides. The vector
    // still held the first listing, so ListDir must also replace its content: a leftover 1000
    // would fail here.
    for (const DirEntry& entry : entries) EXPECT_GT(entry.creationTime, 5000) << entry.name;
}

// Performs one call of each operation; the fixture keeps one open file for the file-level
// operations, opened before any fault is armed.
class FaultDoubleTest : public ::testing::TestWithParam<Op> {
  protected:
    void SetUp() override {
        // This open counts as a call of OpenLineFile, which is why the tests compare call counts
        // with a starting value rather than with zero.
        ASSERT_TRUE(m_env.OpenLineFile(m_dir.Join("held.log"), &m_pFile).ok());
    }

    Status Run(Op op) {
        // A fresh number for each run keeps the names apart, so a run never meets a file or
        // directory left by an earlier one.
        const std::string n = std::to_string(++m_nRuns);
        std::unique_ptr<WritableFile> file;
        std::unique_ptr<ReadableFile> readable;
        uint64_t value = 0;
        switch (op) {
            case Op::OpenLineFile:
                return m_env.OpenLineFile(m_dir.Join("open" + n), &file);
            case Op::CreateOrTruncate:
                return m_env.CreateOrTruncate(m_dir.Join("create" + n), &file);
            case Op::OpenReadable:
                // Input files are written by the helper and not through m_env, so preparing them
                // neither uses up an armed fault nor adds to a count.
                WriteFile(m_dir.Join("read" + n), "x");
                return m_env.OpenReadable(m_dir.Join("read" + n), &readable);
            case Op::Append:
                return m_pFile->Append("x", 1);
            case Op::Length:
                return m_pFile->Length(&value);
            case Op::Truncate:
                return m_pFile->Truncate(0);
            case Op::Sync:
                return m_pFile->Sync();
            // Closing the fixture's own file would spoil later runs, so a file is opened just for
            // this. The open is an operation of its own and leaves a fault armed for Close in
            // place.
            case Op::Close: {
                Status opened = m_env.OpenLineFile(m_dir.Join("close" + n), &file);
                if (!opened.ok()) return opened;
                return file->Close();
            }
            case Op::Rename:
                WriteFile(m_dir.Join("from" + n), "x");
                return m_env.RenameFile(m_dir.Join("from" + n), m_dir.Join("to" + n));
            case Op::RemoveFile:
                WriteFile(m_dir.Join("remove" + n), "x");
                return m_env.RemoveFile(m_dir.Join("remove" + n));
            case Op::CreateDir:
                return m_env.CreateDir(m_dir.Join("dir" + n));
            // The directory is made through m_env, but as CreateDir, so the fault armed for
            // RemoveDir still meets the call it is meant for.
            case Op::RemoveDir: {
                Status made = m_env.CreateDir(m_dir.Join("rmdir" + n));
                if (!made.ok()) return made;
                return m_env.RemoveDir(m_dir.Join("rmdir" + n));
            }
            case Op::ListDir: {
                std::vector<DirEntry> entries;
                return m_env.ListDir(m_dir.path(), &entries);
            }
            case Op::FreeBytes:
                return m_env.FreeBytes(m_dir.path(), &value);
            case Op::ToLocal: {
                LocalTime local;
                return m_env.ToLocal(1000000000, &local);
            }
            case Op::FromLocal: {
                int64_t seconds = 0;
                return m_env.FromLocal(MakeLocalTime(2024, 6, 1, 12, 0, 0), &seconds);
            }
            case Op::ReadAt: {
                WriteFile(m_dir.Join("readat" + n), "xy");
                Status opened = m_env.OpenReadable(m_dir.Join("readat" + n), &readable);
                if (!opened.ok()) return opened;
                std::string bytes;
                // Besides the read itself, the byte counter is checked: two bytes read must raise
                // it by exactly 2. It is compared with a reading taken just before because earlier
                // runs have added to it.
                const uint64_t before = m_env.BytesRead();
                Status read = readable->ReadAt(0, 2, &bytes);
                if (read.ok() && m_env.BytesRead() != before + 2) {
                    return Status::Error(StatusCode::kIOError, 0, "bytes read not counted");
                }
                return read;
            }
            case Op::CreateMapped: {
                std::unique_ptr<MappedFile> mapped;
                char* region = nullptr;
                return m_env.CreateMappedFile(m_dir.Join("mapped" + n), Env::kMapGranule, &mapped,
                                              &region);
            }
            case Op::OpenMapped: {
                WriteFile(m_dir.Join("opened" + n), "x");
                std::unique_ptr<MappedFile> mapped;
                char* region = nullptr;
                return m_env.OpenMappedFile(m_dir.Join("opened" + n), &mapped, &region);
            }
            // Growing needs a mapped file first; creating it counts as CreateMapped, so only the
            // Grow call below counts for this operation.
            case Op::GrowMapped: {
                std::unique_ptr<MappedFile> mapped;
                char* region = nullptr;
                Status made = m_env.CreateMappedFile(m_dir.Join("grown" + n), Env::kMapGranule,
                                                     &mapped, &region);
                if (!made.ok()) return made;
                return mapped->Grow(Env::kMapGranule, &region);
            }
        }
        // Reached only by a value that has no case above; a new operation needs its own case here
        // and an entry in the list of the suite.
        return Status::Error(StatusCode::kInvalid, 0, "unknown op");
    }

    // Members are destroyed in reverse order, so the held file goes first, then the Env, and the
    // directory last.
    TempDir m_dir;
    FaultEnv m_env;
    std::unique_ptr<WritableFile> m_pFile;
    int m_nRuns = 0;
};

TEST_P(FaultDoubleTest, FailsTheNthCallOnce) {
    const Op op = GetParam();
    // A run without any fault first shows that the operation works, and that calls made before
    // arming do not count towards the N of FailNth.
    ASSERT_TRUE(Run(op).ok());
    const int before = m_env.CallCount(op);
    // The 2 means the second call from now: the next run passes, the one after it fails, and then
    // the fault is spent.
    m_env.FailNth(op, 2, StatusCode::kNoSpace);

    EXPECT_TRUE(Run(op).ok());
    const Status failed = Run(op);
    EXPECT_EQ(failed.code(), StatusCode::kNoSpace);
    // An injected failure carries no system error number, because no system call failed.
    EXPECT_EQ(failed.systemError(), 0);
    EXPECT_TRUE(Run(op).ok());
    EXPECT_TRUE(Run(op).ok());
    // The failed call is counted like the others: four runs since `before`, one call of the
    // operation in each.
    EXPECT_EQ(m_env.CallCount(op), before + 4);
}

TEST_P(FaultDoubleTest, StickyFaultFailsEveryLaterCallUntilCleared) {
    const Op op = GetParam();
    // With N = 1 and sticky, the very next call fails and so does each one after it, until the
    // faults are cleared.
    m_env.FailNth(op, 1, StatusCode::kIOError, /*sticky=*/true);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Run(op).code(), StatusCode::kIOError) << i;
    m_env.ClearFaults();
    EXPECT_TRUE(Run(op).ok());
}

TEST_P(FaultDoubleTest, FaultsStayWithTheirOperation) {
    const Op op = GetParam();
    // The fault must sit on an operation other than the one tested, so ListDir gives way to
    // FreeBytes when it is itself the parameter. No other case in Run calls ListDir along the way.
    const Op other = op == Op::ListDir ? Op::FreeBytes : Op::ListDir;
    m_env.FailNth(other, 1, StatusCode::kIOError, /*sticky=*/true);
    EXPECT_TRUE(Run(op).ok());
}

INSTANTIATE_TEST_SUITE_P(EveryOp, FaultDoubleTest,
                         ::testing::Values(Op::OpenLineFile, Op::CreateOrTruncate, Op::OpenReadable,
                                           Op::Append, Op::Length, Op::Truncate, Op::Sync,
                                           Op::Close, Op::Rename, Op::RemoveFile, Op::CreateDir,
                                           Op::RemoveDir, Op::ListDir, Op::FreeBytes, Op::ToLocal,
                                           Op::FromLocal, Op::ReadAt, Op::CreateMapped,
                                           Op::OpenMapped, Op::GrowMapped),
                         [](const ::testing::TestParamInfo<Op>& info) {
                             // The names become part of the test names, so they must be unique and
                             // made of letters, digits and underscores, as googletest demands.
                             return std::string(FaultEnv::OpName(info.param));
                         });

TEST(FaultDoubleEffects, AFailedCallChangesNothing) {
    TempDir dir;
    FaultEnv env;
    std::unique_ptr<WritableFile> file;

    // Each fault below is armed just before the call it should hit and is used up by it, so none
    // reaches the next step.
    env.FailNth(Op::OpenLineFile, 1, StatusCode::kIOError);
    EXPECT_FALSE(env.OpenLineFile(dir.Join("never.log"), &file).ok());
    EXPECT_EQ(file, nullptr);
    EXPECT_FALSE(Exists(dir.Join("never.log")));

    WriteFile(dir.Join("kept.dat"), "kept");
    env.FailNth(Op::CreateOrTruncate, 1, StatusCode::kIOError);
    EXPECT_FALSE(env.CreateOrTruncate(dir.Join("kept.dat"), &file).ok());
    // The real call would have emptied the file, so the old content proves that the fault struck
    // before the file system was touched.
    EXPECT_EQ(ReadFile(dir.Join("kept.dat")), "kept");

    env.FailNth(Op::Rename, 1, StatusCode::kIOError);
    EXPECT_FALSE(env.RenameFile(dir.Join("kept.dat"), dir.Join("moved.dat")).ok());
    EXPECT_TRUE(Exists(dir.Join("kept.dat")));
    EXPECT_FALSE(Exists(dir.Join("moved.dat")));

    env.FailNth(Op::RemoveFile, 1, StatusCode::kIOError);
    EXPECT_FALSE(env.RemoveFile(dir.Join("kept.dat")).ok());
    EXPECT_TRUE(Exists(dir.Join("kept.dat")));

    env.FailNth(Op::CreateDir, 1, StatusCode::kIOError);
    EXPECT_FALSE(env.CreateDir(dir.Join("sub")).ok());
    EXPECT_FALSE(Exists(dir.Join("sub")));

    ASSERT_TRUE(env.OpenLineFile(dir.Join("line.log"), &file).ok());
    ASSERT_TRUE(file->Append("abc", 3).ok());
    // Armed only after the first append, so "abc" is in the file and the failed "def" must not
    // leave even a part of itself.
    env.FailNth(Op::Append, 1, StatusCode::kNoSpace);
    EXPECT_FALSE(file->Append("def", 3).ok());
    env.FailNth(Op::Truncate, 1, StatusCode::kIOError);
    EXPECT_FALSE(file->Truncate(0).ok());
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(ReadFile(dir.Join("line.log")), "abc");
}

TEST(FaultDoubleEffects, AFailedCloseStillReleasesTheFile) {
    TempDir dir;
    FaultEnv env;
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(env.OpenLineFile(dir.Join("line.log"), &file).ok());
    ASSERT_TRUE(file->Append("abc", 3).ok());
    env.FailNth(Op::Close, 1, StatusCode::kIOError);
    // The caller sees an error, yet the file is closed all the same: the append below must fail,
    // and the path can be opened again.
    EXPECT_FALSE(file->Close().ok());
    EXPECT_FALSE(file->Append("def", 3).ok());

    std::unique_ptr<WritableFile> again;
    EXPECT_TRUE(env.OpenLineFile(dir.Join("line.log"), &again).ok());
    // The second handle has to go before the file is read, since a held file cannot be read on
    // every platform.
    again.reset();
    EXPECT_EQ(ReadFile(dir.Join("line.log")), "abc");
}

TEST(FaultDoubleEffects, PartialAppendWritesAPrefixThatCanBeCutBack) {
    TempDir dir;
    FaultEnv env;
    struct Case {
        size_t prefix;
        const char* left;
    };
    // The prefix is how much of the failing append still reaches the file. 100 is more than the
    // six bytes given, so all six are written and the call reports failure nevertheless.
    const Case cases[] = {{0, ""}, {3, "abc"}, {6, "abcdef"}, {100, "abcdef"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        const std::string path = dir.Join("partial" + std::to_string(c.prefix) + ".log");
        std::unique_ptr<WritableFile> file;
        ASSERT_TRUE(env.OpenLineFile(path, &file).ok());
        ASSERT_TRUE(file->Append("0123", 4).ok());
        env.FailNthAppendAfter(1, c.prefix);
        EXPECT_EQ(file->Append("abcdef", 6).code(), StatusCode::kNoSpace);

        uint64_t length = 0;
        ASSERT_TRUE(file->Length(&length).ok());
        // The four bytes from before plus the prefix: with a prefix of 3 the length is 4 + 3 = 7.
        EXPECT_EQ(length, 4 + std::string(c.left).size());
        // Held files cannot be read on Windows: look, then open again to cut back.
        ASSERT_TRUE(file->Close().ok());
        EXPECT_EQ(ReadFile(path), std::string("0123") + c.left);

        ASSERT_TRUE(env.OpenLineFile(path, &file).ok());
        // Cutting back to 4 removes the partial piece, and the next append must go on from the new
        // end. Writing at the old end would leave a gap before "xy".
        ASSERT_TRUE(file->Truncate(4).ok());
        ASSERT_TRUE(file->Append("xy", 2).ok());
        ASSERT_TRUE(file->Close().ok());
        EXPECT_EQ(ReadFile(path), "0123xy");
    }
}

TEST(FaultDoubleEffects, ReadableFilesCountLength) {
    TempDir dir;
    FaultEnv env;
    WriteFile(dir.Join("r.txt"), "abc");
    std::unique_ptr<ReadableFile> file;
    ASSERT_TRUE(env.OpenReadable(dir.Join("r.txt"), &file).ok());
    // Length is one operation for writable and readable files alike, so this fault hits the
    // reader.
    env.FailNth(Op::Length, 1, StatusCode::kIOError);
    uint64_t length = 0;
    EXPECT_FALSE(file->Length(&length).ok());
    ASSERT_TRUE(file->Length(&length).ok());
    EXPECT_EQ(length, 3u);
    std::string out;
    // Five bytes are asked for at offset 1 of a three-byte file. A read that meets the end is no
    // error; it returns the two bytes that are there.
    ASSERT_TRUE(file->ReadAt(1, 5, &out).ok());
    EXPECT_EQ(out, "bc");
}

TEST(FaultDoubleEffects, FilesOutliveTheirEnv) {
    TempDir dir;
    std::unique_ptr<WritableFile> file;
    {
        // The Env ends with this block while the file lives on, so whatever the file needs for its
        // later calls must not die with the Env.
        FaultEnv env;
        ASSERT_TRUE(env.OpenLineFile(dir.Join("late.log"), &file).ok());
    }
    EXPECT_TRUE(file->Append("late", 4).ok());
    EXPECT_TRUE(file->Close().ok());
    EXPECT_EQ(ReadFile(dir.Join("late.log")), "late");
}

// Writes through `env`: appends each piece, syncing after the ones marked with a trailing '|'.
void WritePieces(CrashEnv& env, const std::string& path, const std::vector<std::string>& pieces) {
    std::unique_ptr<WritableFile> file;
    // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on
    // with the failure recorded.
    ASSERT_TRUE(env.OpenLineFile(path, &file).ok());
    // Taken by copy because the marker is cut off below, while the caller's list stays as it is.
    for (std::string piece : pieces) {
        // The check for an empty piece comes first, since back() on an empty string is undefined.
        const bool sync = !piece.empty() && piece.back() == '|';
        if (sync) piece.pop_back();
        ASSERT_TRUE(file->Append(piece.data(), piece.size()).ok());
        if (sync) {
            ASSERT_TRUE(file->Sync().ok());
        }
    }
    // The file must be closed before the caller drops the unsynced data, which is refused while a
    // file is open.
    ASSERT_TRUE(file->Close().ok());
}

TEST(CrashDouble, KeepsOnlyWhatWasSynced) {
    struct Case {
        const char* name;
        const char* before;  // the file's content before the Env opened it; null: no file
        std::vector<std::string> pieces;
        const char* after;
    };
    // What was in the file before the Env opened it counts as synced, so "old\n" stays even
    // without a Sync. A new file that was never synced ends up empty but still exists.
    const Case cases[] = {
        {"nothing synced", nullptr, {"a\n", "b\n"}, ""},
        {"synced then more", nullptr, {"a\n|", "b\n"}, "a\n"},
        {"all synced", nullptr, {"a\n", "b\n|"}, "a\nb\n"},
        {"older content survives", "old\n", {"a\n"}, "old\n"},
        {"older content and a sync", "old\n", {"a\n|", "b"}, "old\na\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CrashEnv env;
        const std::string path = dir.Join("day.log");
        if (c.before != nullptr) WriteFile(path, c.before);
        WritePieces(env, path, c.pieces);
        ASSERT_TRUE(env.DropUnsyncedData().ok());
        EXPECT_EQ(ReadFile(path), c.after);
    }
}

TEST(CrashDouble, FollowsTruncationRenamesAndRemovals) {
    TempDir dir;
    CrashEnv env;
    const std::string day = dir.Join("day.log");
    const std::string rolled = dir.Join("day-1.log");
    const std::string gone = dir.Join("gone.log");

    // All six bytes are synced here, so "abcdef" would survive a crash at this point.
    WritePieces(env, day, {"abcdef|"});
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(env.OpenLineFile(day, &file).ok());
    // Cutting to 2 must also lower the synced length from 6 to 2. If it stayed at 6, the unsynced
    // "XY" in the four-byte file "abXY" would wrongly survive.
    ASSERT_TRUE(file->Truncate(2).ok());
    ASSERT_TRUE(file->Append("XY", 2).ok());
    ASSERT_TRUE(file->Close().ok());
    // What is known of the synced length has to move to the new name, where "ab" is expected
    // below.
    ASSERT_TRUE(env.RenameFile(day, rolled).ok());

    WritePieces(env, gone, {"x"});
    // A removed file must be forgotten, so that dropping the data neither fails on it nor brings
    // it back.
    ASSERT_TRUE(env.RemoveFile(gone).ok());

    // The old name is used again for a new file, which starts with nothing synced and must not
    // inherit the 2 bytes of the one renamed away.
    ASSERT_TRUE(env.CreateOrTruncate(day, &file).ok());
    ASSERT_TRUE(file->Append("fresh", 5).ok());
    ASSERT_TRUE(file->Close().ok());

    ASSERT_TRUE(env.DropUnsyncedData().ok());
    EXPECT_EQ(ReadFile(rolled), "ab");
    EXPECT_EQ(ReadFile(day), "");
    EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"day-1.log", "day.log"}));
}

TEST(CrashDouble, AFileStillOpenIsReported) {
    TempDir dir;
    CrashEnv env;
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(env.OpenLineFile(dir.Join("open.log"), &file).ok());
    ASSERT_TRUE(file->Append("x", 1).ok());
    // The content cannot be cut back under an open handle, so the caller gets kLocked and has to
    // close its files first.
    EXPECT_EQ(env.DropUnsyncedData().code(), StatusCode::kLocked);
}

TEST(FaultDoubleThreads, CountsAndFaultsAreExactUnderConcurrentCalls) {
    TempDir dir;
    ManualClockEnv clock;
    FreeSpaceEnv space(&clock);
    FaultEnv env(&space);
    constexpr int kThreads = 4;
    constexpr int kAppends = 100;
    // The 150th append of all threads together fails, and so does each later one; which thread
    // makes it is left to chance, so only the sum can be checked.
    env.FailNth(Op::Append, 150, StatusCode::kNoSpace, /*sticky=*/true);
    // Each thread writes only its own element, and the test reads them after the joins, so no lock
    // is needed.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::unique_ptr<WritableFile> file;
            if (!env.OpenLineFile(dir.Join("t" + std::to_string(t) + ".log"), &file).ok()) {
                // -1 marks a thread that could not open its file, and the test's own thread turns
                // it into a failure after the joins. An ASSERT here would leave only the lambda.
                failures[t] = -1;
                return;
            }
            for (int i = 0; i < kAppends; ++i) {
                if (!file->Append("x\n", 2).ok()) ++failures[t];
                // These calls reach all three layers while other threads append, so the doubles'
                // shared state is read and written at the same time.
                env.Now();
                clock.Advance(1);
                space.SetFreeBytes(static_cast<uint64_t>(i));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    int failed = 0;
    for (int f : failures) {
        ASSERT_GE(f, 0);
        failed += f;
    }
    EXPECT_EQ(env.CallCount(Op::Append), kThreads * kAppends);
    // Of the 400 appends the first 149 pass, so exactly 251 must fail. A count lost or doubled
    // between threads would change the sum.
    EXPECT_EQ(failed, kThreads * kAppends - 149);
}

}  // namespace
}  // namespace Pellix
