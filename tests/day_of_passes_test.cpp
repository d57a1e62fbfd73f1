// A day of maintenance passes on the manual clock, the timer's own thread making them: every
// pass rolls the day's file over, numbering runs through the day and starts again at midnight,
// and the cleanup removes a file once the window has moved past it. No real time is waited.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "format/FileNames.h"
#include "format/RecordLine.h"
#include "library_fixture.h"
#include "platform/CivilTime.h"

namespace Pellix {
namespace {

using DayOfPassesTest = LibraryTest;

// A record as the test wrote it.
struct Written {
    std::string message;
    int number;
    std::string time;  // "hh:mm:ss.mmm"
};

std::string TimeOfDay(const LocalTime& local) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.hour, local.minute, local.second,
                  local.millisecond);
    return text;
}

TEST_F(DayOfPassesTest, RollOversNumberingAndCleanupThroughADayAndItsMidnight) {
    constexpr int kPeriodSeconds = 600;
    constexpr int kPasses = 24 * 3600 / kPeriodSeconds + 6;  // into the next day's first hour
    m_Clock.SetLocalNow(2026, 3, 14, 0, 3, 0);
    // Window of one day, size limit 0: a flush with lines rolls the file over.
    ASSERT_EQ(PellixInit(m_Dir.path().c_str(), kPeriodSeconds, 0, false, true, 1, 0, false), 1);
    // Past the window from the start, and past it once the 15th begins.
    const std::string older = "orders20260312.log";
    const std::string old = "orders20260313.log";
    WriteFile(m_Dir.Join(older), "t               1 10:00:00.000  info      older\r\n");
    WriteFile(m_Dir.Join(old), "t               1 00:01:00.000  info      old\r\n");
    m_Times.SetCreationTime(older, SecondsFromCivil(MakeLocalTime(2026, 3, 12, 10, 0, 0), 0));
    m_Times.SetCreationTime(old, SecondsFromCivil(MakeLocalTime(2026, 3, 13, 0, 1, 0), 0));

    CPellix handle;
    handle.storage("orders", "t");
    std::mt19937 random(14);
    std::map<std::string, std::vector<Written>> expectedFiles;  // rolled-over name -> records
    std::vector<Written> pending;
    int day = 0;
    int number = 0;
    bool oldSeenOnThe14th = false;
    for (int pass = 1; pass <= kPasses; ++pass) {
        const LocalTime now = NowLocal(m_Env);
        if (DayNumber(now) != day) {
            day = DayNumber(now);
            number = 0;
        }
        // None in about a quarter of the passes; the first has lines, so it runs the cleanup.
        const int records = static_cast<int>(random() % 4) + (pass == 1 ? 1 : 0);
        for (int i = 0; i < records; ++i) {
            const std::string message =
                "pass " + std::to_string(pass) + " record " + std::to_string(i);
            handle(CPellix::LvlInfo).Write(message);
            pending.push_back({message, ++number, TimeOfDay(now)});
        }

        ASSERT_TRUE(m_Clock.AdvanceToNextDeadline()) << "pass " << pass;
        const LocalTime passed = NowLocal(m_Env);
        ASSERT_EQ((passed.hour * 60 + passed.minute) % 10, 3) << "a pass every ten minutes";
        if (!pending.empty()) {
            expectedFiles["orders" + DateTimeText(passed) + ".log"] = pending;
            pending.clear();
        }
        if (DayNumber(passed) == 20260314) {
            EXPECT_FALSE(Exists(m_Dir.Join(older))) << "pass " << pass;
            oldSeenOnThe14th = Exists(m_Dir.Join(old));
            EXPECT_TRUE(oldSeenOnThe14th) << "pass " << pass;
        }
    }
    PellixFini();
    EXPECT_TRUE(oldSeenOnThe14th);

    std::map<std::string, std::vector<Written>> files;
    for (const std::string& name : Names()) {
        if (name.rfind("orders", 0) != 0) continue;
        std::vector<Written>& records = files[name];
        for (const std::string& line : LinesOf(m_Dir.Join(name))) {
            const auto fields = ParseRecordLine(line);
            ASSERT_TRUE(fields.has_value()) << name << ": " << line;
            ASSERT_TRUE(fields->seqNo.has_value()) << name << ": " << line;
            EXPECT_EQ(fields->tag, "t");
            EXPECT_EQ(fields->level, "info");
            records.push_back({std::string(fields->message), static_cast<int>(*fields->seqNo),
                               std::string(fields->time)});
        }
    }
    // Each day's current file is left empty by its last roll-over; the old files are gone.
    ASSERT_EQ(files.count("orders20260314.log"), 1u);
    ASSERT_EQ(files.count("orders20260315.log"), 1u);
    EXPECT_TRUE(files["orders20260314.log"].empty());
    EXPECT_TRUE(files["orders20260315.log"].empty());
    files.erase("orders20260314.log");
    files.erase("orders20260315.log");
    EXPECT_EQ(files.size(), expectedFiles.size());
    for (const auto& expected : expectedFiles) {
        SCOPED_TRACE(expected.first);
        const auto found = files.find(expected.first);
        ASSERT_NE(found, files.end());
        ASSERT_EQ(found->second.size(), expected.second.size());
        for (size_t i = 0; i < expected.second.size(); ++i) {
            EXPECT_EQ(found->second[i].message, expected.second[i].message);
            EXPECT_EQ(found->second[i].number, expected.second[i].number)
                << expected.second[i].message;
            EXPECT_EQ(found->second[i].time, expected.second[i].time) << expected.second[i].message;
        }
    }
    // Most passes had lines, on both days.
    EXPECT_GT(expectedFiles.size(), 100u);
    EXPECT_NE(expectedFiles.lower_bound("orders20260315"), expectedFiles.end());
}

}  // namespace
}  // namespace Pellix
