// Flushing the pending lines into the day's current file.
#include <string>
#include <vector>

#include "storage_fixture.h"

namespace Pellix {
namespace {

using FlushTest = StorageTest;

TEST_F(FlushTest, NothingQueuedDoesNothing) {
    // The storage is made while the clock still shows 26 February and only then does the clock
    // move on. A flush that touched its state would therefore show up as day 20240227 or as 3
    // retain days instead of 7.
    auto storage = Make("orders", 7);
    clock.SetLocalNow(2024, 2, 27, 9, 0, 0);
    // Counted after Make, so whatever the construction opened or listed is not held against the
    // flush.
    const int opens = env.CallCount(FaultEnv::Op::OpenLineFile);
    const int listings = env.CallCount(FaultEnv::Op::ListDir);
    storage->Flush(3);
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(env.CallCount(FaultEnv::Op::OpenLineFile), opens);
    EXPECT_EQ(env.CallCount(FaultEnv::Op::ListDir), listings) << "no cleanup";
    EXPECT_EQ(storage->TEST_Day(), 20240226);
    EXPECT_EQ(storage->TEST_RetainDays(), 7);
}

TEST_F(FlushTest, FlushRecordsDayAndRetainDays) {
    auto storage = Make("orders", 7);
    clock.SetLocalNow(2024, 2, 27, 9, 0, 0);
    // With the same clock move and the same argument as the test above, this one queued line is
    // what makes the flush take over the new day and retain days.
    storage->QueueUndrawn("a\r\n");
    storage->Flush(3);
    EXPECT_EQ(storage->TEST_Day(), 20240227);
    EXPECT_EQ(storage->TEST_RetainDays(), 3);
    EXPECT_EQ(storage->TEST_PendingLines(), 0u);
}

TEST_F(FlushTest, TwoFlushesAppendToOneFile) {
    auto storage = Make();
    storage->QueueUndrawn("first\r\n");
    storage->Flush(7);
    storage->QueueUndrawn("second\r\n");
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226.log"), "first\r\nsecond\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"orders20240226.log"});
}

TEST_F(FlushTest, AnExistingFileOfTheDayIsContinued) {
    Write("orders20240226.log", "earlier run\r\n");
    auto storage = Make();
    storage->QueueUndrawn("this run\r\n");
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226.log"), "earlier run\r\nthis run\r\n");
}

TEST_F(FlushTest, LineEndsFollowTheEncryptionSwitch) {
    struct Case {
        bool encrypted;
        const char* file;
        const char* content;
    };
    // The second line is queued without a line end. Plain content keeps the queued bytes as they
    // are, while encrypted content gains "\r\n" after each line, so "plain\r\n" ends in two line
    // ends.
    const Case cases[] = {
        {false, "orders20240226.log", "plain\r\nas queued"},
        {true, "orders20240226.log.enc", "plain\r\n\r\nas queued\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Set before Make so that the storage is built under this case's switch. The two cases
        // share a folder, but the .enc suffix keeps their files apart.
        encrypt = c.encrypted;
        auto storage = Make();
        storage->QueueUndrawn("plain\r\n");
        storage->QueueUndrawn("as queued");
        storage->Flush(7);
        EXPECT_EQ(Read(c.file), c.content);
    }
}

TEST_F(FlushTest, LinesOfTwoDaysGoToTwoFiles) {
    auto storage = Make();
    storage->QueueUndrawn("monday\r\n");
    storage->Flush(7);
    clock.SetLocalNow(2024, 2, 27, 0, 0, 5);
    storage->QueueUndrawn("tuesday\r\n");
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226.log"), "monday\r\n");
    EXPECT_EQ(Read("orders20240227.log"), "tuesday\r\n");
}

TEST_F(FlushTest, LinesQueuedBeforeMidnightGoToTheNewDay) {
    clock.SetLocalNow(2024, 2, 26, 23, 59, 59);
    auto storage = Make();
    storage->QueueUndrawn("late\r\n");
    // 2000 ms after 23:59:59 is 00:00:01 on 27 February. The day of the flush picks the file, not
    // the day of queueing.
    clock.Advance(2000);
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240227.log"), "late\r\n");
    EXPECT_FALSE(Exists(Path("orders20240226.log")));
}

TEST_F(FlushTest, DestructorWritesPendingLines) {
    {
        // The inner scope destroys the storage before the file is read, with no call to Flush.
        auto storage = Make();
        storage->QueueUndrawn("pending\r\n");
    }
    EXPECT_EQ(Read("orders20240226.log"), "pending\r\n");
}

TEST_F(FlushTest, ManyAndLongLinesArriveByteForByte) {
    // Lines are gathered into large writes: short ones many to a write, a line longer than one
    // write on its own; the file holds exactly the queued bytes in order.
    std::vector<std::string> lines = Lines("short line", 0, 20000);
    // Inserted at index 5000, so short lines are waiting both before and after the long one and a
    // change of order would show.
    lines.insert(lines.begin() + 5000, std::string(600 * 1024, 'L') + "\r\n");
    // No line end here, so "after" must follow the last 'M' directly.
    lines.push_back(std::string(300 * 1024, 'M'));
    lines.push_back("after\r\n");
    auto storage = Make();
    AppendAll(*storage, lines);
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226.log"), Joined(lines));
}

TEST_F(FlushTest, StorageNameWithSeparatorWritesIntoSubfolder) {
    ASSERT_TRUE(env.CreateDir(Path("sub")).ok());
    auto storage = Make((std::string("sub") + env.PathSeparator() + "orders").c_str());
    storage->QueueUndrawn("x\r\n");
    storage->Flush(7);
    EXPECT_EQ(ReadFile(dir.Join("sub") + env.PathSeparator() + "orders20240226.log"), "x\r\n");
}

TEST_F(FlushTest, TwoStoragesShareTheFolder) {
    auto orders = Make("orders");
    auto orders2 = Make("orders2");
    orders->QueueUndrawn("1\r\n");
    orders2->QueueUndrawn("2\r\n");
    orders->Flush(0);
    orders2->Flush(0);
    EXPECT_EQ(Read("orders20240226.log"), "1\r\n");
    // The name "orders2" followed by 20240226 also begins with "orders" and a digit, yet each
    // storage's line must land in its own file.
    EXPECT_EQ(Read("orders220240226.log"), "2\r\n");
}

}  // namespace
}  // namespace Pellix
