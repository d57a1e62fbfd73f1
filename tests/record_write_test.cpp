// Records written through CPellix: which lines reach the storage's file, and in what form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

class RecordWriteTest : public LibraryTest {
  protected:
    // Writes through `write` on a handle bound to "s" with tag "gw", then flushes everything.
    template <typename WriteFn>
    std::vector<std::string> Written(WriteFn write) {
        TestHandle handle;
        handle.storage("s", "gw");
        write(handle);
        PellixFini();
        return LinesOf(DayFile("s"));
    }
};

TEST_F(RecordWriteTest, PlainLineCarriesTagTimeLevelAndMessage) {
    ASSERT_EQ(Init(), 1);
    const auto lines = Written([](CPellix& h) { h(CPellix::LvlInfo).Write("hello %d", 5); });
    EXPECT_EQ(lines, std::vector<std::string>{"gw        10:20:30.400  info      hello 5"});
}

TEST_F(RecordWriteTest, NumberedLineWhenSerialIsOn) {
    ASSERT_EQ(Init(0, false, true), 1);
    const auto lines = Written([](CPellix& h) {
        h(CPellix::LvlInfo).Write("one");
        h(CPellix::LvlWarning, "longer-tag12").Write(std::string("two"));
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "gw              1 10:20:30.400  info      one",
                         "longer-tag12       2 10:20:30.400  warn      two",
                     }));
}

TEST_F(RecordWriteTest, FormatFormsCutAt2048StringFormsDoNot) {
    ASSERT_EQ(Init(), 1);
    const std::string big(3000, 'x');
    const auto lines = Written([&big](CPellix& h) {
        h(CPellix::LvlInfo).Write("%s", big.c_str());
        h(CPellix::LvlInfo).Write(big);
        h(CPellix::LvlInfo).Write(CString(big));
        h.Write2(CPellix::LvlInfo, "%s", big.c_str());
        h.Write2(CPellix::LvlInfo, big);
        h.Write2(CPellix::LvlInfo, CString(big));
    });
    const size_t messageColumn = 34;
    ASSERT_EQ(lines.size(), 6u);
    const std::vector<size_t> expected = {2048, 3000, 3000, 2048, 3000, 3000};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size() - messageColumn, expected[i]) << "record " << i;
        EXPECT_EQ(lines[i].find_first_not_of('x', messageColumn), std::string::npos);
    }
}

// The format forms print their message straight into the line after its head, unless the head
// is too long for that (a long tag): either way the line is the one the string form gives for
// the same text, in every series, at every tag length around that limit.
TEST_F(RecordWriteTest, FormatFormsGiveTheLineOfTheirTextAtEveryTagLength) {
    const std::string big(3000, 'y');
    struct Message {
        const char* name;
        std::function<void(CPellix&)> write;
        std::string text;
    };
    const std::vector<Message> messages = {
        {"empty", [](CPellix& h) { h(CPellix::LvlInfo).Write("%s", ""); }, ""},
        {"fast form", [](CPellix& h) { h(CPellix::LvlInfo).Write("n %d at %.2f", -7, 2.675); },
         "n -7 at 2.67"},
        {"runtime form", [](CPellix& h) { h(CPellix::LvlInfo).Write("%x|%5s", 255, "ab"); },
         "ff|   ab"},
        {"zero byte", [](CPellix& h) { h(CPellix::LvlInfo).Write("a%cb", 0); }, "a"},
        {"cut at 2048", [&big](CPellix& h) { h(CPellix::LvlInfo).Write("%s", big.c_str()); },
         big.substr(0, 2048)},
    };
    // Plain, numbered and encrypted lines (numbered before their encryption).
    for (int series = 0; series < 3; ++series) {
        const bool serial = series == 1;
        const bool encrypt = series == 2;
        for (size_t tagLength : {0, 9, 10, 200, 219, 220, 221, 228, 229, 253, 300, 3000}) {
            ASSERT_EQ(Init(0, encrypt, serial), 1);
            const std::string tag(tagLength, 't');
            TestHandle handle;
            handle.storage("s", tag.c_str());
            for (const Message& m : messages) {
                m.write(handle);
                handle(CPellix::LvlInfo).Write(m.text);
            }
            PellixFini();
            auto lines = LinesOf(DayFile("s", kToday, encrypt));
            ASSERT_EQ(lines.size(), 2 * messages.size());
            for (std::string& line : lines) {
                if (!encrypt) continue;
                CString plain;
                ASSERT_EQ(CPellix::DecryptMessage(CString(line), plain), 1) << line;
                ASSERT_GE(plain.str().size(), 2u);
                line = plain.str().substr(0, plain.str().size() - 2);
            }
            // Numbers of up to 7 digits sit in the 7 columns after the tag's field.
            const size_t numberEnd = std::max<size_t>(tagLength, 9) + 1 + 7;
            for (size_t i = 0; i < messages.size(); ++i) {
                std::string formatted = lines[2 * i];
                std::string given = lines[2 * i + 1];
                if (serial || encrypt) {
                    formatted.erase(numberEnd - 7, 7);
                    given.erase(numberEnd - 7, 7);
                }
                EXPECT_EQ(formatted, given)
                    << messages[i].name << ", tag of " << tagLength << ", series " << series;
            }
            std::remove(DayFile("s", kToday, encrypt).c_str());
        }
    }
}

