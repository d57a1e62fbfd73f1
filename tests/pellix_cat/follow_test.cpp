// --follow over files arranged by the test: appended lines, a partial line held until its
// end, roll-overs between polls (also when the listing misses the rolled-over name for one
// poll), a current file cut or replaced, and the move to the next day's files at midnight.
// The test calls the poll step itself and sets the day it reports.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "platform/testing/EnvWrapper.h"
#include "reader/CatSession.h"
#include "support/CatTestSupport.h"
#include "support/TempDir.h"

namespace Pellix::Cat {
namespace {

// The real Env, with chosen names left out of folder listings: a roll-over whose rename
// happens between a poll's listing and its read of the current file.
class HidingEnv : public EnvWrapper {
  public:
    HidingEnv() : EnvWrapper(Env::Default()) {}
    Status ListDir(const FilePath& dir, std::vector<DirEntry>* entries) override {
        Status status = EnvWrapper::ListDir(dir, entries);
        std::vector<DirEntry> kept;
        for (DirEntry& entry : *entries) {
            if (hidden.count(entry.name) == 0) kept.push_back(std::move(entry));
        }
        *entries = std::move(kept);
        return status;
    }
    std::set<std::string> hidden;
};

class FollowTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return m_Dir.Join(name); }
    void Append(const std::string& name, const std::string& bytes) {
        WriteFile(Path(name), ReadFile(Path(name)) + bytes);
    }
    void Rename(const std::string& from, const std::string& to) {
        ASSERT_TRUE(m_Env.RenameFile(Path(from), Path(to)).ok());
    }
    static std::string Line(int seq, const std::string& message) {
        return NumberedLine("orders", seq, "10:00:00.000", "info", message);
    }
    static std::string Shown(int seq, const std::string& message) {
        std::string line = Line(seq, message);
        return line.substr(0, line.size() - 2);
    }
    std::unique_ptr<CatSession> Follow(std::vector<std::string> args) {
        args.insert(args.begin(), "--follow");
        SessionContext context;
        context.env = &m_Env;
        context.output = &m_Out;
        context.today = [this] { return m_nToday; };
        auto session = std::make_unique<CatSession>(OptionsOf(args), context);
        session->Start();
        return session;
    }
    std::vector<std::string> Printed() { return m_Out.TakeLines(); }

    TempDir m_Dir;
    HidingEnv m_Env;
    CollectingOutput m_Out;
    int m_nToday = 20240226;
};

TEST_F(FollowTest, PrintsAppendedLinesOnEachPollWithoutHoldingTheFileOpen) {
    WriteFile(Path("orders20240226.log"), Line(1, "one") + Line(2, "two"));
    auto session = Follow({"--storage", "orders", m_Dir.path()});
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(1, "one"), Shown(2, "two")}));

    // Between polls the writer can open the file exclusively, as it does for every flush.
    std::unique_ptr<WritableFile> writer;
    ASSERT_TRUE(m_Env.OpenLineFile(Path("orders20240226.log"), &writer).ok());
    ASSERT_TRUE(writer->Append(Line(3, "three").data(), Line(3, "three").size()).ok());
    writer.reset();

    session->Poll();
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(3, "three")}));
    session->Poll();
    EXPECT_TRUE(Printed().empty());
    EXPECT_TRUE(m_Out.errors.empty());
    EXPECT_EQ(session->ExitStatus(), kExitOk);
}

TEST_F(FollowTest, HoldsAPartialLineUntilItsLineEndArrives) {
    const std::string line = Line(1, "a message written in two parts");
    WriteFile(Path("orders20240226.log"), line.substr(0, 30));
    auto session = Follow({"--storage", "orders", m_Dir.path()});
    EXPECT_TRUE(Printed().empty());

    Append("orders20240226.log", line.substr(30, line.size() - 31));  // all but the "\n"
    session->Poll();
    EXPECT_TRUE(Printed().empty());

    Append("orders20240226.log", "\n");
    session->Poll();
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(1, "a message written in two parts")}));
}

