// <pellix/Format.h>: the type-checked forms write the line that Write writes for the same
// text, in every line form, for every level and macro, and the macros evaluate their
// arguments only when the level mask accepts the level. Built twice: as C++20, where a plain
// literal is checked at compile time, and as C++17, where the functions take FMT_STRING.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <pellix/Format.h>

#include "library_fixture.h"

#if PELLIX_FORMAT_CONSTEVAL
#define CHECKED(literal) literal
#else
#define CHECKED(literal) FMT_STRING(literal)
#endif

// Counts the heap allocations of the calling thread while counting is on. The sanitizers keep
// operators new and delete of their own, so there it counts nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef COUNTS_ALLOCATIONS
#define COUNTS_ALLOCATIONS 1
#endif

namespace {
thread_local bool tCounting = false;
thread_local int tAllocations = 0;
}  // namespace

#if COUNTS_ALLOCATIONS
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (tCounting) ++tAllocations;
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace Pellix {
namespace {

// One record written both ways: with Write and a printf format, and with a type-checked form
// (`form` picks Pellix::Log, Pellix::Info or PELLIX_INFO).
struct Row {
    std::string name;
    std::function<void(CPellix&)> printfForm;
    std::function<void(CPellix&, int)> typedForm;
};
constexpr int kTypedForms = 3;

#define ROW(name, printfFormat, typedFormat, ...)                                        \
    Row {                                                                                \
        name, [=](CPellix& h) { h(CPellix::LvlInfo).Write(printfFormat, __VA_ARGS__); }, \
            [=](CPellix& h, int form) {                                                  \
                if (form == 0) {                                                         \
                    Pellix::Log(h, CPellix::LvlInfo, CHECKED(typedFormat), __VA_ARGS__); \
                } else if (form == 1) {                                                  \
                    Pellix::Info(h, CHECKED(typedFormat), __VA_ARGS__);                  \
                } else {                                                                 \
                    PELLIX_INFO(h, typedFormat, __VA_ARGS__);                            \
                }                                                                        \
            }                                                                            \
    }

std::vector<Row> EdgeRows() {
    const std::string big(3000, 'x');
    const std::string straddling = std::string(2047, 'y') + "\xc3\xa9";  // a 2-byte character
    const std::string withZero("a\0b", 3);
    return {
        ROW("text", "plain %s", "plain {}", "text"),
        ROW("int limits", "%d %d %u", "{} {} {}", INT_MIN, INT_MAX, UINT_MAX),
        ROW("64-bit", "%lld %llu", "{} {}", LLONG_MIN, ULLONG_MAX),
        ROW("fixed", "%.2f %.0f %.6f", "{:.2f} {:.0f} {:.6f}", 19.905, 2.5, -0.0),
        ROW("exponent", "%e %.3e %g", "{:e} {:.3e} {:g}", 12345.678, 1e-300, 0.0001),
        ROW("widths", "%8s|%-8d|%08.3f|%+d", "{:>8}|{:<8}|{:08.3f}|{:+}", "r", 42, 3.14159, 7),
        ROW("hex and char", "%x %X %#x %o %c", "{:x} {:X} {:#x} {:o} {}", 255, 255, 255, 8, 'A'),
        ROW("percent signs", "100%% of %s", "100% of {}", "50%"),
        ROW("cut at 2048", "%s", "{}", big.c_str()),
        ROW("cut inside a character", "%s", "{}", straddling.c_str()),
        ROW("zero byte ends the text", "%s", "{}", withZero),
        ROW("std::string", "[%s]", "[{}]", std::string("str")),
    };
}

// Integers, doubles at every precision and strings from a fixed seed.
std::vector<Row> GeneratedRows() {
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    std::vector<Row> rows;
    for (int i = 0; i < 60; ++i) {
        const long long n = static_cast<long long>(random());
        const double d = real(random);
        const int precision = i % 7;
        const std::string s(static_cast<size_t>(random() % 40), static_cast<char>('a' + i % 26));
        // Precision and value trade places between the two forms.
        rows.push_back(
            Row{"generated " + std::to_string(i),
                [=](CPellix& h) {
                    h(CPellix::LvlInfo).Write("%lld|%.*f|%s|%d", n, precision, d, s.c_str(), i);
                },
                [=](CPellix& h, int form) {
                    if (form == 0) {
                        Pellix::Log(h, CPellix::LvlInfo, CHECKED("{}|{:.{}f}|{}|{}"), n, d,
                                    precision, s, i);
                    } else if (form == 1) {
                        Pellix::Info(h, CHECKED("{}|{:.{}f}|{}|{}"), n, d, precision, s, i);
                    } else {
                        PELLIX_INFO(h, "{}|{:.{}f}|{}|{}", n, d, precision, s, i);
                    }
                }});
    }
    return rows;
}

struct Mode {
    const char* name;
    bool encrypt;
    bool serial;
    friend std::ostream& operator<<(std::ostream& out, const Mode& mode) {
        return out << mode.name;
    }
};

class FormatLineTest : public LibraryTest, public ::testing::WithParamInterface<Mode> {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(Init(0, GetParam().encrypt, GetParam().serial), 1);
    }
    // The bytes of storage `name` after `write` ran on a handle bound to it.
    std::string Written(const std::string& name, const std::function<void(CPellix&)>& write) {
        CPellix handle;
        handle.storage(name.c_str(), "gw");
        write(handle);
        (void)App().FindStorage(name)->Flush(7);
        return ReadFile(DayFile(name, kToday, GetParam().encrypt));
    }
    // Every row through every typed form gives the bytes of its printf form.
    void ExpectSameBytes(const std::vector<Row>& rows) {
        const std::string printed = Written("printf", [&](CPellix& h) {
            for (const Row& row : rows) row.printfForm(h);
        });
        ASSERT_FALSE(printed.empty());
        for (int form = 0; form < kTypedForms; ++form) {
            const std::string typed = Written("typed" + std::to_string(form), [&](CPellix& h) {
                for (const Row& row : rows) row.typedForm(h, form);
            });
            if (typed == printed) continue;
            // Name the first row that differs.
            for (const Row& row : rows) {
                const std::string one = Written("p-" + row.name, row.printfForm);
                const std::string other = Written("t-" + row.name + std::to_string(form),
                                                  [&](CPellix& h) { row.typedForm(h, form); });
                EXPECT_EQ(other, one) << row.name << ", form " << form;
            }
            FAIL() << "form " << form;
        }
    }
};

TEST_P(FormatLineTest, EdgeCasesGiveTheLinesOfWrite) { ExpectSameBytes(EdgeRows()); }

TEST_P(FormatLineTest, GeneratedValuesGiveTheLinesOfWrite) { ExpectSameBytes(GeneratedRows()); }

INSTANTIATE_TEST_SUITE_P(LineForms, FormatLineTest,
                         ::testing::Values(Mode{"plain", false, false},
                                           Mode{"numbered", false, true},
                                           Mode{"encrypted", true, false}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param.name);
                         });

