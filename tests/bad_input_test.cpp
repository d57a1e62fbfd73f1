// Bad input at the interface: null, empty and over-long texts, levels outside the enumeration,
// storage names with path separators, and calls out of the library's lifecycle. Each gets its
// documented behaviour, and none crashes, throws or writes outside the log directory.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

// A numbered line of tag "t" at the fixture's time, without its line end.
std::string Numbered(int seqNo, const std::string& level, const std::string& message,
                     const std::string& tag = "t") {
    std::string number = std::to_string(seqNo);
    std::string padded = tag;
    if (padded.size() < 9) padded.resize(9, ' ');
    return padded + " " + std::string(number.size() < 7 ? 7 - number.size() : 0, ' ') + number +
           " 10:20:30.400  " + level + std::string(8 - level.size(), ' ') + "  " + message;
}

class BadInputTest : public LibraryTest {};

TEST_F(BadInputTest, RecordTextsAndLevels) {
    const std::string huge(100000, 'h');
    const std::string megabyte(1 << 20, 'm');
    const std::string longTag(5000, 'g');
    struct Row {
        const char* name;
        std::function<void(TestHandle&)> write;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {"null format",
         [](TestHandle& h) { h(CPellix::LvlInfo).Write(nullptr); },
         {Numbered(1, "info", "")}},
        {"null format of Write2",
         [](TestHandle& h) { h.Write2(CPellix::LvlError, static_cast<const char*>(nullptr)); },
         {Numbered(1, "error", "")}},
        {"empty message",
         [](TestHandle& h) { h(CPellix::LvlInfo).Write(std::string()); },
         {Numbered(1, "info", "")}},
        {"formatted message over the capacity",
         [&](TestHandle& h) { h(CPellix::LvlInfo).Write("%s", huge.c_str()); },
         {Numbered(1, "info", huge.substr(0, 2048))}},
        {"message string of a mebibyte",
         [&](TestHandle& h) { h(CPellix::LvlInfo).Write(megabyte); },
         {Numbered(1, "info", megabyte)}},
        {"zero byte inside a message string",
         [](TestHandle& h) { h(CPellix::LvlInfo).Write(std::string("before\0after", 12)); },
         {Numbered(1, "info", "before")}},
        {"tag of 5000 characters",
         [&](TestHandle& h) { h(CPellix::LvlInfo, longTag.c_str()).Write("m"); },
         {Numbered(1, "info", "m", longTag)}},
        {"null tag keeps the handle's tag",
         [](TestHandle& h) { h(CPellix::LvlInfo, nullptr).Write("m"); },
         {Numbered(1, "info", "m")}},
        {"levels outside the enumeration",
         [](TestHandle& h) {
             h(static_cast<CPellix::Lvl>(512)).Write("512");
             h(static_cast<CPellix::Lvl>(-1)).Write("-1");
             h(static_cast<CPellix::Lvl>(3)).Write("3");
             h.Write2(static_cast<CPellix::Lvl>(0), "0");
         },
         {Numbered(1, "undef", "512"), Numbered(2, "undef", "-1"), Numbered(3, "undef", "3"),
          Numbered(4, "undef", "0")}},
        {"null content and null format",
         [](TestHandle& h) { h(CPellix::LvlInfo).Content(nullptr, nullptr); },
         {Numbered(1, "info", "")}},
        {"AddContent with an index that no record drew",
         [](TestHandle& h) {
             h.AddContent("p", -5);
             h.AddContent(nullptr, 0);
         },
         {}},
    };
    int rowNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        App().TEST_Reset(&m_Env, &m_Provider);
        const std::string dir = m_Dir.Join("row" + std::to_string(++rowNumber));
        ASSERT_EQ(PellixInit(dir.c_str(), 3600, 0, false, true, 7, 100, false), 1);
        TestHandle handle;
        handle.storage("s", "t");
        row.write(handle);
        PellixFini();
        const std::string file = dir + Sep() + "s" + kToday + ".log";
        if (row.lines.empty()) {
            EXPECT_FALSE(Exists(file));
        } else {
            EXPECT_EQ(LinesOf(file), row.lines);
        }
    }
}

TEST_F(BadInputTest, ContentOfANullTextIsAnEmptyFile) {
    ASSERT_EQ(Init(0, false, true), 1);
    CPellix handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Content(nullptr, "m");
    PellixFini();
    const std::string file = m_Dir.Join(std::string("s") + kToday) + Sep() + kToday + "_1.log";
    EXPECT_TRUE(Exists(file));
    EXPECT_EQ(ReadFile(file), "");
}

