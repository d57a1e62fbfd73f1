// --content: each numbered record's payload under its line, in text and JSON, plain and
// encrypted; unnumbered lines get none; content files given as PATHs.
#include <gtest/gtest.h>

#include "cat_fixture.h"

namespace Pellix::Cat {
namespace {

class CatContentTest : public CatTest {
  protected:
    std::string ContentFile(int index, bool encrypted) const {
        return m_Dir.Join(std::string("orders") + kToday) + Sep() + kToday + "_" +
               std::to_string(index) + (encrypted ? ".log.enc" : ".log");
    }
    // A plain record, a record with a payload of three lines (ending in "\r\n" and "\n"), one
    // with a one-line payload.
    static void WriteRecords() {
        CPellix handle;
        handle.storage("orders", "t");
        handle(CPellix::LvlInfo).Write("no payload");
        handle(CPellix::LvlInfo)
            .Content("<order id=\"4711\">\r\n  <x/>\n</order>", "order %d", 4711);
        handle(CPellix::LvlInfo).Content(CString("caf\xE9\ttab"), CString("order 4712"));
    }
};

TEST_F(CatContentTest, PrintsThePayloadUnderItsRecordLine) {
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        App().TEST_Reset(&m_Env, &m_Provider);
        ASSERT_EQ(Init(0, encrypted, true), 1);
        WriteRecords();
        PellixFini();
        const std::string file = DayFile("orders", kToday, encrypted);

        EXPECT_EQ(Cat({"--content", file}), kExitOk);
        EXPECT_EQ(Printed(), (std::vector<std::string>{
                                 "t               1 10:20:30.400  info      no payload",
                                 "t               2 10:20:30.400  info      order 4711",
                                 "<order id=\"4711\">",
                                 "  <x/>",
                                 "</order>",
                                 "t               3 10:20:30.400  info      order 4712",
                                 "caf\xE9\ttab",
                             }));

        EXPECT_EQ(Cat({"--content", "--json", file}), kExitOk);
        const auto objects = PrintedJson();
        ASSERT_EQ(objects.size(), 3u);
        EXPECT_EQ(objects[0].at("content").type, JsonValue::Type::kNull);
        EXPECT_EQ(Text(objects[1], "content"), "<order id=\"4711\">\r\n  <x/>\n</order>");
        EXPECT_EQ(Text(objects[1], "seq"), "2");
        EXPECT_EQ(Text(objects[2], "content"), "caf\xC3\xA9\ttab");
        EXPECT_TRUE(m_Out.errors.empty());
    }
}

// Records queued just before midnight are flushed after it into the next day's file, while
// their content files lie in the folder of the day they were written. Each record still gets
// its own payload, not that of the next day's record with the same number.
TEST_F(CatContentTest, RecordsFromBeforeMidnightFindTheirContentInTheirOwnDay) {
    ASSERT_EQ(Init(0, false, true), 1);
    CPellix handle;
    handle.storage("orders", "t");
    const auto content = [&](const std::string& text) {
        handle(CPellix::LvlInfo).Content(CString(text.c_str()), CString(text.c_str()));
    };
    content("14th 1");
    content("14th 2");
    App().Run();
    m_Clock.SetLocalNow(2026, 3, 14, 23, 59, 59, 500);
    content("14th 3, late");
    content("14th 4, late");
    m_Clock.SetLocalNow(2026, 3, 15, 0, 0, 10, 0);
    App().Run();  // the first flush of the 15th
    for (int i = 1; i <= 4; ++i) content("15th " + std::to_string(i));
    PellixFini();

    EXPECT_EQ(
        Cat({"--content", "--json", "--storage", "orders", "--date", "20260315", m_Dir.path()}),
        kExitOk);
    std::vector<std::string> seen;
    for (const auto& object : PrintedJson()) {
        seen.push_back(Text(object, "seq") + " " + Text(object, "message") + ": " +
                       Text(object, "content"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "3 14th 3, late: 14th 3, late",
                        "4 14th 4, late: 14th 4, late",
                        "1 15th 1: 15th 1",
                        "2 15th 2: 15th 2",
                        "3 15th 3: 15th 3",
                        "4 15th 4: 15th 4",
                    }));
}

TEST_F(CatContentTest, UnnumberedLinesHaveNoContentToShow) {
    ASSERT_EQ(Init(0, false, false), 1);
    WriteRecords();
    PellixFini();
    ASSERT_TRUE(Exists(ContentFile(2, false)));  // named by the number the line does not show

    EXPECT_EQ(Cat({"--content", "--json", DayFile("orders")}), kExitOk);
    const auto objects = PrintedJson();
    ASSERT_EQ(objects.size(), 3u);
    for (const auto& object : objects) {
        EXPECT_EQ(object.at("content").type, JsonValue::Type::kNull);
        EXPECT_EQ(object.at("seq").type, JsonValue::Type::kNull);
    }
}

TEST_F(CatContentTest, AContentFileAsPathPrintsItsPayload) {
    ASSERT_EQ(Init(0, true, true), 1);
    WriteRecords();
    CPellix handle;
    handle.storage("orders", "t");
    handle(CPellix::LvlInfo).Content("", "empty payload: stored as the failure text");
    PellixFini();

    EXPECT_EQ(Cat({ContentFile(2, true), ContentFile(4, true)}), kExitOk);
    EXPECT_EQ(Printed(), (std::vector<std::string>{"<order id=\"4711\">", "  <x/>", "</order>",
                                                   "Encrypt Fail!"}));

    EXPECT_EQ(Cat({"--json", ContentFile(3, true)}), kExitOk);
    const auto objects = PrintedJson();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(Text(objects[0], "storage"), "orders");
    EXPECT_EQ(Text(objects[0], "seq"), "3");
    EXPECT_EQ(Text(objects[0], "date"), "20260314");
    EXPECT_EQ(Text(objects[0], "content"), "caf\xC3\xA9\ttab");
    EXPECT_EQ(Text(objects[0], "message"), "<null>");
}

}  // namespace
}  // namespace Pellix::Cat
