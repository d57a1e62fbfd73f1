// The hand-written record-line formatter against the C runtime's formatting of the same
// format strings.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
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

// Fields drawn from the edges of every width (tag and level at, below and above theirs,
// numbers around 7 and 8 digits and the sign, times in and out of their fields) and at random,
// printed by the head formatters as the writer uses them: the head, then the message and the
// line end after it. Each head must be what the C runtime prints, and a room one byte short
// must only be measured.
TEST(RecordLineTest, HeadsOfGeneratedFieldsMatchTheRuntimeFormatting) {
    const std::vector<std::string> tags = {
        "", "t", "orders", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJ", std::string(40, 'x')};
    const std::vector<int> numbers = {0,       1,        9,  10,      999999, 1000000,
                                      9999999, 10000000, -1, INT_MAX, INT_MIN};
    const std::vector<LocalTime> times = {At(0, 0, 0, 0),      At(23, 59, 59, 999),
                                          At(99, 99, 99, 999), At(100, 0, 0, 0),
                                          At(0, 0, 0, 1000),   At(-1, 5, 5, 5)};
    std::mt19937 random(20261226);
    for (int i = 0; i < 4000; ++i) {
        LineCase c;
        c.name = "generated";
        c.tag = i < 200 ? tags[static_cast<size_t>(i) % tags.size()]
                        : std::string(random() % 12, static_cast<char>('a' + random() % 26));
        c.seqNo = i < 200 ? numbers[static_cast<size_t>(i) % numbers.size()]
                          : static_cast<int>(random() % 20000000) - 1000;
        c.time = i < 200 ? times[static_cast<size_t>(i) % times.size()]
                         : At(static_cast<int>(random() % 24), static_cast<int>(random() % 60),
                              static_cast<int>(random() % 60), static_cast<int>(random() % 1000));
        c.level = std::string(kLevelNames[static_cast<size_t>(random()) % kLevelNames.size()]);
        c.message = "m" + std::to_string(i);
        for (bool numbered : {true, false}) {
            const std::string expected = Printf(numbered ? kNumbered : kPlain, c, numbered);
            const auto head = [&](char* out, size_t room) {
                return numbered ? FormatNumberedHead(out, room, c.tag, c.seqNo, c.time, c.level)
                                : FormatPlainHead(out, room, c.tag, c.time, c.level);
            };
            std::vector<char> out(expected.size() + 8, '#');
            const size_t length = head(out.data(), out.size());
            ASSERT_LE(length + c.message.size() + 2, out.size());
            std::memcpy(out.data() + length, (c.message + "\r\n").data(), c.message.size() + 2);
            ASSERT_EQ(std::string(out.data(), length + c.message.size() + 2), expected)
                << (numbered ? "numbered" : "plain") << " head of case " << i;
            std::vector<char> shorter(length - 1, '#');
            EXPECT_EQ(head(shorter.data(), shorter.size()), length) << "case " << i;
        }
    }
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