TEST_F(BadInputTest, StorageNames) {
    const std::string sep(1, Sep());
    struct Row {
        const char* name;
        std::string storage;
        bool registered;
        std::string file;  // where its lines land, relative to the log directory; "" for none
    };
    const std::vector<Row> rows = {
        {"separator into an existing subfolder", "sub" + sep + "x", true,
         "sub" + sep + "x" + kToday + ".log"},
        {"separator into a missing subfolder: lines cannot be written", "none" + sep + "x", true,
         ""},
        {"parent component", ".." + sep + "escape", false, ""},
        {"parent component further in", "sub" + sep + ".." + sep + ".." + sep + "escape", false,
         ""},
        {"parent component as the whole name", "..", false, ""},
        {"dots that are no component", "..x" + sep + "...", true, ""},
        {"name too long for a file name", std::string(400, 'n'), true, ""},
    };
    int rowNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        App().TEST_Reset(&m_Env, &m_Provider);
        const std::string parent = m_Dir.Join("row" + std::to_string(++rowNumber));
        const std::string dir = parent + sep + "logs";
        ASSERT_EQ(PellixInit(dir.c_str(), 3600, 0, false, true, 7, 100, false), 1);
        ASSERT_TRUE(m_Env.CreateDir(dir + sep + "sub").ok());
        CPellix handle;
        handle.storage(row.storage.c_str(), "t");
        handle(CPellix::LvlInfo).Write("m");
        EXPECT_EQ(App().FindStorage(row.storage) != nullptr, row.registered);
        PellixFini();
        if (!row.file.empty()) {
            EXPECT_EQ(LinesOf(dir + sep + row.file),
                      std::vector<std::string>{Numbered(1, "info", "m")});
        }
        // Nothing beside the log directory.
        EXPECT_EQ(ListNames(parent), std::vector<std::string>{"logs"});
    }
}

TEST_F(BadInputTest, CallsOutsideTheLifecycle) {
    struct Row {
        const char* name;
        // Runs with the library freshly loaded and checks what the row names.
        std::function<void()> run;
    };
    const std::vector<Row> rows = {
        {"PellixFini before PellixInit",
         [&] {
             PellixFini();
             EXPECT_EQ(App().TEST_StorageCount(), 0u);
         }},
        {"binding and writing before PellixInit: refused, nothing written anywhere",
         [&] {
             TestHandle handle;
             handle.storage("early", "t");
             handle(CPellix::LvlInfo).Write("dropped");
             handle(CPellix::LvlInfo).Content("dropped", "dropped");
             EXPECT_EQ(App().FindStorage("early"), nullptr);
             EXPECT_EQ(handle.GetSeqNo(true), 0);
             EXPECT_EQ(App().TEST_StorageCount(), 0u);
         }},
        {"encryption before PellixInit",
         [&] {
             CString out("kept");
             EXPECT_EQ(CPellix::EncryptMessage(CString("text"), out), 0);
             EXPECT_EQ(CPellix::DecryptMessage(CString("dGV4dA=="), out), 0);
             EXPECT_EQ(out, "kept");
         }},
        {"writes after PellixFini are dropped",
         [&] {
             ASSERT_EQ(Init(0, false, true), 1);
             TestHandle handle;
             handle.storage("s", "t");
             handle(CPellix::LvlInfo).Write("before");
             PellixFini();
             handle(CPellix::LvlInfo).Write("after");
             handle.Write2(CPellix::LvlInfo, "after");
             handle(CPellix::LvlInfo).Content("after", "after");
             EXPECT_EQ(handle.GetSeqNo(true), 0);
             PellixFini();
             EXPECT_EQ(LinesOf(DayFile("s")),
                       std::vector<std::string>{Numbered(1, "info", "before")});
             EXPECT_FALSE(Exists(m_Dir.Join(std::string("s") + kToday)));
         }},
        {"pass phrases that are no GUID are refused",
         [&] {
             EXPECT_EQ(Pellix::SetPassPhrase(nullptr), 0);
             EXPECT_EQ(Pellix::SetPassPhrase(""), 0);
             EXPECT_EQ(Pellix::SetPassPhrase("3A7D21C0-9B1E-4c2a-A6D3-70E815B2F4D9-"), 0);
             EXPECT_EQ(Pellix::SetPassPhrase("3A7D21C0x9B1E-4c2a-A6D3-70E815B2F4D9"), 0);
             EXPECT_EQ(Pellix::SetPassPhrase("3A7D21C0-9B1E-4c2a-A6D3-70E815B2F4DG"), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        App().TEST_Reset(&m_Env, &m_Provider);
        row.run();
        // Nothing of the refused storage landed in the test folder.
        for (const std::string& name : Names()) EXPECT_EQ(name.find("early"), std::string::npos);
    }
}

}  // namespace
}  // namespace Pellix
