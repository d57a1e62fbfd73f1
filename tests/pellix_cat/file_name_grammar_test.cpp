// The reader's reading of file names given on the command line, and the day's rolled-over
// files in the order their lines were written.
#include <gtest/gtest.h>

#include "reader/FileNames.h"

namespace Pellix::Cat {
namespace {

TEST(FileNameGrammar, IdentifiesLineFilesFromTheirNameAlone) {
    const struct {
        const char* name;
        std::optional<LineFileInfo> expected;
    } cases[] = {
        {"orders20240226.log", LineFileInfo{"orders", 20240226, false, false}},
        {"orders20240226.log.enc", LineFileInfo{"orders", 20240226, false, true}},
        {"orders20240226134501.log", LineFileInfo{"orders", 20240226, true, false}},
        {"orders20240226134501.log.enc", LineFileInfo{"orders", 20240226, true, true}},
        // A storage name ending in digits.
        {"orders220240226.log", LineFileInfo{"orders2", 20240226, false, false}},
        {"orders220240226134501.log", LineFileInfo{"orders2", 20240226, true, false}},
        // 14 trailing digits that are no date and time: the last 8 are the date.
        {"abc12345620240226.log", LineFileInfo{"abc123456", 20240226, false, false}},
        {"20240226.log", LineFileInfo{"", 20240226, false, false}},
        {"orders.log", std::nullopt},
        {"orders20241326.log", std::nullopt},
        {"orders20240226.txt", std::nullopt},
        {"orders-old.txt", std::nullopt},
        {"orders2024022.log", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LineFileInfo> got = IdentifyLineFile(c.name);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->storage, c.expected->storage);
        EXPECT_EQ(got->date, c.expected->date);
        EXPECT_EQ(got->rolled, c.expected->rolled);
        EXPECT_EQ(got->encrypted, c.expected->encrypted);
    }
}

TEST(FileNameGrammar, IdentifiesContentFiles) {
    const struct {
        const char* name;
        bool ok;
        int date;
        int64_t index;
        bool encrypted;
    } cases[] = {
        {"20240226_17.log", true, 20240226, 17, false},
        {"20240226_17.log.enc", true, 20240226, 17, true},
        {"20240226_12345678901.log", true, 20240226, 12345678901, false},
        {"20240226_.log", false, 0, 0, false},
        {"20240226-17.log", false, 0, 0, false},
        {"2024022_17.log", false, 0, 0, false},
        {"20240226_1x.log", false, 0, 0, false},
        {"orders20240226.log", false, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ContentFileInfo> got = IdentifyContentFile(c.name);
        ASSERT_EQ(got.has_value(), c.ok);
        if (!got) continue;
        EXPECT_EQ(got->date, c.date);
        EXPECT_EQ(got->index, c.index);
        EXPECT_EQ(got->encrypted, c.encrypted);
    }
    EXPECT_EQ(StorageOfContentFolder("orders20240226", 20240226), "orders");
    EXPECT_EQ(StorageOfContentFolder("orders20240227", 20240226), std::nullopt);
}

TEST(FileNameGrammar, PreviousDayCrossesMonthsYearsAndLeapDays) {
    const std::pair<int, int> cases[] = {
        {20240227, 20240226}, {20240301, 20240229}, {20230301, 20230228}, {20000301, 20000229},
        {19000301, 19000228}, {20240101, 20231231}, {20240501, 20240430}, {20240801, 20240731},
    };
    for (const auto& [day, before] : cases) EXPECT_EQ(PreviousDay(day), before) << day;
}

TEST(FileNameGrammar, SplitsPathsAtEitherSeparator) {
    const struct {
        const char* path;
        const char* dir;
        const char* base;
    } cases[] = {
        {"orders20240226.log", "", "orders20240226.log"},
        {"logs/orders20240226.log", "logs", "orders20240226.log"},
        {"/orders20240226.log", "/", "orders20240226.log"},
        {"C:\\logs\\orders20240226.log", "C:\\logs", "orders20240226.log"},
        {"C:\\logs/sub\\x", "C:\\logs/sub", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DirName(c.path), c.dir) << c.path;
        EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    }
}

TEST(FileNameGrammar, RolledFilesOfADayComeOldestFirstAndOnlyTheirOwn) {
    auto file = [](const char* name) {
        DirEntry entry;
        entry.name = name;
        return entry;
    };
    DirEntry folder = file("orders20240226134501.log");
    folder.isDirectory = true;
    const std::vector<DirEntry> entries = {
        file("orders20240226235959.log"), file("orders20240226.log"),
        file("orders20240226000001.log"), file("orders20240226120000.log.enc"),
        file("orders20240227000001.log"), file("orders220240226000002.log"),
        file("orders20240226101010.log"), folder,
        file("orders20240226.log.enc"),   file("orders-old.txt"),
    };
    EXPECT_EQ(RolledFilesOfDay(entries, "orders", 20240226, false, false),
              (std::vector<std::string>{"orders20240226000001.log", "orders20240226101010.log",
                                        "orders20240226235959.log"}));
    EXPECT_EQ(RolledFilesOfDay(entries, "orders", 20240226, true, false),
              (std::vector<std::string>{"orders20240226120000.log.enc"}));
    EXPECT_EQ(RolledFilesOfDay(entries, "orders2", 20240226, false, false),
              (std::vector<std::string>{"orders220240226000002.log"}));
}

}  // namespace
}  // namespace Pellix::Cat