// The macros print through the library's printf engine where they can; the functions always
// through the formatter. Values of every kind, edges first, then random ones from a fixed
// seed (bit patterns of every exponent, exact binary fractions that are ties at some
// precision, values around 2^53): both ways must give the same lines.
TEST_P(FormatLineTest, MacrosPrintWhatTheFormatterPrints) {
    std::mt19937_64 random(20261225);
    std::vector<double> doubles = {0.0,
                                   -0.0,
                                   0.5,
                                   1.5,
                                   2.5,
                                   -2.5,
                                   0.125,
                                   0.375,
                                   19.905,
                                   1e-320,
                                   9007199254740991.0,
                                   9007199254740992.0,
                                   -9007199254740993.0,
                                   1e300,
                                   NAN,
                                   -NAN,
                                   INFINITY,
                                   -INFINITY};
    for (int i = 0; i < 300; ++i) {
        uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        doubles.push_back(value);
        // k / 2^m: a tie at precision m - 1 and below, when m is small.
        doubles.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) /
                          static_cast<double>(1u << (random() % 8)));
        doubles.push_back(std::ldexp(1.0, 53) - static_cast<double>(random() % 64));
    }
    std::vector<int> ints = {0, -1, INT_MIN, INT_MAX, 42};
    for (int i = 0; i < 200; ++i) ints.push_back(static_cast<int>(random()));
    const std::string nearLimit(2040, 'z');
    const char* const nullText = nullptr;
    int hereLine = 0;  // of the _HERE macro: the macros run first
    const auto both = [&](CPellix& h, bool macro) {
        for (const double d : doubles) {
            if (macro) {
                PELLIX_INFO(h, "{:.0f}|{:.1f}|{:.2f}|{:.3f}", d, d, d, d);
                PELLIX_INFO(h, "{:.4f}|{:.5f}|{:.6f}", d, d, d);
            } else {
                Pellix::Info(h, CHECKED("{:.0f}|{:.1f}|{:.2f}|{:.3f}"), d, d, d, d);
                Pellix::Info(h, CHECKED("{:.4f}|{:.5f}|{:.6f}"), d, d, d);
            }
        }
        for (const int n : ints) {
            const short s = static_cast<short>(n);
            const std::string text = std::to_string(n) + "%d {}";
            const CString cs(text.c_str());
            if (macro) {
                PELLIX_INFO(h, "100% {{{}}} {} [{}] {}|{}", n, s, text, cs, text.c_str());
                hereLine = __LINE__ + 1;
                PELLIX_WARNING_HERE(h, "{} at {:.2f}", n, n / 7.0);
            } else {
                Pellix::Info(h, CHECKED("100% {{{}}} {} [{}] {}|{}"), n, s, text, cs, text.c_str());
                Pellix::Warning(h, CHECKED("format_line_test.cpp:{} {} at {:.2f}"), hereLine, n,
                                n / 7.0);
            }
        }
        // Messages at and past the 2048 characters, and a null C string.
        for (const std::string tail : {"", "12345678", "123456789"}) {
            if (macro) {
                PELLIX_INFO(h, "{}{}", nearLimit, tail);
                PELLIX_INFO(h, "{} {}", 1, nullText);
            } else {
                Pellix::Info(h, CHECKED("{}{}"), nearLimit, tail);
                Pellix::Info(h, CHECKED("{} {}"), 1, nullText);
            }
        }
    };
    const std::string printed = Written("macros", [&](CPellix& h) { both(h, true); });
    const std::string formatted = Written("formatter", [&](CPellix& h) { both(h, false); });
    ASSERT_FALSE(formatted.empty());
    EXPECT_TRUE(printed == formatted);
    // Name the first line that differs.
    const std::vector<std::string> expected =
        LinesOf(DayFile("formatter", kToday, GetParam().encrypt));
    const std::vector<std::string> lines = LinesOf(DayFile("macros", kToday, GetParam().encrypt));
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

