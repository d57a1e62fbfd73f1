// pellix-cat over plain, numbered and encrypted files written by the library itself, a
// storage's files of a day across roll-overs, --level, and --follow of the library at work.
#include <gtest/gtest.h>

#include "cat_fixture.h"

namespace Pellix::Cat {
namespace {

const std::string kTag12 = "verylongtag1";

// Records with awkward tags and messages, written through the library.
void WriteAwkwardRecords() {
    CPellix handle;
    handle.storage("orders", "gateway");
    handle(CPellix::LvlInfo).Write("order %d accepted, 100%% paid", 4711);
    handle(CPellix::LvlWarning, "").Write(std::string("  blanks  around  "));
    handle(CPellix::LvlUIAction, kTag12.c_str()).Write(std::string("caf\xC3\xA9 and caf\xE9"));
    handle.Write2(CPellix::LvlDebug, std::string("quote \" backslash \\ tab \t end"));
}

TEST_F(CatTest, PlainLinesComeOutAsWritten) {
    ASSERT_EQ(Init(0, false, false), 1);
    WriteAwkwardRecords();
    PellixFini();

    EXPECT_EQ(Cat({DayFile("orders")}), kExitOk);
    EXPECT_EQ(Printed(), LinesOf(DayFile("orders")));

    EXPECT_EQ(Cat({"--json", DayFile("orders")}), kExitOk);
    const auto objects = PrintedJson();
    ASSERT_EQ(objects.size(), 4u);
    const struct {
        const char* tag;
        const char* level;
        std::string message;
    } expected[] = {
        {"gateway", "info", "order 4711 accepted, 100% paid"},
        {"", "warn", "  blanks  around  "},
        {"verylongtag1", "UIAction", "caf\xC3\xA9 and caf\xC3\xA9"},    // 0xE9 read as Latin-1
        {"verylongtag1", "debug", "quote \" backslash \\ tab \t end"},  // the tag stays
    };
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(objects[i], "storage"), "orders");
        EXPECT_EQ(Text(objects[i], "file"), DayFile("orders"));
        EXPECT_EQ(Text(objects[i], "date"), "20260314");
        EXPECT_EQ(Text(objects[i], "seq"), "<null>");
        EXPECT_EQ(Text(objects[i], "time"), "10:20:30.400");
        EXPECT_EQ(Text(objects[i], "level"), expected[i].level);
        EXPECT_EQ(Text(objects[i], "tag"), expected[i].tag);
        EXPECT_EQ(Text(objects[i], "message"), expected[i].message);
        EXPECT_EQ(objects[i].count("content"), 0u);
    }
}

TEST_F(CatTest, NumberedLinesCarryTheirSequenceNumbers) {
    ASSERT_EQ(Init(0, false, true), 1);
    WriteAwkwardRecords();
    PellixFini();

    EXPECT_EQ(Cat({DayFile("orders")}), kExitOk);
    EXPECT_EQ(Printed(), LinesOf(DayFile("orders")));
    EXPECT_EQ(Cat({"--json", DayFile("orders")}), kExitOk);
    const auto objects = PrintedJson();
    ASSERT_EQ(objects.size(), 4u);
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].at("seq").type, JsonValue::Type::kNumber);
        EXPECT_EQ(Text(objects[i], "seq"), std::to_string(i + 1));
    }
    EXPECT_EQ(Text(objects[2], "tag"), kTag12);
    EXPECT_EQ(Text(objects[2], "level"), "UIAction");
}

TEST_F(CatTest, EncryptedLinesAreDecryptedToTheNumberedLines) {
    ASSERT_EQ(Init(0, true, false), 1);
    WriteAwkwardRecords();
    PellixFini();
    ASSERT_FALSE(Exists(DayFile("orders")));

    EXPECT_EQ(Cat({DayFile("orders", kToday, true)}), kExitOk);
    EXPECT_EQ(Printed(),
              (std::vector<std::string>{
                  "gateway         1 10:20:30.400  info      order 4711 accepted, 100% paid",
                  "                2 10:20:30.400  warn        blanks  around  ",
                  kTag12 + "       3 10:20:30.400  UIAction  caf\xC3\xA9 and caf\xE9",
                  kTag12 + "       4 10:20:30.400  debug     quote \" backslash \\ tab \t end",
              }));
    EXPECT_TRUE(m_Out.errors.empty());
}

// Lines of both kinds in one file (a renamed file, or a file put together by hand): each is
// read for what it is, whatever the file's suffix says.
TEST_F(CatTest, PlainAndEncryptedLinesAreEachReadForWhatTheyAre) {
    ASSERT_EQ(Init(0, true, false), 1);
    const std::string numbered = NumberedLine("t", 5, "10:00:00.000", "info", "was encrypted");
    CString cipher;
    ASSERT_EQ(CPellix::EncryptMessage(CString(numbered.c_str()), cipher), 1);
    const std::string plain = NumberedLine("t", 6, "10:00:01.000", "warn", "was plain");
    const std::string expected[] = {
        "t               5 10:00:00.000  info      was encrypted",
        "t               6 10:00:01.000  warn      was plain",
    };
    for (const char* name : {"mixed20260314.log", "mixed20260314.log.enc"}) {
        SCOPED_TRACE(name);
        WriteFile(m_Dir.Join(name), std::string(cipher.GetString()) + "\r\n" + plain);
        EXPECT_EQ(Cat({m_Dir.Join(name)}), kExitOk);
        EXPECT_EQ(Printed(), (std::vector<std::string>{expected[0], expected[1]}));
        EXPECT_TRUE(m_Out.errors.empty());
    }
}

