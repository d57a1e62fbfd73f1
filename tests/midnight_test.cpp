// Numbering and files across local midnight, end to end on the fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

using MidnightTest = LibraryTest;

TEST_F(MidnightTest, NumberingRestartsAtOneAfterMidnight) {
    m_Clock.SetLocalNow(2026, 3, 14, 23, 59, 59, 500);
    ASSERT_EQ(Init(0, false, true), 1);
    TestHandle handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Write("a");
    handle(CPellix::LvlInfo).Write("b");
    (void)App().Run();

    m_Clock.Advance(600);  // 00:00:00.100 of the 15th
    EXPECT_EQ(handle.GetSeqNo(false), 0);
    handle(CPellix::LvlInfo).Write("c");
    handle(CPellix::LvlInfo).Write("d");
    PellixFini();

    EXPECT_EQ(LinesOf(DayFile("s", "20260314")), (std::vector<std::string>{
                                                     "t               1 23:59:59.500  info      a",
                                                     "t               2 23:59:59.500  info      b",
                                                 }));
    EXPECT_EQ(LinesOf(DayFile("s", "20260315")), (std::vector<std::string>{
                                                     "t               1 00:00:00.100  info      c",
                                                     "t               2 00:00:00.100  info      d",
                                                 }));
}

TEST_F(MidnightTest, LinesQueuedBeforeMidnightAndFlushedAfterLandInTheNewDaysFile) {
    m_Clock.SetLocalNow(2026, 3, 14, 23, 59, 59, 900);
    ASSERT_EQ(Init(0, false, true), 1);
    CPellix handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Write("late");
    m_Clock.Advance(200);
    (void)App().Run();
    EXPECT_FALSE(Exists(DayFile("s", "20260314")));
    EXPECT_EQ(LinesOf(DayFile("s", "20260315")),
              std::vector<std::string>{"t               1 23:59:59.900  info      late"});
}

TEST_F(MidnightTest, AFlushAfterMidnightDoesNotRestartTheNewDaysNumbering) {
    m_Clock.SetLocalNow(2026, 3, 14, 23, 59, 59, 0);
    ASSERT_EQ(Init(0, false, true), 1);
    TestHandle handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Write("old day");
    m_Clock.Advance(2000);
    handle(CPellix::LvlInfo).Write("new 1");
    (void)App().Run();
    handle(CPellix::LvlInfo).Write("new 2");
    PellixFini();
    const auto lines = LinesOf(DayFile("s", "20260315"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(10, 7), "      1");
    EXPECT_EQ(lines[2].substr(10, 7), "      2");
}

}  // namespace
}  // namespace Pellix