// The printf forms the macros use, and the formats they leave to the formatter.
TEST(PrintfFormatOfTest, OnlyWhatTheEngineBuildsAlikeIsTurned) {
    using Detail::PrintfKind;
    constexpr PrintfKind I = PrintfKind::kInt, S = PrintfKind::kString, D = PrintfKind::kDouble,
                         O = PrintfKind::kOther;
    struct Case {
        const char* format;
        std::vector<PrintfKind> kinds;
        const char* printf;  // null: left to the formatter
    };
    const Case cases[] = {
        {"order {} filled at {:.2f} for account {}",
         {I, D, S},
         "order %d filled at %.2f for account %s"},
        {"no arguments", {}, "no arguments"},
        {"100% {{{}}}", {I}, "100%% {%d}"},
        {"{:.0f}{:.6f}", {D, D}, "%.0f%.6f"},
        {"{:.7f}", {D}, nullptr},  // the engine prints 6 decimals at most
        {"{}", {D}, nullptr},      // shortest form: no printf conversion prints it
        {"{}", {O}, nullptr},      // 64-bit, unsigned, char, bool, ...
        {"{:.2f}", {I}, nullptr},
        {"{:>8}", {S}, nullptr},
        {"{0}", {I}, nullptr},
        {"{} {}", {I}, nullptr},  // an argument short
        {"{}", {I, I}, nullptr},  // one too many
        {"a } b", {}, nullptr},
    };
    for (const Case& c : cases) {
        std::array<PrintfKind, 3> kinds{};
        for (size_t k = 0; k < c.kinds.size(); ++k) kinds[k] = c.kinds[k];
        const size_t chars = std::strlen(c.format);
        // The table's kinds, padded to three arguments: a case of fewer uses fewer.
        const auto translate = [&](auto n) {
            std::array<PrintfKind, decltype(n)::value> used{};
            for (size_t k = 0; k < used.size(); ++k) used[k] = kinds[k];
            return Detail::ToPrintfFormat<Detail::PrintfFormatSize(64)>(c.format, chars, used);
        };
        Detail::PrintfFormat<Detail::PrintfFormatSize(64)> result;
        switch (c.kinds.size()) {
            case 0:
                result = translate(std::integral_constant<size_t, 0>());
                break;
            case 1:
                result = translate(std::integral_constant<size_t, 1>());
                break;
            case 2:
                result = translate(std::integral_constant<size_t, 2>());
                break;
            default:
                result = translate(std::integral_constant<size_t, 3>());
                break;
        }
        EXPECT_EQ(result.ok, c.printf != nullptr) << c.format;
        if (result.ok && c.printf != nullptr) {
            EXPECT_STREQ(result.text + Detail::kHerePrefixChars, c.printf) << c.format;
        }
    }
    // The benchmark's record goes the engine's way.
    static_assert(Detail::PrintfKindOf<const char(&)[4]>() == PrintfKind::kString, "");
    static_assert(Detail::PrintfKindOf<long long>() == PrintfKind::kOther, "");
}

