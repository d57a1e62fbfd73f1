// The hand-written record-line formatter against the C runtime's formatting of the same
// format strings.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "format/RecordLine.h"

namespace Pellix {
namespace {

constexpr const char* kNumbered = "%-9s %7d %02d:%02d:%02d.%03d  %-8s  %s\r\n";
constexpr const char* kPlain = "%-9s %02d:%02d:%02d.%03d  %-8s  %s\r\n";

struct LineCase {
    const char* name;
    std::string tag;
    int seqNo;
    LocalTime time;
    std::string level;
    std::string message;
};

LocalTime At(int hour, int minute, int second, int millisecond) {
    LocalTime t;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.millisecond = millisecond;
    return t;
}

std::string Printf(const char* format, const LineCase& c, bool numbered) {
    std::vector<char> buffer(c.tag.size() + c.message.size() + 128);
    const LocalTime& t = c.time;
    const int n =
        numbered
            ? std::snprintf(buffer.data(), buffer.size(), format, c.tag.c_str(), c.seqNo, t.hour,
                            t.minute, t.second, t.millisecond, c.level.c_str(), c.message.c_str())
            : std::snprintf(buffer.data(), buffer.size(), format, c.tag.c_str(), t.hour, t.minute,
                            t.second, t.millisecond, c.level.c_str(), c.message.c_str());
    return std::string(buffer.data(), static_cast<size_t>(n));
}

const std::vector<LineCase>& Cases() {
    static const std::vector<LineCase> cases = {
        {"empty tag", "", 1, At(0, 0, 0, 0), "undef", "hello"},
        {"tag of 9", "ABCDEFGHI", 42, At(9, 5, 7, 3), "info", "m"},
        {"tag of 12", "ABCDEFGHIJKL", 42, At(23, 59, 59, 999), "UIAction", "m"},
        {"number 0", "t", 0, At(12, 0, 0, 0), "debug", "m"},
        {"number 9999999", "t", 9999999, At(12, 0, 0, 0), "debug", "m"},
        {"number 10000000", "t", 10000000, At(12, 0, 0, 0), "debug", "m"},
        {"negative number", "t", -5, At(12, 0, 0, 0), "debug", "m"},
        {"smallest number", "t", INT_MIN, At(1, 2, 3, 4), "crit", "m"},
        {"largest number", "t", INT_MAX, At(1, 2, 3, 4), "crit", "m"},
        {"empty message", "tag", 7, At(1, 2, 3, 4), "error", ""},
        {"percent signs", "t%s", 7, At(1, 2, 3, 4), "warn", "100% done %d %s %%"},
        {"empty level", "t", 7, At(1, 2, 3, 4), "", "m"},
        {"level of 9", "t", 7, At(1, 2, 3, 4), "ninechars", "m"},
        {"out-of-range time", "t", 7, At(-1, 100, -12, 1000), "info", "m"},
        {"zero byte in message", "t", 7, At(1, 2, 3, 4), "info", std::string("ab\0cd", 5)},
        {"zero byte in tag", std::string("ta\0g", 4), 7, At(1, 2, 3, 4), "info", "m"},
        {"long message", "t", 7, At(1, 2, 3, 4), "info", std::string(3000, 'x')},
    };
    return cases;
}

TEST(RecordLineTest, NumberedLineMatchesTheRuntimeFormatting) {
    for (const LineCase& c : Cases()) {
        std::string line;
        AppendNumberedLine(line, c.tag, c.seqNo, c.time, c.level, c.message);
        EXPECT_EQ(line, Printf(kNumbered, c, true)) << c.name;
    }
}

TEST(RecordLineTest, PlainLineMatchesTheRuntimeFormatting) {
    for (const LineCase& c : Cases()) {
        std::string line;
        AppendPlainLine(line, c.tag, c.time, c.level, c.message);
        EXPECT_EQ(line, Printf(kPlain, c, false)) << c.name;
    }
}

TEST(RecordLineTest, AppendsToWhatTheBufferHolds) {
    std::string line = "kept|";
    AppendPlainLine(line, "t", At(1, 2, 3, 4), "info", "m");
    EXPECT_EQ(line, "kept|t         01:02:03.004  info      m\r\n");
}

// The columns that the sequence-number recovery relies on, for a tag of at most 9 characters.
TEST(RecordLineTest, NumberedColumnsAreFixedForShortTags) {
    std::string line;
    AppendNumberedLine(line, "gw", 1234, At(7, 8, 9, 10), "notice", "text");
    EXPECT_EQ(line.substr(0, 9), "gw       ");
    EXPECT_EQ(line.substr(10, 7), "   1234");
    EXPECT_EQ(line.substr(18, 12), "07:08:09.010");
    EXPECT_EQ(line.substr(32, 8), "notice  ");
    EXPECT_EQ(line.substr(42), "text\r\n");
}

}  // namespace
}  // namespace Pellix
