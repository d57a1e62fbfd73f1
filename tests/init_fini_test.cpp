// PellixInit and PellixFini: arguments, directories, repeated calls and the unload path.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "frame/SystemStorageName.h"
#include "library_fixture.h"

namespace Pellix {
namespace {

using InitFiniTest = LibraryTest;

std::string SystemName(Env& env) {
    std::string exe;
    EXPECT_TRUE(env.ExecutablePath(&exe).ok());
    return SystemStorageName(exe, env.PathSeparator());
}

TEST_F(InitFiniTest, InitRegistersTheSystemStorageAndStartsTheTimer) {
    ASSERT_EQ(PellixInit(m_Dir.path().c_str(), 12, 0, false, false, 3, 5, false), 1);
    EXPECT_NE(App().FindStorage(SystemName(m_Env)), nullptr);
    EXPECT_EQ(App().TEST_StorageCount(), 1u);
    ASSERT_NE(App().TEST_Timer(), nullptr);
    EXPECT_TRUE(App().TEST_Timer()->IsStarted());
    EXPECT_EQ(App().TEST_Timer()->Period(), 12000u);
    EXPECT_TRUE(App().IsCryptReady());
}

TEST_F(InitFiniTest, InitTwiceKeepsTheTimerAndTheSystemStorageButTakesTheNewDirectory) {
    const std::string first = m_Dir.Join("first");
    const std::string second = m_Dir.Join("second");
    ASSERT_EQ(PellixInit(first.c_str(), 20, 0, false, false, 7, 100, false), 1);
    CTimerThread* const timer = App().TEST_Timer();
    CPellix a;
    a.storage("a", "t");

    ASSERT_EQ(PellixInit(second.c_str(), 40, 0, false, false, 2, 100, false), 1);
    EXPECT_EQ(App().TEST_Timer(), timer);
    EXPECT_EQ(App().TEST_Timer()->Period(), 20000u);  // an existing timer keeps its period
    EXPECT_EQ(App().CurKeepDays(), 2);
    CPellix b;
    b.storage("b", "t");
    EXPECT_EQ(App().TEST_StorageCount(), 3u);  // system, a, b

    a(CPellix::LvlInfo).Write("in first");
    b(CPellix::LvlInfo).Write("in second");
    PellixFini();
    const std::string sep(1, Sep());
    EXPECT_EQ(LinesOf(first + sep + "a" + kToday + ".log").size(), 1u);
    EXPECT_EQ(LinesOf(second + sep + "b" + kToday + ".log").size(), 1u);
    EXPECT_FALSE(Exists(second + sep + "a" + kToday + ".log"));
}

TEST_F(InitFiniTest, FiniWithoutInitAndFiniTwiceFindNothingToDo) {
    PellixFini();
    EXPECT_EQ(App().TEST_Timer(), nullptr);
    EXPECT_EQ(App().TEST_StorageCount(), 0u);
    ASSERT_EQ(Init(), 1);
    PellixFini();
    PellixFini();
    EXPECT_EQ(App().TEST_Timer(), nullptr);
    EXPECT_EQ(App().TEST_StorageCount(), 0u);
}

TEST_F(InitFiniTest, FiniWritesPendingLinesAndKeepsConfigurationAndEngine) {
    ASSERT_EQ(Init(CPellix::LvlInfo, false, true, 5), 1);
    CPellix handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Write("pending");
    EXPECT_FALSE(Exists(DayFile("s")));
    PellixFini();
    EXPECT_EQ(LinesOf(DayFile("s")).size(), 1u);
    EXPECT_EQ(App().LevelMask(), CPellix::LvlInfo);
    EXPECT_EQ(App().KeepDays(), 5);
    EXPECT_TRUE(App().IsCryptReady());
}

TEST_F(InitFiniTest, LinesQueuedAfterAFailedInitAreWrittenByFini) {
    m_Provider.failAcquire = true;
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(App().TEST_Timer(), nullptr);
    EXPECT_EQ(App().TEST_StorageCount(), 0u);
    EXPECT_FALSE(App().IsCryptReady());
    CPellix handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Write("kept");
    PellixFini();
    EXPECT_EQ(LinesOf(DayFile("s")),
              std::vector<std::string>{"t         10:20:30.400  info      kept"});
}

TEST_F(InitFiniTest, ContextIsAcquiredOnceAndAFailureIsRetriedByTheNextInit) {
    m_Provider.failAcquire = true;
    ASSERT_EQ(Init(), 0);
    m_Provider.failAcquire = false;
    ASSERT_EQ(Init(), 1);
    EXPECT_TRUE(App().IsCryptReady());
    m_Provider.failAcquire = true;
    EXPECT_EQ(Init(), 1);  // never acquired again
}

TEST_F(InitFiniTest, ArgumentsThatCannotBeHonouredChangeNothing) {
    ASSERT_EQ(PellixInit(m_Dir.path().c_str(), 10, 8, false, true, 4, 9, false), 1);
    CTimerThread* const timer = App().TEST_Timer();
    const std::string unused = m_Dir.Join("unused");
    struct Case {
        const char* name;
        const char* dir;
        int period;
        int keepDays;
    };
    const std::vector<Case> rejected = {
        {"null directory", nullptr, 10, 4},
        {"empty directory", "", 10, 4},
        {"negative period", unused.c_str(), -1, 4},
        {"smallest period", unused.c_str(), INT_MIN, 4},
        {"milliseconds beyond 32 bits", unused.c_str(), 4294968, 4},
        {"largest period", unused.c_str(), INT_MAX, 4},
        {"negative keep days", unused.c_str(), 10, -1},
    };
    for (const Case& c : rejected) {
        EXPECT_EQ(PellixInit(c.dir, c.period, 1, true, false, c.keepDays, 77, true), 0) << c.name;
        EXPECT_EQ(App().LogDir(), m_Dir.path()) << c.name;
        EXPECT_EQ(App().TimerPeriod(), 10) << c.name;
        EXPECT_EQ(App().LevelMask(), 8) << c.name;
        EXPECT_FALSE(App().IsEncrypt()) << c.name;
        EXPECT_TRUE(App().IsSerial()) << c.name;
        EXPECT_EQ(App().KeepDays(), 4) << c.name;
        EXPECT_EQ(App().CurKeepDays(), 4) << c.name;
        EXPECT_EQ(App().MaxFileSize(), 9u) << c.name;
        EXPECT_FALSE(App().IsDiskWatch()) << c.name;
        EXPECT_EQ(App().TEST_Timer(), timer) << c.name;
        EXPECT_EQ(App().TEST_StorageCount(), 1u) << c.name;
    }
    EXPECT_FALSE(Exists(unused));
}

TEST_F(InitFiniTest, BoundaryArgumentsAreAccepted) {
    struct Case {
        const char* name;
        int period;
        int keepDays;
    };
    const std::vector<Case> accepted = {
        {"period 0", 0, 0},
        {"largest period whose milliseconds fit 32 bits", 4294967, 0},
        {"large keep days", 1, INT_MAX},
    };
    for (const Case& c : accepted) {
        EXPECT_EQ(PellixInit(m_Dir.path().c_str(), c.period, 0, false, false, c.keepDays, 0, false),
                  1)
            << c.name;
        EXPECT_EQ(App().TimerPeriod(), c.period) << c.name;
        EXPECT_EQ(App().KeepDays(), c.keepDays) << c.name;
        PellixFini();
    }
}

TEST_F(InitFiniTest, MissingParentFoldersAreCreated) {
    const std::string sep(1, Sep());
    const std::string nested = m_Dir.Join("a") + sep + "b" + sep + "logs";
    ASSERT_EQ(PellixInit((nested + sep).c_str(), 3600, 0, false, false, 7, 100, false), 1);
    EXPECT_TRUE(Exists(nested));
    CPellix handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Write("deep");
    PellixFini();
    EXPECT_EQ(LinesOf(nested + sep + "s" + kToday + ".log").size(), 1u);
}

TEST_F(InitFiniTest, AnExistingDirectoryIsReused) {
    WriteFile(m_Dir.Join("keep.txt"), "kept");
    ASSERT_EQ(Init(), 1);
    PellixFini();
    EXPECT_EQ(ReadFile(m_Dir.Join("keep.txt")), "kept");
}

TEST_F(InitFiniTest, TheTimerFlushesWithoutFini) {
    ASSERT_EQ(PellixInit(m_Dir.path().c_str(), 0, 0, false, false, 7, 100, false), 1);
    CPellix handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Write("by the timer");
    CLogStorage* const storage = App().FindStorage("s");
    ASSERT_NE(storage, nullptr);
    // Passes run back to back; give up only after a generous bound, so a broken timer fails
    // instead of hanging.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (storage->TEST_PendingLines() != 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
    EXPECT_EQ(storage->TEST_PendingLines(), 0u);
    // Fini waits for the pass that took the line to finish writing it.
    PellixFini();
    EXPECT_EQ(LinesOf(DayFile("s")).size(), 1u);
}

TEST_F(InitFiniTest, DestroyingTheInstanceRunsTheFiniSteps) {
    ManualClockEnv clock;
    clock.SetLocalNow(2026, 3, 14, 10, 20, 30, 400);
    {
        CPellixApp app;
        app.TEST_Reset(&clock, nullptr);
        ASSERT_EQ(app.Init(m_Dir.path().c_str(), 3600, 0, false, false, 7, 100, false), 1);
        ASSERT_EQ(app.RegisterStorage("unload"), 1);
        app.FindStorage("unload")->QueueUndrawn("queued at unload\r\n");
    }
    EXPECT_EQ(ReadFile(DayFile("unload")), "queued at unload\r\n");
}

TEST_F(InitFiniTest, EnvironmentalPeriodIsStoredOnly) {
    EXPECT_EQ(App().EnvPeriod(), 6);
    Pellix::SetEnvironmentalLogPeriod(42);
    EXPECT_EQ(App().EnvPeriod(), 42);
    EXPECT_TRUE(Names().empty());
}

}  // namespace
}  // namespace Pellix