class FormatLevelsTest : public LibraryTest {};

// Each level's function and macros against Write at that level.
TEST_F(FormatLevelsTest, EveryLevelHasItsFunctionAndMacros) {
    ASSERT_EQ(Init(), 1);
    CPellix expected;
    expected.storage("expected", "gw");
    CPellix typed;
    typed.storage("typed", "gw");
#define LEVEL(Function, MACRO, MACRO_HERE, lvl)                              \
    Pellix::Function(typed, CHECKED("{} {}"), #Function, 1);                 \
    MACRO(typed, "{} {}", #Function, 2);                                     \
    MACRO_HERE(typed, "{} {}", #Function, 3);                                \
    for (int k = 1; k <= 2; ++k) expected(lvl).Write("%s %d", #Function, k); \
    expected(lvl).Write("format_line_test.cpp:%d %s %d", __LINE__, #Function, 3);
    LEVEL(Emergency, PELLIX_EMERGENCY, PELLIX_EMERGENCY_HERE, CPellix::LvlEmergency)
    LEVEL(Alert, PELLIX_ALERT, PELLIX_ALERT_HERE, CPellix::LvlAlert)
    LEVEL(Critical, PELLIX_CRITICAL, PELLIX_CRITICAL_HERE, CPellix::LvlCritical)
    LEVEL(Error, PELLIX_ERROR, PELLIX_ERROR_HERE, CPellix::LvlError)
    LEVEL(Warning, PELLIX_WARNING, PELLIX_WARNING_HERE, CPellix::LvlWarning)
    LEVEL(Notice, PELLIX_NOTICE, PELLIX_NOTICE_HERE, CPellix::LvlNotice)
    LEVEL(Info, PELLIX_INFO, PELLIX_INFO_HERE, CPellix::LvlInfo)
    LEVEL(UIAction, PELLIX_UIACTION, PELLIX_UIACTION_HERE, CPellix::LvlUIAction)
    LEVEL(Debug, PELLIX_DEBUG, PELLIX_DEBUG_HERE, CPellix::LvlDebug)
#undef LEVEL
    PELLIX_LOG(typed, CPellix::LvlInfo, "no arguments");
    expected(CPellix::LvlInfo).Write("no arguments");
    PELLIX_LOG_HERE(typed, CPellix::LvlWarning, "{}", "here");
    expected(CPellix::LvlWarning).Write("format_line_test.cpp:%d here", __LINE__ - 1);
    PellixFini();
    const auto lines = LinesOf(DayFile("typed"));
    EXPECT_EQ(lines.size(), 9u * 3u + 2u);
    EXPECT_EQ(lines, LinesOf(DayFile("expected")));
}

TEST_F(FormatLevelsTest, TheHandlesLevelStaysAsItWas) {
    ASSERT_EQ(Init(), 1);
    CPellix handle;
    handle.storage("s", "gw");
    handle(CPellix::LvlError);
    Pellix::Debug(handle, CHECKED("typed {}"), 1);
    handle.Write("classic");  // still at the level set before
    PellixFini();
    const auto lines = LinesOf(DayFile("s"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(24), "debug     typed 1");
    EXPECT_EQ(lines[1].substr(24), "error     classic");
}

TEST_F(FormatLevelsTest, AFormatThatFailsWhileRunningWritesTheFormat) {
    ASSERT_EQ(Init(), 1);
    CPellix handle;
    handle.storage("s", "gw");
    PELLIX_INFO(handle, "width {:{}}", 1, -1);  // a negative width is known only at run time
    PellixFini();
    const auto lines = LinesOf(DayFile("s"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(34), "width {:{}}");
}

TEST_F(FormatLevelsTest, FormattingTakesNothingFromTheHeap) {
    if (!COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer's allocator is not counted";
    ASSERT_EQ(Init(), 1);
    // A handle bound to no storage: the library takes the message and drops it, so what is
    // counted is the formatting and the call.
    CPellix handle;
    const std::string account = "a-long-account-name-beyond-any-small-string";
    tCounting = true;
    for (int k = 0; k < 100; ++k) {
        PELLIX_INFO_HERE(handle, "order {} filled at {:.2f} for account {}", k, k * 1.5, account);
        Pellix::Info(handle, CHECKED("order {} filled at {:.2f} for account {}"), k, k * 1.5,
                     account);
    }
    tCounting = false;
    EXPECT_EQ(tAllocations, 0);
}

class LazyLevelTest : public LibraryTest {};

TEST_F(LazyLevelTest, ArgumentsAreEvaluatedOnlyForAcceptedLevels) {
    ASSERT_EQ(Init(CPellix::LvlError | CPellix::LvlInfo), 1);
    CPellix handle;
    handle.storage("s", "gw");
    int evaluated = 0;
    const auto count = [&evaluated] { return ++evaluated; };
    struct Call {
        CPellix::Lvl level;
        std::function<void()> log;
    };
#define CALL(lvl, MACRO, MACRO_HERE)                                \
    Call{lvl, [&] { MACRO(handle, "{}", count()); }}, Call {        \
        lvl, [&] { MACRO_HERE(handle, "{} {}", count(), count()); } \
    }
    const std::vector<Call> calls = {
        CALL(CPellix::LvlEmergency, PELLIX_EMERGENCY, PELLIX_EMERGENCY_HERE),
        CALL(CPellix::LvlAlert, PELLIX_ALERT, PELLIX_ALERT_HERE),
        CALL(CPellix::LvlCritical, PELLIX_CRITICAL, PELLIX_CRITICAL_HERE),
        CALL(CPellix::LvlError, PELLIX_ERROR, PELLIX_ERROR_HERE),
        CALL(CPellix::LvlWarning, PELLIX_WARNING, PELLIX_WARNING_HERE),
        CALL(CPellix::LvlNotice, PELLIX_NOTICE, PELLIX_NOTICE_HERE),
        CALL(CPellix::LvlInfo, PELLIX_INFO, PELLIX_INFO_HERE),
        CALL(CPellix::LvlUIAction, PELLIX_UIACTION, PELLIX_UIACTION_HERE),
        CALL(CPellix::LvlDebug, PELLIX_DEBUG, PELLIX_DEBUG_HERE),
        Call{CPellix::LvlDebug, [&] { PELLIX_LOG(handle, CPellix::LvlDebug, "{}", count()); }},
        Call{CPellix::LvlError, [&] { PELLIX_LOG(handle, CPellix::LvlError, "{}", count()); }},
    };
#undef CALL
    size_t records = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const int before = evaluated;
        calls[i].log();
        const bool accepted = (calls[i].level & (CPellix::LvlError | CPellix::LvlInfo)) != 0;
        EXPECT_EQ(evaluated > before, accepted) << "call " << i;
        if (accepted) ++records;
    }
    // The handle is evaluated once, whether or not the level passes.
    int handles = 0;
    const auto next = [&]() -> CPellix& {
        ++handles;
        return handle;
    };
    PELLIX_DEBUG(next(), "{}", count());
    PELLIX_INFO(next(), "{}", 1);
    ++records;
    EXPECT_EQ(handles, 2);
    PellixFini();
    EXPECT_EQ(LinesOf(DayFile("s")).size(), records);
}

}  // namespace
}  // namespace Pellix
