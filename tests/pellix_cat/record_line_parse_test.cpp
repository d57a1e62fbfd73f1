// The record-line parser on lines in the writer's formats, with tags that shift the columns,
// wide numbers, awkward messages, and lines that are not record lines.
#include <gtest/gtest.h>

#include "reader/RecordLine.h"
#include "support/CatTestSupport.h"

namespace Pellix::Cat {
namespace {

std::string WithoutLineEnd(std::string line) {
    line.resize(line.size() - 2);
    return line;
}

struct ParseCase {
    const char* name;
    std::string line;  // without its line end
    std::string tag;
    std::optional<int64_t> seq;
    std::string time;
    std::string level;
    std::string message;
};

TEST(RecordLineParse, ReadsTheColumnsOfWrittenLines) {
    const std::string tag12 = "verylongtag1";
    const ParseCase cases[] = {
        {"numbered, tag of 6",
         WithoutLineEnd(NumberedLine("orders", 17, "13:45:01.042", "info", "order 4711 accepted")),
         "orders", 17, "13:45:01.042", "info", "order 4711 accepted"},
        {"numbered, empty tag", WithoutLineEnd(NumberedLine("", 1, "00:00:00.000", "emerg", "m")),
         "", 1, "00:00:00.000", "emerg", "m"},
        {"numbered, tag of 9",
         WithoutLineEnd(NumberedLine("ninechars", 9999999, "23:59:59.999", "UIAction", "x")),
         "ninechars", 9999999, "23:59:59.999", "UIAction", "x"},
        {"numbered, tag of 12 shifts the columns",
         WithoutLineEnd(NumberedLine(tag12, 5, "01:02:03.004", "debug", "y")), tag12, 5,
         "01:02:03.004", "debug", "y"},
        {"numbered, number above 9,999,999 widens its column",
         WithoutLineEnd(NumberedLine("t", 12345678, "10:00:00.000", "warn", "z")), "t", 12345678,
         "10:00:00.000", "warn", "z"},
        {"numbered, long tag and wide number",
         WithoutLineEnd(NumberedLine(tag12, 2147483647, "10:00:00.000", "crit", "w")), tag12,
         2147483647, "10:00:00.000", "crit", "w"},
        {"numbered, empty message",
         WithoutLineEnd(NumberedLine("a", 3, "10:00:00.000", "undef", "")), "a", 3, "10:00:00.000",
         "undef", ""},
        {"numbered, message with blanks, percent and a time",
         WithoutLineEnd(NumberedLine("a", 4, "10:00:00.000", "notice",
                                     "  50% of 12:00:00.000  info      x  ")),
         "a", 4, "10:00:00.000", "notice", "  50% of 12:00:00.000  info      x  "},
        {"numbered, non-ASCII message",
         WithoutLineEnd(NumberedLine("a", 5, "10:00:00.000", "alert", "caf\xC3\xA9 \xE9\xFF")), "a",
         5, "10:00:00.000", "alert", "caf\xC3\xA9 \xE9\xFF"},
        {"plain, tag of 6", WithoutLineEnd(PlainLine("orders", "13:45:01.042", "error", "refused")),
         "orders", std::nullopt, "13:45:01.042", "error", "refused"},
        {"plain, empty tag", WithoutLineEnd(PlainLine("", "13:45:01.042", "info", "m")), "",
         std::nullopt, "13:45:01.042", "info", "m"},
        {"plain, tag of 9 ending in digits",
         WithoutLineEnd(PlainLine("node12345", "13:45:01.042", "info", "m")), "node12345",
         std::nullopt, "13:45:01.042", "info", "m"},
        {"plain, tag of 12", WithoutLineEnd(PlainLine(tag12, "13:45:01.042", "warn", "m")), tag12,
         std::nullopt, "13:45:01.042", "warn", "m"},
        {"plain, tag holding a blank",
         WithoutLineEnd(PlainLine("my tag", "13:45:01.042", "info", "m")), "my tag", std::nullopt,
         "13:45:01.042", "info", "m"},
        {"numbered, tag holding a blank and digits",
         WithoutLineEnd(NumberedLine("job 42", 7, "13:45:01.042", "info", "m")), "job 42", 7,
         "13:45:01.042", "info", "m"},
        {"plain, message that looks numbered",
         WithoutLineEnd(
             PlainLine("a", "13:45:01.042", "info", "      17 13:45:01.042  info      m")),
         "a", std::nullopt, "13:45:01.042", "info", "      17 13:45:01.042  info      m"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RecordLine> parsed = ParseRecordLine(c.line);
        ASSERT_TRUE(parsed.has_value()) << c.line;
        EXPECT_EQ(parsed->tag, c.tag);
        EXPECT_EQ(parsed->seq, c.seq);
        EXPECT_EQ(parsed->time, c.time);
        EXPECT_EQ(parsed->level, c.level);
        EXPECT_EQ(parsed->message, c.message);
    }
}

TEST(RecordLineParse, RefusesLinesThatAreNotRecordLines) {
    const struct {
        const char* name;
        std::string line;
    } cases[] = {
        {"empty", ""},
        {"a message continuation", "second line of a message"},
        {"Hash Fail!", "Hash Fail!"},
        {"unknown level", "orders         17 13:45:01.042  verbose   m"},
        {"level in the wrong case", "orders         17 13:45:01.042  INFO      m"},
        {"one blank after the level", "orders         17 13:45:01.042  info     m"},
        {"time with a letter", "orders         17 13:4x:01.042  info      m"},
        {"tag field shorter than 9", "orders 13:45:01.042  info      m"},
        {"cut inside the level", "orders         17 13:45:01.042  inf"},
        {"cut before the message blanks", "orders         17 13:45:01.042  info    "},
        {"garbage bytes", std::string("\x01\xFF\x00\x7F garbage", 13)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseRecordLine(c.line).has_value()) << c.name;
    }
}

TEST(RecordLineParse, KnowsExactlyTheTenLevelNames) {
    for (const char* name : {"emerg", "alert", "crit", "error", "warn", "notice", "info",
                             "UIAction", "debug", "undef"}) {
        EXPECT_TRUE(IsLevelName(name)) << name;
    }
    for (const char* name : {"", "uiaction", "warning", "Info", "undef "}) {
        EXPECT_FALSE(IsLevelName(name)) << name;
    }
}

}  // namespace
}  // namespace Pellix::Cat