TEST_F(RecordWriteTest, PercentSignsArePrintedUnchanged) {
    ASSERT_EQ(Init(), 1);
    const auto lines = Written([](CPellix& h) {
        h(CPellix::LvlInfo).Write(std::string("100% %d %s"));
        h(CPellix::LvlInfo).Write("%s", "50%");
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(34), "100% %d %s");
    EXPECT_EQ(lines[1].substr(34), "50%");
}

TEST_F(RecordWriteTest, WriteResetsTheLevel) {
    ASSERT_EQ(Init(), 1);
    const auto lines = Written([](CPellix& h) {
        h(CPellix::LvlDebug).Write("first");
        h.Write("second");
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "gw        10:20:30.400  debug     first",
                         "gw        10:20:30.400  undef     second",
                     }));
}

TEST_F(RecordWriteTest, RejectedWriteResetsTheLevelToo) {
    ASSERT_EQ(Init(CPellix::LvlError | CPellix::LvlDebug), 1);
    const auto lines = Written([](CPellix& h) {
        h(CPellix::LvlInfo).Write("rejected");
        EXPECT_EQ(h.GetLvlName(), "undef");
        h(CPellix::LvlError).Write("accepted");
    });
    EXPECT_EQ(lines, std::vector<std::string>{"gw        10:20:30.400  error     accepted"});
}

TEST_F(RecordWriteTest, Write2IgnoresTheMaskAndLeavesTheLevel) {
    ASSERT_EQ(Init(CPellix::LvlError), 1);
    const auto lines = Written([](CPellix& h) {
        h(CPellix::LvlError);
        h.Write2(CPellix::LvlDebug, "two %s", "a");
        h.Write2(CPellix::LvlDebug, std::string("two b"));
        h.Write2(CPellix::LvlDebug, CString("two c"));
        EXPECT_EQ(h.GetLvlName(), "error");
        h.Write("after");
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "gw        10:20:30.400  debug     two a",
                         "gw        10:20:30.400  debug     two b",
                         "gw        10:20:30.400  debug     two c",
                         "gw        10:20:30.400  error     after",
                     }));
}

TEST_F(RecordWriteTest, FreshHandleWritesUndefWithMaskZero) {
    ASSERT_EQ(Init(0), 1);
    const auto lines = Written([](CPellix& h) { h.Write("no level"); });
    EXPECT_EQ(lines, std::vector<std::string>{"gw        10:20:30.400  undef     no level"});
}

TEST_F(RecordWriteTest, FreshHandleWritesNothingWithANonZeroMask) {
    ASSERT_EQ(Init(CPellix::LvlInfo), 1);
    TestHandle handle;
    handle.storage("s", "gw");
    handle.Write("no level");
    EXPECT_EQ(handle.GetSeqNo(false), 0);
    PellixFini();
    EXPECT_FALSE(Exists(DayFile("s")));
}

TEST_F(RecordWriteTest, PlainLinesStillAdvanceTheCounter) {
    ASSERT_EQ(Init(), 1);
    TestHandle handle;
    handle.storage("s", "gw");
    for (int i = 0; i < 3; ++i) handle(CPellix::LvlInfo).Write("line");
    EXPECT_EQ(handle.GetSeqNo(false), 3);
    EXPECT_EQ(handle.GetSeqNo(true), 4);
}

TEST_F(RecordWriteTest, LineTakesTheTimeOfTheCall) {
    ASSERT_EQ(Init(), 1);
    const auto lines = Written([this](CPellix& h) {
        h(CPellix::LvlInfo).Write("a");
        m_Clock.Advance(3723 * 1000 + 5);  // one hour, two minutes, three seconds, 5 ms
        h(CPellix::LvlInfo).Write("b");
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(10, 12), "11:22:33.405");
}

TEST_F(RecordWriteTest, IsSerialAndIsEncryptReportTheSwitches) {
    CPellix handle;
    ASSERT_EQ(Init(0, false, true), 1);
    EXPECT_TRUE(handle.IsSerial());
    EXPECT_FALSE(handle.IsEncrypt());
    ASSERT_EQ(Init(0, true, false), 1);
    EXPECT_FALSE(handle.IsSerial());
    EXPECT_TRUE(handle.IsEncrypt());
}

TEST_F(RecordWriteTest, CopiesWriteWhereTheOriginalWrites) {
    ASSERT_EQ(Init(), 1);
    const auto lines = Written([](CPellix& h) {
        h(CPellix::LvlNotice);
        CPellix copy(h);
        copy.Write("copied");
        CPellix assigned;
        assigned = h;
        assigned.Write("assigned");
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "gw        10:20:30.400  notice    copied",
                         "gw        10:20:30.400  notice    assigned",
                     }));
}

}  // namespace
}  // namespace Pellix
