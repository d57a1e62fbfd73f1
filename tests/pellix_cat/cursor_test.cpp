// --follow --cursor: pellix-cat stopped between any two polls and started again with the same
// cursor prints every record exactly once, in order, whatever happened while it was stopped:
// appends, multi-line records, roll-overs (several in a row), midnight. --from-end starts
// after the records present. The writer's side is played by the test on real files.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "format/FileNames.h"
#include "reader/CatSession.h"
#include "reader/CursorFile.h"
#include "support/CatTestSupport.h"
#include "support/TempDir.h"

namespace Pellix::Cat {
namespace {

class CursorTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return m_Dir.Join(name); }
    std::string Day(const char* suffix = ".log") const { return std::to_string(m_nToday) + suffix; }
    void Append(const std::string& bytes) {
        const std::string path = Path("orders" + Day());
        WriteFile(path, ReadFile(path) + bytes);
    }
    // The writer rolls over only a current file that exists.
    void RollOver() {
        if (!Exists(Path("orders" + Day()))) return;
        const std::string name = "orders" + Day("") + Stamp() + ".log";
        ASSERT_TRUE(Env::Default()->RenameFile(Path("orders" + Day()), Path(name)).ok());
    }
    // A valid time of day, later at every roll-over (only such names are the storage's own).
    std::string Stamp() {
        const int second = ++m_nRollOvers;
        char text[16];
        std::snprintf(text, sizeof text, "%02d%02d%02d", second / 3600, second / 60 % 60,
                      second % 60);
        return text;
    }
    // A record, one or more lines, as the writer stores it; `shown` gets what is printed.
    void Record(int seq, int lines, std::vector<std::string>* shown) {
        std::string message = "record " + std::to_string(seq);
        for (int i = 1; i < lines; ++i) message += "\r\nline " + std::to_string(i);
        const std::string line = NumberedLine("orders", seq, "10:00:00.000", "info", message);
        Append(line);
        shown->push_back(line.substr(0, line.size() - 2));
    }
    std::unique_ptr<CatSession> Follow(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--follow", "--cursor", Path("cursor")};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("--storage");
        args.push_back("orders");
        args.push_back(m_Dir.path());
        SessionContext context;
        context.env = Env::Default();
        context.output = &m_Out;
        context.today = [this] { return m_nToday; };
        auto session = std::make_unique<CatSession>(OptionsOf(args), context);
        EXPECT_EQ(session->Start(), kExitOk);
        return session;
    }
    // The printed lines, with the "\r" of multi-line messages as the file holds them.
    std::vector<std::string> Printed() {
        std::vector<std::string> lines;
        for (std::string& line : m_Out.TakeLines()) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
        }
        return lines;
    }

    TempDir m_Dir;
    CollectingOutput m_Out;
    int m_nToday = 20240226;
    int m_nRollOvers = 0;
};

TEST_F(CursorTest, RestartsPrintEveryRecordOnceWhateverHappensWhileStopped) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        m_nToday = 20240226;
        std::vector<std::string> expected;
        std::vector<std::string> printed;
        std::unique_ptr<CatSession> session = Follow();
        int seq = 0;
        for (int step = 0; step < 120; ++step) {
            switch (random() % 8) {
                case 0:
                    RollOver();
                    break;
                case 1:
                    if (random() % 6 == 0) {
                        m_nToday = DayNumberBefore(m_nToday, -1);  // midnight: numbers start at 1
                        seq = 0;
                    }
                    break;
                case 2:
                    if (session) {
                        session->Poll();
                        session.reset();  // stopped between two polls
                    } else {
                        session = Follow();
                    }
                    break;
                default:
                    Record(++seq, 1 + static_cast<int>(random() % 3), &expected);
            }
            if (session && random() % 2 == 0) session->Poll();
            const std::vector<std::string> now = Printed();
            printed.insert(printed.end(), now.begin(), now.end());
        }
        if (!session) session = Follow();
        session->Poll();
        const std::vector<std::string> last = Printed();
        printed.insert(printed.end(), last.begin(), last.end());
        // Every line of every record, split as text output prints them.
        std::vector<std::string> lines;
        for (const std::string& record : expected) {
            size_t start = 0;
            for (size_t end; (end = record.find("\r\n", start)) != std::string::npos;
                 start = end + 2) {
                lines.push_back(record.substr(start, end - start));
            }
            lines.push_back(record.substr(start));
        }
        EXPECT_EQ(printed, lines);
        EXPECT_TRUE(m_Out.errors.empty()) << m_Out.errors.front();
        EXPECT_FALSE(Exists(Path("cursor.tmp")));
        session.reset();
        for (const std::string& name : ListNames(m_Dir.path())) {
            ASSERT_TRUE(Env::Default()->RemoveFile(Path(name)).ok());
        }
    }
}

TEST_F(CursorTest, FromEndStartsAfterTheRecordsPresentUnlessTheCursorKnowsTheSource) {
    std::vector<std::string> shown;
    Record(1, 1, &shown);
    RollOver();
    Record(2, 2, &shown);
    shown.clear();
    auto session = Follow({"--from-end"});
    EXPECT_TRUE(Printed().empty());
    Record(3, 1, &shown);
    session->Poll();
    EXPECT_EQ(Printed(), shown);
    session.reset();

    // The cursor knows the source now: --from-end no longer skips what came meanwhile.
    shown.clear();
    Record(4, 1, &shown);
    session = Follow({"--from-end"});
    EXPECT_EQ(Printed(), shown);
}

TEST_F(CursorTest, TheCursorFileIsReadBackAsWrittenAndAForeignFileIsRefused) {
    std::vector<CursorEntry> entries(2);
    entries[0].source = "/var/log/with\ttab and %";
    entries[0].storage = "orders";
    entries[0].encrypted = true;
    entries[0].date = 20240226;
    entries[0].file = "/var/log/orders20240226.log.enc";
    entries[0].offset = 4711;
    entries[0].anchor = std::string("\r\n\0\xff", 4);
    entries[0].beforeDayStart = true;
    entries[1].source = "app.log";
    std::vector<CursorEntry> back;
    std::string error;
    ASSERT_TRUE(ParseCursor(FormatCursor(entries), &back, &error)) << error;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].source, entries[0].source);
    EXPECT_EQ(back[0].anchor, entries[0].anchor);
    EXPECT_EQ(back[0].offset, 4711u);
    EXPECT_TRUE(back[0].encrypted && back[0].beforeDayStart);
    EXPECT_EQ(back[1].file, "");

    for (const char* text : {"", "something else\n", "pellix-cat cursor 1\nshort\tline\n",
                             "pellix-cat cursor 1\na\tb\tplain\t20240226\tf\t1\t0a0b\t0\n"}) {
        EXPECT_FALSE(ParseCursor(text, &back, &error)) << text;
    }
    WriteFile(Path("cursor"), "not a cursor\n");
    SessionContext context;
    context.env = Env::Default();
    context.output = &m_Out;
    CatSession session(OptionsOf({"--follow", "--cursor", Path("cursor"), Path("x.log")}), context);
    EXPECT_EQ(session.Start(), kExitUsage);
    ASSERT_EQ(m_Out.errors.size(), 1u);
    EXPECT_NE(m_Out.errors[0].find("not a pellix-cat cursor file"), std::string::npos);
}

}  // namespace
}  // namespace Pellix::Cat
