// Content folders and files: one folder per storage and day, one file per record, named after
// the record's own index.
#include <string>
#include <thread>
#include <vector>

#include "storage_fixture.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

// Paths built here are relative to the log folder, so they go through Path, Read or Write.
// ContentFile is fixed to the storage "orders" and 26 February 2024; a test that moves the clock
// or renames the storage has to use In.
class ContentFilesTest : public StorageTest {
  protected:
    std::string In(const std::string& folder, const std::string& name) const {
        return folder + env.PathSeparator() + name;
    }
    std::string ContentFile(const std::string& name) const { return In("orders20240226", name); }
};

TEST_F(ContentFilesTest, FileIsNamedAfterTheIndex) {
    struct Case {
        bool encrypted;
        const char* file;
    };
    const Case cases[] = {
        {false, "20240226_17.log"},
        {true, "20240226_17.log.enc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FreshLogDir();
        // Set before Make, so that the storage is created with it.
        encrypt = c.encrypted;
        auto storage = Make();
        storage->AppendContent(17, CString("payload"), true);
        EXPECT_EQ(Read(ContentFile(c.file)), "payload");
        // The exact listing also rules out a second file, such as one of the other series or a
        // leftover of the writing.
        EXPECT_EQ(ListNames(Path("orders20240226")), std::vector<std::string>{c.file});
        EXPECT_EQ(storage->TEST_PendingContents(), 0u);
    }
}

TEST_F(ContentFilesTest, ExistingFileOfTheSameIndexIsOverwritten) {
    auto storage = Make();
    storage->AppendContent(3, CString("a longer first payload"), true);
    // Shorter than the first payload on purpose: without truncation the file would read "seconder
    // first payload".
    storage->AppendContent(3, CString("second"), true);
    EXPECT_EQ(Read(ContentFile("20240226_3.log")), "second");
}

TEST_F(ContentFilesTest, RetainDaysOfTheLastFlushWithLinesChooseTheFolder) {
    // A folder dated exactly keepDays back has already expired: 26 - 5 = 21, so this one lies on
    // the edge of the window given to Flush.
    ASSERT_TRUE(env.CreateDir(Path("orders20240221")).ok());
    auto storage = Make("orders", 2);
    storage->QueueUndrawn("line\r\n");
    storage->Flush(5);
    storage->AppendContent(1, CString("p"), true);
    EXPECT_FALSE(Exists(Path("orders20240221")));
}

TEST_F(ContentFilesTest, SubfolderSurvivesRemoval) {
    ASSERT_TRUE(env.CreateDir(Path("orders20240224")).ok());
    // Removing an expired folder deletes the content files in it, plain and encrypted, but does
    // not descend into subfolders. As "inner" remains, the folder itself has to remain too.
    ASSERT_TRUE(env.CreateDir(Path(In("orders20240224", "inner"))).ok());
    Write(In("orders20240224", "20240224_1.log"), "x");
    Write(In("orders20240224", "20240224_2.log.enc"), "y");
    auto storage = Make("orders", 2);
    storage->AppendContent(1, CString("p"), true);
    EXPECT_EQ(ListNames(Path("orders20240224")), std::vector<std::string>{"inner"});
}

TEST_F(ContentFilesTest, FailedWriteIsRetriedIntoItsOwnFile) {
    struct Case {
        const char* name;
        Op op;
    };
    const Case cases[] = {
        {"create fails", Op::CreateOrTruncate},
        {"write fails", Op::Append},
        {"sync fails", Op::Sync},
        {"local time fails", Op::ToLocal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        auto storage = Make();
        // Armed after Make, so the failure hits the content write. Just the first call fails,
        // which leaves the next write free to succeed.
        env.FailNth(c.op, 1, StatusCode::kIOError);
        storage->AppendContent(5, CString("five"), true);
        // A record stays pending until its write has succeeded as a whole. That includes the sync:
        // the file may already hold the data, but the record is kept and written again.
        EXPECT_EQ(storage->TEST_PendingContents(), 1u);
        // This write takes the pending record 5 along with its own, and each must land under its
        // own index.
        storage->AppendContent(6, CString("six"), true);
        EXPECT_EQ(storage->TEST_PendingContents(), 0u);
        EXPECT_EQ(Read(ContentFile("20240226_5.log")), "five");
        EXPECT_EQ(Read(ContentFile("20240226_6.log")), "six");
    }
}

TEST_F(ContentFilesTest, RecordsQueuedTogetherGoToTheirOwnFiles) {
    // Two writers queue before either writes: the first write takes both records, each into
    // the file of its own index; the second finds nothing left.
    auto storage = Make();
    // With false the record is queued without being written; WriteContent does the disk work
    // later. This reproduces, in one thread, two writers that overlap.
    storage->AppendContent(7, CString("seven"), false);
    storage->AppendContent(8, CString("eight"), false);
    storage->WriteContent();
    storage->WriteContent();
    EXPECT_EQ(Read(ContentFile("20240226_7.log")), "seven");
    EXPECT_EQ(Read(ContentFile("20240226_8.log")), "eight");
}

TEST_F(ContentFilesTest, RacingWritersGiveOneFileEach) {
    constexpr int kWriters = 4;
    constexpr int kRecords = 50;
    auto storage = Make("orders", 7);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < kRecords; ++i) {
                const int index = storage->NextSeqNo(true);
                // Drawing the index and queueing the payload are separate steps, and another
                // thread's write may take this record. The index inside the payload shows whether
                // each text still reached its own file.
                storage->AppendContent(index, CString("payload " + std::to_string(index)), true);
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    // Counted after all joins: 4 * 50 = 200 records give 200 files, and none may share a name.
    EXPECT_EQ(ListNames(Path("orders20240226")).size(), static_cast<size_t>(kWriters * kRecords));
    // A new storage draws its numbers from 1, so the indexes are exactly 1 to 200.
    for (int index = 1; index <= kWriters * kRecords; ++index) {
        ASSERT_EQ(Read(ContentFile("20240226_" + std::to_string(index) + ".log")),
                  "payload " + std::to_string(index));
    }
}

TEST_F(ContentFilesTest, ContentWriteRecordsTheDay) {
    auto storage = Make();
    // The day changes after the storage was made, with no flush in between, so the content write
    // itself must notice it. TEST_Day gives the date as one number, year, month and day in a row.
    clock.SetLocalNow(2024, 2, 27, 8, 0, 0);
    storage->AppendContent(4, CString("p"), true);
    EXPECT_EQ(storage->TEST_Day(), 20240227);
    EXPECT_EQ(Read(In("orders20240227", "20240227_4.log")), "p");
}

TEST_F(ContentFilesTest, EveryFlushAndTheLastWriteWhatIsPending) {
    for (bool byDestruction : {false, true}) {
        SCOPED_TRACE(byDestruction ? "the last flush" : "a flush without lines");
        FreshLogDir();
        auto storage = Make();
        // The last argument keeps the fault in force until ClearFaults, so the write and the first
        // flush both fail.
        env.FailNth(Op::CreateOrTruncate, 1, StatusCode::kNoSpace, true);
        storage->AppendContent(5, CString("five"), true);
        // No line is queued, yet the flush tries the pending record; failing again must not drop
        // it.
        storage->Flush(7);
        EXPECT_EQ(storage->TEST_PendingContents(), 1u);
        env.ClearFaults();
        if (byDestruction) {
            // The destructor does the last flush. The storage is gone after that, so the file is
            // the only thing left to check.
            storage.reset();
        } else {
            storage->Flush(7);
            EXPECT_EQ(storage->TEST_PendingContents(), 0u);
        }
        EXPECT_EQ(Read(ContentFile("20240226_5.log")), "five");
    }
}

TEST_F(ContentFilesTest, PendingContentIsBoundedAndTheLossIsReported) {
    auto storage = Make();
    // Each payload, "pay1" to "pay6", takes 4 bytes: two make 8 and fit, a third would make 12 and
    // pushes out the oldest.
    storage->TEST_SetMaxPendingBytes(10);
    env.FailNth(Op::CreateOrTruncate, 1, StatusCode::kNoSpace, true);
    for (int index = 1; index <= 6; ++index) {
        storage->AppendContent(index, CString("pay" + std::to_string(index)), true);
        storage->Flush(7);
        EXPECT_LE(storage->TEST_PendingContents(), 2u);
    }
    env.ClearFaults();
    // Queued after the losses, so it can show that the report is written ahead of it.
    storage->QueueUndrawn("a line\r\n");
    storage->Flush(7);
    EXPECT_EQ(storage->TEST_PendingContents(), 0u);
    // The two newest payloads fit the bound; the four oldest were dropped and reported first.
    EXPECT_EQ(ListNames(Path("orders20240226")),
              (std::vector<std::string>{"20240226_5.log", "20240226_6.log"}));
    const std::string lines = Read("orders20240226.log");
    // substr(24) cuts off what stands before the level. The four losses are gathered in one line
    // with their count and the range of their numbers.
    EXPECT_EQ(lines.substr(0, lines.find("\r\n")).substr(24),
              "crit      4 content records lost while their files could not be written, "
              "numbers 1 to 4");
    EXPECT_NE(lines.find("a line\r\n"), std::string::npos);
}

TEST_F(ContentFilesTest, ContentThatTheLastFlushCannotWriteIsGone) {
    {
        // The inner block ends the storage's life while the fault is still in force. With
        // ClearFaults before the closing brace, the last flush would write the file after all.
        auto storage = Make();
        env.FailNth(Op::CreateOrTruncate, 1, StatusCode::kIOError, true);
        storage->AppendContent(2, CString("p"), true);
        EXPECT_EQ(storage->TEST_PendingContents(), 1u);
    }
    env.ClearFaults();
    EXPECT_FALSE(Exists(Path(ContentFile("20240226_2.log"))));
}

}  // namespace
}  // namespace Pellix
