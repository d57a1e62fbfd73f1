// File and folder names of a storage and the grammar that tells its own line files apart.
#include <gtest/gtest.h>

#include <string>

#include "format/FileNames.h"
#include "storage_fixture.h"

namespace Pellix {
namespace {

// The day number is the date read as one decimal number, 2024 * 10000 + 2 * 100 + 26 = 20240226,
// so later days compare greater. Single-digit months, days and hours are padded with zeros:
// midnight on 1 March still fills all 14 characters, a length the parser of line file names
// depends on.
TEST(FileNamesTest, DatesAndDayNumbers) {
    const LocalTime t = MakeLocalTime(2024, 2, 26, 13, 45, 1);
    EXPECT_EQ(DateText(t), "20240226");
    EXPECT_EQ(DateTimeText(t), "20240226134501");
    EXPECT_EQ(DayNumber(t), 20240226);
    EXPECT_EQ(DayNumber(MakeLocalTime(2024, 3, 1)), 20240301);
    EXPECT_EQ(DateTimeText(MakeLocalTime(2024, 3, 1, 0, 0, 0)), "20240301000000");
}

// The storage name runs straight into the stamp with nothing between them, so orders2 yields
// orders220240226. Read as a file of orders, that leaves nine digits, which is how OwnLineFiles
// tells the two storages apart. An empty name leaves just the stamp.
TEST(FileNamesTest, PathsOfOneMoment) {
    const LocalTime t = MakeLocalTime(2024, 2, 26, 13, 45, 1);
    struct Case {
        const char* name;
        bool encrypted;
        // The separator is put between the parts being joined, while the directory is taken as it
        // stands. With '/' the path therefore mixes both kinds, as in D:\logs/orders20240226.log.
        char separator;
        const char* current;
        const char* rolled;
        const char* folder;
        // The content file's name repeats the date but not the storage name, which is already in
        // its folder, and carries the number without padding.
        const char* content17;
    };
    const Case cases[] = {
        {"orders", false, '\\', "D:\\logs\\orders20240226.log",
         "D:\\logs\\orders20240226134501.log", "D:\\logs\\orders20240226",
         "D:\\logs\\orders20240226\\20240226_17.log"},
        {"orders", true, '\\', "D:\\logs\\orders20240226.log.enc",
         "D:\\logs\\orders20240226134501.log.enc", "D:\\logs\\orders20240226",
         "D:\\logs\\orders20240226\\20240226_17.log.enc"},
        {"orders2", false, '\\', "D:\\logs\\orders220240226.log",
         "D:\\logs\\orders220240226134501.log", "D:\\logs\\orders220240226",
         "D:\\logs\\orders220240226\\20240226_17.log"},
        {"", false, '\\', "D:\\logs\\20240226.log", "D:\\logs\\20240226134501.log",
         "D:\\logs\\20240226", "D:\\logs\\20240226\\20240226_17.log"},
        {"orders", false, '/', "D:\\logs/orders20240226.log", "D:\\logs/orders20240226134501.log",
         "D:\\logs/orders20240226", "D:\\logs/orders20240226/20240226_17.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.encrypted ? " encrypted" : " plain"));
        const std::string dir = "D:\\logs";
        EXPECT_EQ(LineFilePath(dir, c.name, c.separator, DateText(t), c.encrypted), c.current);
        // A current and a rolled-over file differ in the stamp alone: the same function gets 8
        // digits for the one and 14 for the other.
        EXPECT_EQ(LineFilePath(dir, c.name, c.separator, DateTimeText(t), c.encrypted), c.rolled);
        // The folder takes no encryption flag, so both series of a day share one folder and differ
        // by the extension of the files inside it.
        const std::string folder = ContentFolderPath(dir, c.name, c.separator, DateText(t));
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(ContentFilePath(folder, c.separator, DateText(t), 17, c.encrypted), c.content17);
    }
}

// The name is cut at its last separator: what precedes it joins the directory, what follows is the
// base that file names start with. Without a separator the folder is the directory itself, with
// none added at its end.
TEST(FileNamesTest, NameWithSeparatorPointsIntoSubfolder) {
    struct Case {
        const char* dir;
        const char* name;
        char separator;
        const char* folder;
        const char* base;
    };
    // Separators inside the prefix stay as written: a/b\orders is cut at the backslash and gives
    // D:\logs\a/b, not a path with both made alike.
    const Case cases[] = {
        {"/logs", "sub/orders", '/', "/logs/sub", "orders"},
        {"/logs", "orders", '/', "/logs", "orders"},
        {"/logs", "sub\\orders", '/', "/logs", "sub\\orders"},  // no separator on POSIX
        {"D:\\logs", "sub\\orders", '\\', "D:\\logs\\sub", "orders"},
        {"D:\\logs", "sub/orders", '\\', "D:\\logs\\sub", "orders"},  // Windows takes both
        {"D:\\logs", "a/b\\orders", '\\', "D:\\logs\\a/b", "orders"},
        {"D:\\logs", "", '\\', "D:\\logs", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NamePrefix p = SplitNamePrefix(c.dir, c.name, c.separator);
        EXPECT_EQ(p.folder, c.folder);
        EXPECT_EQ(p.base, c.base);
    }
}

// Two spellings that lead to the same files must give equal keys, or one file would have two
// storages. The test compares keys with each other and leaves their own form open.
TEST(FileNamesTest, NamesOfTheSameFilesShareAKey) {
    struct Case {
        const char* a;
        const char* b;
        bool ignoreCase;
        char separator;
        bool same;
    };
    // Letter case and separators are separate choices: ignoreCase folds the letters, and the
    // separator '\' makes both slashes equal. With '/' a backslash is an ordinary character, so
    // sub/orders and sub\orders remain two names.
    const Case cases[] = {
        {"Orders", "orders", true, '\\', true},
        {"Orders", "orders", false, '/', false},
        {"sub/orders", "sub\\orders", true, '\\', true},
        {"sub/orders", "sub\\orders", false, '/', false},
        {"SUB/Orders", "sub\\ORDERS", true, '\\', true},
        {"orders", "orders2", true, '\\', false},
        {"caf\xC9", "caf\xE9", true, '\\', false},  // only ASCII letters are folded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(StorageNameKey(c.a, c.ignoreCase, c.separator) ==
                      StorageNameKey(c.b, c.ignoreCase, c.separator),
                  c.same);
    }
}

TEST(FileNamesTest, DaysAndTimesOfTheCalendar) {
    // 20000229 is valid because 2000 divides by 400, while 19000229 below is refused because 1900
    // divides by 100 but not by 400. The first day of 1900 is accepted and the day before it
    // refused, which fixes the lower limit.
    for (int day : {20240226, 20240229, 20000229, 19000101, 20231231, 20240131}) {
        EXPECT_TRUE(IsValidDayNumber(day)) << day;
    }
    for (int day : {20230229, 19000229, 20240230, 20240431, 20241301, 20240001, 20240100, 18991231,
                    12345620, 0, -20240226}) {
        EXPECT_FALSE(IsValidDayNumber(day)) << day;
    }
    // Times are HHMMSS read as a number, so 0 is midnight. A second of 60 passes (120060) for the
    // sake of leap seconds, but a minute of 60 (126000) does not.
    for (int time : {0, 235959, 120060, 134501}) EXPECT_TRUE(IsValidClockTime(time)) << time;
    for (int time : {240000, 126000, 120061, 999999, -1}) {
        EXPECT_FALSE(IsValidClockTime(time)) << time;
    }
    // Going back must follow the calendar, not subtract from the number: one day before 20240301
    // is 20240229, where plain subtraction would give 20240300. The 365 days before 20240226 end
    // on 20230226, as no leap day lies between.
    const struct {
        int day;
        int days;
        int before;
    } cases[] = {
        {20240226, 0, 20240226}, {20240226, 2, 20240224}, {20240301, 1, 20240229},
        {20230301, 1, 20230228}, {20240101, 1, 20231231}, {20240226, 365, 20230226},
        {20000301, 1, 20000229},
    };
    for (const auto& c : cases) EXPECT_EQ(DayNumberBefore(c.day, c.days), c.before) << c.day;
}

// A name is the storage's own when exactly 8 or 14 digits stand between the storage name and the
// extension and they form a real date, or date and time. The digit count alone is not enough:
// orders12345620240226.log has 14, but they split into day 12345620, with month 56, and time
// 240226, with hour 24.
TEST(FileNamesTest, OwnLineFiles) {
    struct Case {
        const char* entry;
        // Covers the storage name and the extension alike, so with it ORDERS20240226.LOG belongs
        // to orders.
        bool ignoreCase;
        bool own;
        bool rolledOver;
        bool encrypted;
    };
    const Case cases[] = {
        {"orders20240226.log", false, true, false, false},
        {"orders20240226134501.log", false, true, true, false},
        {"orders20240226.log.enc", false, true, false, true},
        {"orders20240226134501.log.enc", false, true, true, true},
        {"ORDERS20240226.LOG", true, true, false, false},
        {"Orders20240226134501.Log.Enc", true, true, true, true},
        {"ORDERS20240226.LOG", false, false, false, false},
        {"orders220240226.log", false, false, false, false},        // storage orders2, 9 digits
        {"orders220240226134501.log", false, false, false, false},  // 15 digits
        {"orders-old.txt", false, false, false, false},
        {"orders2024022.log", false, false, false, false},  // 7 digits
        {"orders20240226.log.bak", false, false, false, false},
        {"orders20240226.txt", false, false, false, false},
        {"orders20240226.log.enc.enc", false, false, false, false},
        {"orders20240226", false, false, false, false},  // a content folder's name
        {"orders", false, false, false, false},
        {"order20240226.log", false, false, false, false},
        // Digits that are no valid date and time: another storage's (orders123456, orders2024).
        {"orders12345620240226.log", false, false, false, false},
        {"orders202420240226.log", false, false, false, false},
        {"orders20240230.log", false, false, false, false},
        {"orders20241301.log", false, false, false, false},
        {"orders18991231.log", false, false, false, false},
        {"orders20240226240000.log", false, false, false, false},
        {"orders20240226126000.log", false, false, false, false},
        {"orders20240229235960.log", false, true, true, false},  // a leap day, a leap second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        LineFileName parsed;
        EXPECT_EQ(ParseLineFileName(c.entry, "orders", c.ignoreCase, &parsed), c.own);
        // The parsed fields are checked for accepted names alone; what a refused name leaves in
        // them is not fixed here.
        if (c.own) {
            EXPECT_EQ(parsed.rolledOver, c.rolledOver);
            EXPECT_EQ(parsed.encrypted, c.encrypted);
            EXPECT_EQ(parsed.stamp.size(), c.rolledOver ? 14u : 8u);
        }
    }
}

// Unlike the line file parser, which reports whether a file is encrypted, this one is told the
// series and refuses names of the other. It is also told the day, which must match the name's.
TEST(FileNamesTest, ContentFileIndices) {
    struct Case {
        const char* entry;
        bool encrypted;
        bool ignoreCase;
        int index;  // -1: not a content file of the series
    };
    // Each number has one spelling: 17 is accepted, 017 and -3 are not, so two files cannot claim
    // the same record. The largest int is accepted, and one more is refused rather than wrapping
    // to a negative number.
    const Case cases[] = {
        {"20240226_17.log", false, false, 17},
        {"20240226_1.log", false, false, 1},
        {"20240226_17.log.enc", true, false, 17},
        {"20240226_17.log.enc", false, false, -1},  // the other series
        {"20240226_17.log", true, false, -1},
        {"20240226_17.LOG", false, true, 17},
        {"20240226_17.LOG", false, false, -1},
        {"20240225_17.log", false, false, -1},  // another day
        {"20240226_.log", false, false, -1},
        {"20240226_017.log", false, false, -1},
        {"20240226_-3.log", false, false, -1},
        {"20240226_2147483647.log", false, false, 2147483647},
        {"20240226_2147483648.log", false, false, -1},
        {"20240226_1x.log", false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        int index = -1;
        const bool parsed =
            ParseContentFileName(c.entry, "20240226", c.encrypted, c.ignoreCase, &index);
        EXPECT_EQ(parsed, c.index >= 0);
        if (parsed) {
            EXPECT_EQ(index, c.index);
        }
    }
}

// A content folder carries a day and no time, so the 14-digit stamp that a line file may have is
// refused here, as is any extension.
TEST(FileNamesTest, OwnContentFolders) {
    struct Case {
        const char* entry;
        bool ignoreCase;
        int day;  // 0: not a content folder of storage orders
    };
    const Case cases[] = {
        {"orders20240226", false, 20240226}, {"ORDERS20240226", true, 20240226},
        {"ORDERS20240226", false, 0},        {"orders220240226", false, 0},
        {"orders20240230", false, 0},        {"orders2024022", false, 0},
        {"orders20240226.log", false, 0},    {"orders20240226134501", false, 0},
        {"orders12345620240226", false, 0},  {"orders", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        int day = 0;
        EXPECT_EQ(ParseContentFolderName(c.entry, "orders", c.ignoreCase, &day), c.day != 0);
        // Checked for refused names too: a failed parse must leave the day at 0.
        EXPECT_EQ(day, c.day);
    }
}

using StorageNamesTest = StorageTest;

TEST_F(StorageNamesTest, NamesOfNowFollowTheClockAndTheSwitch) {
    struct Case {
        const char* name;
        bool encrypted;
        const char* current;
        const char* rolled;
    };
    const Case cases[] = {
        {"orders", false, "orders20240226.log", "orders20240226134501.log"},
        {"orders", true, "orders20240226.log.enc", "orders20240226134501.log.enc"},
        {"orders2", false, "orders220240226.log", "orders220240226134501.log"},
        {"", false, "20240226.log", "20240226134501.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.encrypted ? " encrypted" : " plain"));
        // Set before the storage is made, so the whole life of each storage falls under one
        // setting of the switch.
        encrypt = c.encrypted;
        auto storage = Make(c.name);
        EXPECT_EQ(storage->GetFilePath(), Path(c.current));
        EXPECT_EQ(storage->GetRotatedPath(), Path(c.rolled));
        EXPECT_EQ(storage->Today(), 20240226);
    }
}

// A month change with single-digit month and day, at midnight: the storage's day number and its
// file name must both show the padded 20240301.
TEST_F(StorageNamesTest, DayNumberOfTheFirstOfMarch) {
    clock.SetLocalNow(2024, 3, 1, 0, 0, 0);
    auto storage = Make();
    EXPECT_EQ(storage->Today(), 20240301);
    EXPECT_EQ(storage->GetFilePath(), Path("orders20240301.log"));
}

TEST_F(StorageNamesTest, NoNamesWithoutLocalTime) {
    auto storage = Make();
    // The fault is armed after the storage exists and stays on, so each of the three calls below
    // meets it, not just the first.
    env.FailNth(FaultEnv::Op::ToLocal, 1, StatusCode::kInvalid, true);
    EXPECT_EQ(storage->GetFilePath(), "");
    EXPECT_EQ(storage->GetRotatedPath(), "");
    // Day 0 can stand for "unknown" because IsValidDayNumber refuses it; likewise an empty path
    // cannot be mistaken for a file, even for a storage with an empty name, whose path still holds
    // a stamp.
    EXPECT_EQ(storage->Today(), 0);
}

}  // namespace
}  // namespace Pellix
