// What a process killed while writing leaves behind, and how the next run treats it: a line
// file ending inside a line is ended before anything is appended, and a content file is
// either whole under its name or absent, a temporary file beside it being passed over.
#include <string>
#include <vector>

#include "storage_fixture.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

class CrashLeftoversTest : public StorageTest {
  protected:
    std::string ContentFile(const std::string& name) const {
        return std::string("orders20240226") + env.PathSeparator() + name;
    }
};

TEST_F(CrashLeftoversTest, FragmentIsEndedBeforeTheFirstAppendOfARun) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;  // the file after one flush of "new\r\n"
        int next;           // the number the run hands out first
    };
    const std::string cut = NumberedLine(41).substr(0, 25);
    const Case cases[] = {
        {"cut inside a line", NumberedLine(40) + cut, NumberedLine(40) + cut + "\r\nnew\r\n", 41},
        {"cut between carriage return and line feed", NumberedLine(40) + "x\r",
         NumberedLine(40) + "x\r\r\nnew\r\n", 41},
        {"whole lines", NumberedLine(40), NumberedLine(40) + "new\r\n", 41},
        {"an empty file", "", "new\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        Write("orders20240226.log", c.before);
        auto storage = Make();
        EXPECT_EQ(storage->NextSeqNo(true), c.next);
        storage->QueueUndrawn("new\r\n");
        storage->Flush(7);
        // Later flushes of the same run append as queued, whatever the lines end in.
        storage->QueueUndrawn("tail without line end");
        storage->Flush(7);
        storage->QueueUndrawn("!\r\n");
        storage->Flush(7);
        EXPECT_EQ(Read("orders20240226.log"), c.after + "tail without line end!\r\n");
    }
}

TEST_F(CrashLeftoversTest, FailedEndOfTheFragmentIsTriedAgain) {
    const std::string cut = NumberedLine(41).substr(0, 25);
    Write("orders20240226.log", cut);
    auto storage = Make();
    storage->QueueUndrawn("new\r\n");
    env.FailNth(Op::Append, 1, StatusCode::kNoSpace);
    storage->Flush(7);
    env.ClearFaults();
    EXPECT_EQ(storage->TEST_PendingLines(), 1u);
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226.log"), cut + "\r\nnew\r\n");
}

TEST_F(CrashLeftoversTest, ContentFileIsPutInPlaceWhole) {
    auto storage = Make();
    storage->AppendContent(5, CString("payload"), true);
    EXPECT_EQ(ListNames(Path("orders20240226")), std::vector<std::string>{"20240226_5.log"});
    EXPECT_EQ(Read(ContentFile("20240226_5.log")), "payload");
}

TEST_F(CrashLeftoversTest, FailuresOnTheWayLeaveNoFileUnderTheName) {
    struct Case {
        const char* name;
        Op op;
        int n;
    };
    // The content write's calls: create the temporary file, write, sync, close, rename.
    const Case cases[] = {
        {"write fails", Op::Append, 1},
        {"sync fails", Op::Sync, 1},
        {"close fails", Op::Close, 1},
        {"rename fails", Op::Rename, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        auto storage = Make();
        env.FailNth(c.op, c.n, StatusCode::kIOError);
        storage->AppendContent(5, CString("payload"), true);
        env.ClearFaults();
        EXPECT_TRUE(ListNames(Path("orders20240226")).empty());
        EXPECT_EQ(storage->TEST_PendingContents(), 1u);
        storage->AppendContent(6, CString("next"), true);
        EXPECT_EQ(Read(ContentFile("20240226_5.log")), "payload");
        EXPECT_EQ(Read(ContentFile("20240226_6.log")), "next");
        EXPECT_EQ(ListNames(Path("orders20240226")),
                  (std::vector<std::string>{"20240226_5.log", "20240226_6.log"}));
    }
}

TEST_F(CrashLeftoversTest, FileOfAnEarlierRunWithTheSameIndexIsReplaced) {
    // A restart that numbered from 1 again (the day's files were gone) meets old content files.
    ASSERT_TRUE(env.CreateDir(Path("orders20240226")).ok());
    Write(ContentFile("20240226_3.log"), "an older and longer payload");
    auto storage = Make();
    storage->AppendContent(3, CString("new"), true);
    EXPECT_EQ(Read(ContentFile("20240226_3.log")), "new");
    EXPECT_EQ(storage->TEST_PendingContents(), 0u);
}

TEST_F(CrashLeftoversTest, TemporaryFilesAreNotNumbersOfTheDay) {
    ASSERT_TRUE(env.CreateDir(Path("orders20240226")).ok());
    Write(ContentFile("20240226_4.log"), "whole");
    Write(ContentFile("20240226_90.log.tmp"), "half a pay");
    auto storage = Make();
    EXPECT_EQ(storage->NextSeqNo(true), 5);
}

TEST_F(CrashLeftoversTest, CleanupPassesOverTemporaryFiles) {
    // Only the storage's line files are the cleanup's; the expired content folder goes with
    // whatever it holds.
    Write("orders20240101.log.tmp", "not a line file");
    times.SetCreationTime(Path("orders20240101.log.tmp"), 0);
    ASSERT_TRUE(env.CreateDir(Path("orders20240219")).ok());
    Write(std::string("orders20240219") + env.PathSeparator() + "20240219_1.log.tmp", "half");
    auto storage = Make("orders", 7);
    storage->QueueUndrawn("line\r\n");
    storage->Flush(7);
    EXPECT_TRUE(Exists(Path("orders20240101.log.tmp")));
    storage->AppendContent(1, CString("p"), true);
    EXPECT_FALSE(Exists(Path("orders20240219")));
}

}  // namespace
}  // namespace Pellix
