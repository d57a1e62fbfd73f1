// Roll-over of the day's current file at the size limit.
#include <string>
#include <vector>

#include "storage_fixture.h"

namespace Pellix {
namespace {

using RollOverTest = StorageTest;

TEST_F(RollOverTest, LimitZeroRollsOverAtEveryFlushWithLines) {
    auto storage = Make("orders", 7, 0);
    storage->QueueUndrawn("a\r\n");
    storage->Flush(7);
    clock.Advance(1000);
    storage->Flush(7);  // nothing queued: no roll-over
    storage->QueueUndrawn("b\r\n");
    storage->Flush(7);
    EXPECT_EQ(Names(), (std::vector<std::string>{"orders20240226.log", "orders20240226134501.log",
                                                 "orders20240226134502.log"}));
    EXPECT_EQ(Read("orders20240226134501.log"), "a\r\n");
    EXPECT_EQ(Read("orders20240226134502.log"), "b\r\n");
    EXPECT_EQ(Read("orders20240226.log"), "");
}

TEST_F(RollOverTest, OneBatchOverTheLimitLandsInTheRolledOverFile) {
    // 3 MiB of lines in one batch of fewer than 250001 lines against a 1 MiB limit: the size is
    // tested once, after the whole batch.
    const std::string line = std::string(1022, 'x') + "\r\n";
    auto storage = Make("orders", 7, 1);
    for (int i = 0; i < 3 * 1024; ++i) storage->QueueUndrawn(line);
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226134501.log").size(), 3u * 1024 * 1024);
    EXPECT_TRUE(Exists(Path("orders20240226.log")));
    EXPECT_EQ(Read("orders20240226.log"), "");
}

TEST_F(RollOverTest, EncryptedSeriesRollsOverWithItsSuffix) {
    encrypt = true;
    auto storage = Make("orders", 7, 0);
    storage->QueueUndrawn("cipher");
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226134501.log.enc"), "cipher\r\n");
    EXPECT_EQ(Read("orders20240226.log.enc"), "");
}

TEST_F(RollOverTest, LengthIsTestedAfterEveryChunkAndTheLast) {
    // Two and a half chunks of 250000 lines. The writer learns the file's length once when it
    // opens the file; every further Length call is a size test.
    const std::vector<std::string> lines = Lines("l", 0, 625000);
    auto storage = Make("orders", 7, 1000);
    AppendAll(*storage, lines);
    const int before = env.CallCount(FaultEnv::Op::Length);
    storage->Flush(7);
    EXPECT_EQ(env.CallCount(FaultEnv::Op::Length) - before, 1 + 3);
    EXPECT_EQ(Read("orders20240226.log"), Joined(lines));
}

TEST_F(RollOverTest, ChunksGoOnInTheNewFileAndCollisionsWait) {
    // 13-byte lines: a chunk is about 3.1 MiB, over the 1 MiB limit. The first chunk rolls over
    // at 13:45:01; the second and third find that name taken (same second) and stay in the
    // current file, which rolls over at the next flush one second later.
    const std::vector<std::string> lines = Lines("line", 100000, 625000);
    ASSERT_EQ(lines.front().size(), 13u);
    auto storage = Make("orders", 7, 1);
    AppendAll(*storage, lines);
    storage->Flush(7);
    const std::vector<std::string> first(lines.begin(), lines.begin() + 250000);
    const std::vector<std::string> rest(lines.begin() + 250000, lines.end());
    EXPECT_EQ(Read("orders20240226134501.log"), Joined(first));
    EXPECT_EQ(Read("orders20240226.log"), Joined(rest));
    EXPECT_EQ(storage->TEST_PendingLines(), 0u);

    clock.Advance(1000);
    storage->QueueUndrawn("next\r\n");
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226134502.log"), Joined(rest) + "next\r\n");
    EXPECT_EQ(Read("orders20240226.log"), "");
}

TEST_F(RollOverTest, RenameCollisionKeepsEveryLine) {
    auto storage = Make("orders", 7, 0);
    storage->QueueUndrawn("a\r\n");
    storage->Flush(7);
    storage->QueueUndrawn("b\r\n");
    storage->Flush(7);  // same second: orders20240226134501.log exists
    EXPECT_EQ(Read("orders20240226134501.log"), "a\r\n");
    EXPECT_EQ(Read("orders20240226.log"), "b\r\n");
    clock.Advance(1000);
    storage->QueueUndrawn("c\r\n");
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226134501.log"), "a\r\n");
    EXPECT_EQ(Read("orders20240226134502.log"), "b\r\nc\r\n");
    EXPECT_EQ(Read("orders20240226.log"), "");
}

TEST_F(RollOverTest, LimitTooLargeForBytesMeansNoLimit) {
    auto storage = Make("orders", 7, uint64_t{1} << 44);  // shifted by 20 bits it would be 0
    storage->QueueUndrawn("a\r\n");
    storage->Flush(7);
    EXPECT_EQ(Names(), std::vector<std::string>{"orders20240226.log"});
}

}  // namespace
}  // namespace Pellix
