// The record-line grammar against the writer: every line the formatter prints parses back to
// its fields, for generated tags, numbers, times, levels and messages; a line cut short after
// its time still gives its number; nothing else does.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "format/RecordLine.h"
#include "platform/testing/ManualClockEnv.h"  // MakeLocalTime

namespace Pellix {
namespace {

struct Fields {
    std::string tag;
    bool numbered = true;
    int seqNo = 0;
    LocalTime time;
    std::string level;
    std::string message;
};

std::string Printed(const Fields& f) {
    std::string line;
    if (f.numbered) {
        AppendNumberedLine(line, f.tag, f.seqNo, f.time, f.level, f.message);
    } else {
        AppendPlainLine(line, f.tag, f.time, f.level, f.message);
    }
    return line;
}

std::string TimeText(const LocalTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second,
                  t.millisecond);
    return text;
}

std::string WithoutTrailingBlanks(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Parses the printed line (without its line end) and compares every field.
void ExpectRoundTrip(const Fields& f) {
    const std::string line = Printed(f);
    ASSERT_GE(line.size(), 2u);
    ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
    const std::string_view text(line.data(), line.size() - 2);
    const std::optional<RecordLineFields> parsed = ParseRecordLine(text);
    ASSERT_TRUE(parsed.has_value()) << line;
    // Blanks at a tag's end cannot be told from its padding.
    EXPECT_EQ(std::string(parsed->tag), WithoutTrailingBlanks(f.tag)) << line;
    ASSERT_EQ(parsed->seqNo.has_value(), f.numbered) << line;
    if (f.numbered) {
        EXPECT_EQ(*parsed->seqNo, f.seqNo) << line;
    }
    EXPECT_EQ(parsed->time, TimeText(f.time)) << line;
    EXPECT_EQ(parsed->level, f.level) << line;
    EXPECT_EQ(parsed->message, f.message) << line;
    EXPECT_FALSE(ParseCutRecordLine(text).has_value()) << "a whole line is no cut one: " << line;
}

// Random text from `alphabet` of up to `maxLength` characters.
std::string RandomText(std::mt19937& random, const std::string& alphabet, size_t maxLength) {
    std::uniform_int_distribution<size_t> length(0, maxLength);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string text(length(random), ' ');
    for (char& c : text) c = alphabet[pick(random)];
    return text;
}

TEST(RecordLineGrammar, EdgesRoundTrip) {
    const LocalTime noon = MakeLocalTime(2024, 2, 26, 12, 0, 0, 0);
    const LocalTime last = MakeLocalTime(2024, 2, 26, 23, 59, 59, 999);
    const std::vector<Fields> cases = {
        {"", true, 1, noon, "emerg", ""},
        {"orders", true, 17, noon, "info", "order 4711 accepted"},
        {"ninechars", true, 9999999, last, "UIAction", "x"},
        {"tenchars10", true, 10000000, noon, "debug", "y"},
        {"node12345678", true, 41, noon, "warn", "tag of 12 ending in digits"},
        {"ab3456789012", true, 41, noon, "crit", "digits where the number was"},
        {"job 42", true, 7, noon, "notice", "tag holding a blank and digits"},
        {"averylongtagindeed", true, INT_MAX, noon, "alert", "widest number"},
        {"t", true, 0, noon, "undef", "number 0"},
        {"t", true, -5, noon, "error", "negative number"},
        {"t", true, INT_MIN, noon, "error", "smallest number"},
        {"a", true, 4, noon, "notice", "  50% of 12:00:00.000  info      x  "},
        {"a", true, 4, noon, "info", "      17 13:45:01.042  info      m"},
        {"a", true, 4, noon, "info", "line\r\nbreaks\nand \xC3\xA9 \xFF bytes"},
        {"a", true, 4, noon, "info", std::string(100000, 'm')},
        {"orders", false, 0, noon, "error", "refused"},
        {"", false, 0, noon, "info", "m"},
        {"node12345", false, 0, noon, "info", "plain tag of 9 ending in digits"},
        {"my tag", false, 0, noon, "info", "plain tag holding a blank"},
        {"averylongtag", false, 0, last, "warn", ""},
        {"a", false, 0, noon, "info", "      17 13:45:01.042  info      m"},
    };
    for (const Fields& f : cases) {
        SCOPED_TRACE(f.tag + " / " + f.message.substr(0, 40));
        ExpectRoundTrip(f);
    }
}

TEST(RecordLineGrammar, GeneratedLinesRoundTrip) {
    // Tags draw from characters that can form neither a level name nor, for plain lines, a
    // number field, so each line has exactly one reading; messages draw from everything.
    const std::string numberedTagAlphabet = "aZ9 :.-_/xyzQ0123456789";
    const std::string plainTagAlphabet = "aZ :.-_/xyzQ";
    std::string anyByte;
    for (int c = 1; c < 256; ++c) anyByte += static_cast<char>(c);
    std::mt19937 random(20240226);
    std::uniform_int_distribution<int> number(INT_MIN, INT_MAX);
    std::uniform_int_distribution<int> small(0, 20000000);
    std::uniform_int_distribution<int> hour(0, 23), minute(0, 59), millisecond(0, 999);
    std::uniform_int_distribution<size_t> level(0, kLevelNames.size() - 1);
    for (int i = 0; i < 20000; ++i) {
        Fields f;
        f.numbered = i % 3 != 0;
        f.tag = RandomText(random, f.numbered ? numberedTagAlphabet : plainTagAlphabet, 24);
        f.seqNo = i % 2 == 0 ? small(random) : number(random);
        f.time = MakeLocalTime(2024, 2, 26, hour(random), minute(random), minute(random),
                               millisecond(random));
        f.level = std::string(kLevelNames[level(random)]);
        f.message = RandomText(random, i % 4 == 0 ? anyByte : "info 12:00:00.000 9 ", 200);
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectRoundTrip(f);
        if (HasFailure()) return;
    }
}

TEST(RecordLineGrammar, EveryCutOfANumberedLineAfterItsTimeGivesItsNumber) {
    for (const std::string& tag : {std::string("web"), std::string("averylongtag12")}) {
        for (int seqNo : {41, 123456789}) {
            Fields f{tag, true, seqNo, MakeLocalTime(2024, 2, 26, 13, 45, 1, 250), "info", "m"};
            const std::string line = Printed(f);
            const size_t timeEnd = line.find("13:45:01.250") + 12;
            const size_t levelEnd = timeEnd + 2 + kLevelWidth + 2;
            for (size_t cut = 0; cut < line.size(); ++cut) {
                SCOPED_TRACE(tag + " " + std::to_string(seqNo) + " cut at " + std::to_string(cut));
                const std::string_view text(line.data(), cut);
                const std::optional<RecordLineFields> whole = ParseRecordLine(text);
                const std::optional<RecordLineFields> cutShort = ParseCutRecordLine(text);
                EXPECT_EQ(whole.has_value(), cut >= levelEnd);
                EXPECT_EQ(cutShort.has_value(), cut >= timeEnd && cut < levelEnd);
                if (cutShort) {
                    EXPECT_EQ(cutShort->seqNo, seqNo);
                    EXPECT_EQ(std::string(cutShort->tag), tag);
                }
            }
        }
    }
}

TEST(RecordLineGrammar, OnlyALineCutAfterItsTimeIsACutLine) {
    const struct {
        const char* name;
        std::string line;
    } cases[] = {
        {"a whole line", "orders         17 13:45:01.042  info      m"},
        {"a whole line without a message", "orders         17 13:45:01.042  info      "},
        {"cut inside the time", "orders         17 13:45:01.04"},
        {"a plain line cut after its time", "orders    13:45:01.042  in"},
        {"no level's beginning after the time", "orders         17 13:45:01.042  verb"},
        {"one blank too many", "orders         17 13:45:01.042   in"},
        {"a tag field shorter than 9", "orders 17 13:45:01.042  in"},
        {"a message ending in a time", "orders         17 13:45:01.042  info      at 12:00:00.000"},
        {"Hash Fail!", std::string(kEncryptFailureText)},
    };
    for (const auto& c : cases) {
        const std::optional<RecordLineFields> cut = ParseCutRecordLine(c.line);
        EXPECT_FALSE(cut.has_value() && cut->seqNo.has_value()) << c.name;
    }
    const std::optional<RecordLineFields> plainCut =
        ParseCutRecordLine("orders    13:45:01.042  in");
    ASSERT_TRUE(plainCut.has_value()) << "a plain line cut short reads, without a number";
    EXPECT_FALSE(plainCut->seqNo.has_value());
}

TEST(RecordLineGrammar, SeriesAndLevels) {
    EXPECT_FALSE(IsNumberedSeries(false, false));
    EXPECT_TRUE(IsNumberedSeries(false, true));
    EXPECT_TRUE(IsNumberedSeries(true, false));
    EXPECT_TRUE(IsNumberedSeries(true, true));
    for (std::string_view name : kLevelNames) EXPECT_TRUE(IsLevelName(name)) << name;
    for (const char* name : {"", "uiaction", "warning", "Info", "undef "}) {
        EXPECT_FALSE(IsLevelName(name)) << name;
    }
    EXPECT_EQ(kEncryptFailureLine, "Hash Fail!\r\n");
    EXPECT_EQ(kEncryptFailureText, "Hash Fail!");
}

}  // namespace
}  // namespace Pellix
