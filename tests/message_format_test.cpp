// The record message: the hand-written printer of the common format forms against the C
// runtime's vsnprintf on many generated values, and the forms it must leave to vsnprintf.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "logger/FastFormat.h"
#include "logger/RecordWriter.h"

namespace Pellix {
namespace {

constexpr size_t kRoom = 2049;

// What the hand-written printer makes of the call in `room` bytes; nothing when it declines.
// The bytes after the room must stay as they were, whatever it printed.
std::optional<std::string> FastIn(size_t room, const char* format, va_list args) {
    constexpr size_t kGuardBytes = 32;
    std::vector<char> out(room + kGuardBytes, '#');
    size_t length = 0;
    const bool printed = TryFastFormat(out.data(), room, format, args, &length);
    EXPECT_EQ(std::string(out.end() - kGuardBytes, out.end()), std::string(kGuardBytes, '#'))
        << "wrote past its room: " << format;
    if (!printed) return std::nullopt;
    EXPECT_EQ(out[length], '\0') << format;
    return std::string(out.data(), length);
}

std::optional<std::string> FastInRoom(size_t room, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::optional<std::string> printed = FastIn(room, format, args);
    va_end(args);
    return printed;
}

std::optional<std::string> Fast(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::optional<std::string> printed = FastIn(kRoom, format, args);
    va_end(args);
    return printed;
}

// The C runtime's output, cut at 2048 characters, up to its first zero byte.
std::string Printf(const char* format, ...) {
    std::vector<char> out(kRoom, '\0');
    va_list args;
    va_start(args, format);
    (void)std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    return std::string(out.data());
}

// The record path's message.
std::string Record(const char* format, ...) {
    MessageBuffer buffer;
    va_list args;
    va_start(args, format);
    const std::string_view message = FormatRecordMessage(buffer, format, args);
    va_end(args);
    return std::string(message);
}

double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

const char* const kFixedFormats[] = {"%.0f", "%.1f", "%.2f", "%.3f", "%.4f", "%.5f", "%.6f"};

// Doubles the printer must take: finite, below 2^53 in magnitude.
std::vector<double> TakenDoubles(int precision) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  2.5,
                                  0.125,
                                  0.375,
                                  -0.125,
                                  0.005,
                                  0.015,
                                  0.045,
                                  1.005,
                                  2.675,
                                  1.0 / 3.0,
                                  2.0 / 3.0,
                                  0.9999995,
                                  9.9999995,
                                  999999.9999995,
                                  0.9999999999999999,
                                  1e-300,
                                  -1e-300,
                                  DBL_MIN,
                                  -DBL_MIN,
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  4503599627370495.5,  // 2^52 - 0.5
                                  4503599627370496.5,
                                  9007199254740991.0,  // 2^53 - 1
                                  -9007199254740991.0,
                                  123456.785,
                                  4294967295.5,  // 2^32 - 0.5
                                  4294967296.25,
                                  -4294967296.75,
                                  99999999999.995,
                                  100000.0,
                                  100999.99,
                                  1e15 + 0.3};
    std::mt19937_64 random(20240226u + static_cast<unsigned>(precision));
    // Exact ties of this precision, j / 2^(precision+1) with j odd, and their neighbours.
    for (int i = 0; i < 4000; ++i) {
        const uint64_t j = (random() >> (11 + random() % 40)) | 1u;
        const double tie = std::ldexp(static_cast<double>(j), -(precision + 1));
        if (std::fabs(tie) >= 9007199254740992.0) continue;
        values.push_back(tie);
        values.push_back(-tie);
        values.push_back(std::nextafter(tie, 0.0));
        values.push_back(std::nextafter(tie, 1e300));
    }
    // Decimal-looking values such as prices: i / 10^k.
    for (int i = 0; i < 4000; ++i) {
        const double scale = std::pow(10.0, static_cast<double>(random() % 8));
        values.push_back(static_cast<double>(random() % 100000000) / scale);
    }
    // Any bit pattern whose magnitude is below 2^53, denormals included.
    while (values.size() < 30000) {
        const double d = FromBits(random());
        if (std::isfinite(d) && std::fabs(d) < 9007199254740992.0) values.push_back(d);
    }
    return values;
}

TEST(MessageFormatTest, FixedPointDoublesPrintAsTheRuntimeDoes) {
    for (int precision = 0; precision <= 6; ++precision) {
        const char* const format = kFixedFormats[precision];
        for (const double value : TakenDoubles(precision)) {
            const std::optional<std::string> fast = Fast(format, value);
            ASSERT_TRUE(fast.has_value()) << format << " declined " << Printf("%.17g", value);
            ASSERT_EQ(*fast, Printf(format, value)) << format << " of " << Printf("%.17g", value);
        }
    }
}

TEST(MessageFormatTest, DoublesItDeclinesGoToTheRuntime) {
    const double declined[] = {std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               9007199254740992.0,
                               -9007199254740992.0,
                               1e300,
                               DBL_MAX,
                               -DBL_MAX};
    for (int precision = 0; precision <= 6; ++precision) {
        const char* const format = kFixedFormats[precision];
        for (const double value : declined) {
            EXPECT_FALSE(Fast(format, value).has_value()) << format;
            EXPECT_EQ(Record(format, value), Printf(format, value)) << format;
        }
    }
}

TEST(MessageFormatTest, IntegersPrintAsTheRuntimeDoes) {
    std::vector<int> values = {0,   1,       -1,      9,           10,          -10,     99,
                               100, INT_MAX, INT_MIN, INT_MIN + 1, INT_MAX - 1, 1000000, -999999};
    std::mt19937 random(7u);
    for (int i = 0; i < 20000; ++i) values.push_back(static_cast<int>(random()));
    for (const int value : values) {
        const std::optional<std::string> fast = Fast("%d", value);
        ASSERT_TRUE(fast.has_value());
        ASSERT_EQ(*fast, Printf("%d", value));
    }
}