TEST_F(CatTest, ADirectoryGivesTheStoragesFilesOfTheDayInTheOrderWritten) {
    // A size limit of 0 rolls the file over at every flush.
    ASSERT_EQ(PellixInit(m_Dir.path().c_str(), 3600, 0, false, true, 7, 0, false), 1);
    CPellix orders;
    orders.storage("orders", "o");
    CPellix other;
    other.storage("orders2", "x");
    for (int i = 1; i <= 3; ++i) {
        orders(CPellix::LvlInfo).Write("record %d", i);
        other(CPellix::LvlInfo).Write("other storage %d", i);
        App().Run();
        m_Clock.Advance(1000);  // two roll-overs in one second would collide
    }
    orders(CPellix::LvlInfo).Write("record 4");
    PellixFini();

    EXPECT_EQ(Cat({"--storage", "orders", m_Dir.path()}), kExitOk);
    EXPECT_EQ(Printed(), (std::vector<std::string>{
                             "o               1 10:20:30.400  info      record 1",
                             "o               2 10:20:31.400  info      record 2",
                             "o               3 10:20:32.400  info      record 3",
                             "o               4 10:20:33.400  info      record 4",
                         }));
    EXPECT_EQ(Cat({"--storage", "orders", "--date", "20260313", m_Dir.path()}), kExitReadError);
    ASSERT_EQ(m_Out.errors.size(), 1u);
    EXPECT_NE(m_Out.errors[0].find("no files of storage orders on 20260313"), std::string::npos);
}

TEST_F(CatTest, LevelSelectsRecordsAndTheirContinuationLines) {
    ASSERT_EQ(Init(0, false, true), 1);
    CPellix handle;
    handle.storage("orders", "t");
    handle(CPellix::LvlInfo).Write(std::string("info first\ninfo continued"));
    handle(CPellix::LvlError).Write(std::string("error first\nerror continued"));
    handle(CPellix::LvlWarning).Write("a warning");
    handle(CPellix::LvlDebug).Write("debug");
    PellixFini();

    EXPECT_EQ(Cat({"--level", "error,warn", DayFile("orders")}), kExitOk);
    EXPECT_EQ(Printed(), (std::vector<std::string>{
                             "t               2 10:20:30.400  error     error first",
                             "error continued",
                             "t               3 10:20:30.400  warn      a warning",
                         }));

    // In JSON a record is one object, its message whole with the line breaks it holds.
    EXPECT_EQ(Cat({"--json", "--level", "error", DayFile("orders")}), kExitOk);
    const auto objects = PrintedJson();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(Text(objects[0], "message"), "error first\nerror continued");
    EXPECT_EQ(Text(objects[0], "seq"), "2");
}

TEST_F(CatTest, FollowsTheLibraryAcrossItsRollOversAndMidnight) {
    // Encrypted, and a size limit of 0: every flush ends with a roll-over.
    ASSERT_EQ(PellixInit(m_Dir.path().c_str(), 3600, 0, true, false, 7, 0, false), 1);
    CPellix handle;
    handle.storage("orders", "t");
    SessionContext context;
    context.env = &m_Env;  // its fake clock gives the day
    context.decrypter = &m_Decrypter;
    context.output = &m_Out;
    CatSession session(OptionsOf({"--follow", "--json", "--storage", "orders", m_Dir.path()}),
                       context);
    session.Start();
    EXPECT_TRUE(Printed().empty());

    std::vector<std::string> seen;
    const auto poll = [&] {
        session.Poll();
        for (const auto& object : PrintedJson()) {
            seen.push_back(Text(object, "date") + " " + Text(object, "seq") + " " +
                           Text(object, "message"));
        }
    };
    handle(CPellix::LvlInfo).Write("one");
    App().Run();
    poll();
    m_Clock.Advance(1000);
    handle(CPellix::LvlInfo).Write("two");
    handle(CPellix::LvlInfo).Write("three");
    App().Run();
    m_Clock.Advance(1000);
    handle(CPellix::LvlInfo).Write("four");
    App().Run();
    poll();
    m_Clock.SetLocalNow(2026, 3, 15, 0, 0, 5);
    handle(CPellix::LvlInfo).Write("after midnight");
    App().Run();
    poll();
    PellixFini();
    poll();

    EXPECT_EQ(seen,
              (std::vector<std::string>{"20260314 1 one", "20260314 2 two", "20260314 3 three",
                                        "20260314 4 four", "20260315 1 after midnight"}));
    EXPECT_TRUE(m_Out.errors.empty());
}

}  // namespace
}  // namespace Pellix::Cat