TEST_F(FollowTest, ReadsTheRestOfARolledOverFileThenTheNewCurrentFile) {
    WriteFile(Path("orders20240226.log"), Line(1, "one"));
    auto session = Follow({"--storage", "orders", m_Dir.path()});
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(1, "one")}));

    // Between two polls: a flush appends and rolls over, the next flush rolls over again,
    // and a third leaves lines in the new current file.
    Append("orders20240226.log", Line(2, "two"));
    Rename("orders20240226.log", "orders20240226100001.log");
    WriteFile(Path("orders20240226.log"), Line(3, "three"));
    Rename("orders20240226.log", "orders20240226100002.log");
    WriteFile(Path("orders20240226.log"), Line(4, "four"));
    session->Poll();
    EXPECT_EQ(Printed(),
              (std::vector<std::string>{Shown(2, "two"), Shown(3, "three"), Shown(4, "four")}));

    Append("orders20240226.log", Line(5, "five"));
    session->Poll();
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(5, "five")}));
}

TEST_F(FollowTest, WaitsForTheRolledOverNameWhenTheListingMissedIt) {
    WriteFile(Path("orders20240226.log"), Line(1, "one") + Line(2, "two"));
    auto session = Follow({"--storage", "orders", m_Dir.path()});
    Printed();

    // The roll-over happens after the listing: the poll finds another current file, longer
    // than what was read, and must not read it from the old position.
    Append("orders20240226.log", Line(3, "three"));
    Rename("orders20240226.log", "orders20240226100001.log");
    WriteFile(Path("orders20240226.log"),
              Line(4, "four, a line longer than everything read before it") + Line(5, "five"));
    m_Env.hidden.insert("orders20240226100001.log");
    session->Poll();
    EXPECT_TRUE(Printed().empty());

    m_Env.hidden.clear();
    session->Poll();
    EXPECT_EQ(Printed(),
              (std::vector<std::string>{
                  Shown(3, "three"), Shown(4, "four, a line longer than everything read before it"),
                  Shown(5, "five")}));
}

TEST_F(FollowTest, ReadsACurrentFileReplacedWithoutRollOverFromItsStart) {
    WriteFile(Path("orders20240226.log"), Line(1, "one") + Line(2, "two"));
    auto session = Follow({"--storage", "orders", m_Dir.path()});
    Printed();

    WriteFile(Path("orders20240226.log"), Line(1, "again"));
    session->Poll();  // could still be a roll-over whose name the listing missed
    EXPECT_TRUE(Printed().empty());
    session->Poll();
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(1, "again")}));
}

TEST_F(FollowTest, MovesToTheNextDaysFilesAtMidnight) {
    WriteFile(Path("orders20240226.log"), Line(7, "evening"));
    auto session = Follow({"--storage", "orders", m_Dir.path()});
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(7, "evening")}));

    // The last flush of the day, after the last poll of the day, then the first of the next.
    Append("orders20240226.log", Line(8, "last of the day"));
    WriteFile(Path("orders20240227.log"), Line(1, "first of the next"));
    m_nToday = 20240227;
    session->Poll();
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(8, "last of the day"),
                                                   Shown(1, "first of the next")}));

    Append("orders20240226.log", Line(9, "late"));  // the old day is not read any more
    Append("orders20240227.log", Line(2, "second"));
    session->Poll();
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(2, "second")}));
}

TEST_F(FollowTest, AFollowedDayStartsBeforeItsFirstFileExists) {
    auto session = Follow({"--storage", "orders", m_Dir.path()});
    EXPECT_TRUE(Printed().empty());
    WriteFile(Path("orders20240226.log"), Line(1, "one"));
    session->Poll();
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(1, "one")}));
    EXPECT_TRUE(m_Out.errors.empty());
}

TEST_F(FollowTest, AFollowedCurrentFilePathGoesOnAcrossItsRollOver) {
    WriteFile(Path("orders20240226090000.log"), Line(1, "rolled before the start"));
    WriteFile(Path("orders20240226.log"), Line(2, "two"));
    auto session = Follow({Path("orders20240226.log")});
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(2, "two")}));

    Append("orders20240226.log", Line(3, "three"));
    Rename("orders20240226.log", "orders20240226100001.log");
    WriteFile(Path("orders20240226.log"), Line(4, "four"));
    session->Poll();
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(3, "three"), Shown(4, "four")}));
}

TEST_F(FollowTest, AnyOtherFollowedFileIsReadAgainWhenReplaced) {
    WriteFile(Path("app.log"), Line(1, "one") + Line(2, "two"));
    auto session = Follow({Path("app.log")});
    Printed();
    WriteFile(Path("app.log"), Line(1, "new"));
    session->Poll();
    EXPECT_EQ(Printed(), (std::vector<std::string>{Shown(1, "new")}));
}

}  // namespace
}  // namespace Pellix::Cat