TEST(MessageFormatTest, TheRecordOfTheBenchmarkPrintsAsTheRuntimeDoes) {
    const char* const format = "order %d filled at %.2f for account %s";
    std::mt19937_64 random(11u);
    for (int i = 0; i < 20000; ++i) {
        const int order = static_cast<int>(random());
        const double price = static_cast<double>(random() % 100000000) / 100.0;
        const std::string account = "ACCT-" + std::to_string(random() % 10000000000u);
        const std::optional<std::string> fast = Fast(format, order, price, account.c_str());
        ASSERT_TRUE(fast.has_value());
        ASSERT_EQ(*fast, Printf(format, order, price, account.c_str()));
        ASSERT_EQ(Record(format, order, price, account.c_str()), *fast);
    }
}

TEST(MessageFormatTest, TextAndStringsPrintAsTheRuntimeDoes) {
    const std::string long2047(2047, 'a');
    const std::string long2048(2048, 'b');
    struct Case {
        const char* name;
        const char* format;
        const char* argument;
    };
    const Case cases[] = {
        {"plain text", "no conversions at all", ""},
        {"empty format", "", ""},
        {"percent sign", "100%% done %s", "ok"},
        {"percent in the argument", "%s", "50% %d %s"},
        {"empty string", "[%s]", ""},
        {"string of 2047", "%s", long2047.c_str()},
        {"string of 2048", "%s", long2048.c_str()},
        {"string at the end", "x=%s", "y"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> fast = Fast(c.format, c.argument);
        ASSERT_TRUE(fast.has_value()) << c.name;
        EXPECT_EQ(*fast, Printf(c.format, c.argument)) << c.name;
        EXPECT_EQ(Record(c.format, c.argument), *fast) << c.name;
    }
}

// The printer finds a run's end sixteen bytes at a time: the format and a string argument at
// every alignment and of every length up to three such steps, each followed by bytes that a
// misread end would print or take for a conversion.
TEST(MessageFormatTest, TextAtEveryAlignmentPrintsAsTheRuntimeDoes) {
    std::mt19937 random(1226);
    for (size_t offset = 0; offset < 32; ++offset) {
        for (size_t length = 0; length <= 48; ++length) {
            std::vector<char> place(offset + length + 64);
            for (char& c : place) c = "%dsx%"[random() % 5];
            char* const text = place.data() + offset;
            for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + random() % 26);
            text[length] = '\0';
            const std::string want(text, length);
            EXPECT_EQ(Fast(text), want) << offset << " " << length;
            EXPECT_EQ(Fast("[%s]", text), "[" + want + "]") << offset << " " << length;
            // A conversion right after the run, and a run that fills the room exactly.
            text[length] = '%';
            text[length + 1] = 'd';
            text[length + 2] = '\0';
            EXPECT_EQ(Fast(text, 7), want + "7") << offset << " " << length;
            text[length] = '\0';
            EXPECT_EQ(FastInRoom(length + 1, text), want) << offset << " " << length;
            EXPECT_EQ(FastInRoom(length + 3, "[%s]", text), "[" + want + "]") << offset;
            EXPECT_EQ(FastInRoom(length + 2, "[%s]", text), std::nullopt) << offset;
            if (length > 0) {
                EXPECT_EQ(FastInRoom(length, text), std::nullopt) << offset;
            }
        }
    }
}

TEST(MessageFormatTest, OutputBeyond2048CharactersIsCutByTheRuntime) {
    const std::string text(2040, 'c');
    const char* const cases[] = {"%s and more text", "%s%s", "%s 1234567890"};
    for (const char* format : cases) {
        EXPECT_FALSE(Fast(format, text.c_str(), text.c_str()).has_value()) << format;
        const std::string record = Record(format, text.c_str(), text.c_str());
        EXPECT_EQ(record, Printf(format, text.c_str(), text.c_str())) << format;
        EXPECT_EQ(record.size(), 2048u) << format;
    }
    const std::string longFormat(3000, 'f');
    EXPECT_FALSE(Fast(longFormat.c_str()).has_value());
    EXPECT_EQ(Record(longFormat.c_str()), longFormat.substr(0, 2048));
}

TEST(MessageFormatTest, OtherFormsAreDeclined) {
    // Each format declines at its first conversion, before reading an argument.
    const char* const declined[] = {"%5d",  "%-d",  "%+d",    "% d",  "%05d", "%ld", "%i",
                                    "%u",   "%x",   "%c",     "%e",   "%g",   "%f",  "%.7f",
                                    "%.f",  "%.2e", "%10.2f", "%-s",  "%.3s", "%p",  "%",
                                    "ab %", "%*d",  "%lf",    "%.2lf"};
    for (const char* format : declined) {
        EXPECT_FALSE(Fast(format).has_value()) << format;
    }
    EXPECT_FALSE(Fast("%s", static_cast<const char*>(nullptr)).has_value());
}

TEST(MessageFormatTest, ARoundingModeOtherThanNearestIsDeclined) {
    const int saved = std::fegetround();
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const bool declined = !Fast("%.2f", 0.125).has_value();
    const std::string record = Record("%.2f", 0.125);
    const std::string runtime = Printf("%.2f", 0.125);
    std::fesetround(saved);
    EXPECT_TRUE(declined);
    EXPECT_EQ(record, runtime);
}

}  // namespace
}  // namespace Pellix
