// The daily sequence-number counter: one step per draw, reset at local midnight.
#include <algorithm>
#include <thread>
#include <vector>

#include "storage_fixture.h"

namespace Pellix {
namespace {

using SeqNoTest = StorageTest;

TEST_F(SeqNoTest, CountsFromOneAndPeeksWithoutIncrement) {
    auto storage = Make();
    EXPECT_EQ(storage->NextSeqNo(false), 0);
    EXPECT_EQ(storage->NextSeqNo(true), 1);
    EXPECT_EQ(storage->NextSeqNo(true), 2);
    EXPECT_EQ(storage->NextSeqNo(false), 2);
}

TEST_F(SeqNoTest, FirstRecordsAfterMidnightAreOneTwoThree) {
    env.SetLocalNow(2024, 2, 26, 23, 59, 59);
    auto storage = Make();
    EXPECT_EQ(storage->NextSeqNo(true), 1);
    EXPECT_EQ(storage->NextSeqNo(true), 2);
    env.Advance(1000);  // 00:00:00 on the 27th
    EXPECT_EQ(storage->NextSeqNo(false), 0);
    EXPECT_EQ(storage->NextSeqNo(true), 1);
    EXPECT_EQ(storage->NextSeqNo(true), 2);
    EXPECT_EQ(storage->NextSeqNo(true), 3);
}

TEST_F(SeqNoTest, FlushAfterMidnightBeforeNextRecordStillResets) {
    env.SetLocalNow(2024, 2, 26, 23, 59, 58);
    auto storage = Make();
    EXPECT_EQ(storage->NextSeqNo(true), 1);
    EXPECT_EQ(storage->NextSeqNo(true), 2);
    storage->Append(CString("line\r\n"));
    env.Advance(5000);
    storage->Flush(7);
    EXPECT_EQ(storage->TEST_Day(), 20240227);
    EXPECT_EQ(storage->NextSeqNo(true), 1);
    EXPECT_EQ(storage->NextSeqNo(true), 2);
}

TEST_F(SeqNoTest, ContentWriteDoesNotMoveTheCountersDay) {
    env.SetLocalNow(2024, 2, 26, 23, 59, 58);
    auto storage = Make();
    EXPECT_EQ(storage->NextSeqNo(true), 1);
    env.Advance(5000);
    storage->AppendContent(7, CString("payload"), true);
    EXPECT_EQ(storage->TEST_Day(), 20240227);
    EXPECT_EQ(storage->NextSeqNo(true), 1);
}

TEST_F(SeqNoTest, UnknownDayDoesNotReset) {
    auto storage = Make();
    EXPECT_EQ(storage->NextSeqNo(true, 20240226), 1);
    EXPECT_EQ(storage->NextSeqNo(true, 20240226), 2);
    // A day of 0 (the local time could not be had) must not start the day's numbers again.
    EXPECT_EQ(storage->NextSeqNo(true, 0), 3);
    EXPECT_EQ(storage->NextSeqNo(true, 20240226), 4);
    env.FailNth(TestEnv::Op::ToLocal, 1, StatusCode::kInvalid, true);
    EXPECT_EQ(storage->Today(), 0);
    EXPECT_EQ(storage->NextSeqNo(true), 5);
}

TEST_F(SeqNoTest, ConcurrentDrawsAreUniqueWithoutGaps) {
    constexpr int kThreads = 8;
    constexpr int kDraws = 20000;
    auto storage = Make();
    std::vector<std::vector<int>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i) drawn[t].push_back(storage->NextSeqNo(true));
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<int> all;
    for (const std::vector<int>& numbers : drawn) {
        // Each thread sees its own numbers rising.
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        all.insert(all.end(), numbers.begin(), numbers.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kDraws));
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<int>(i) + 1);
}

TEST_F(SeqNoTest, ConcurrentDrawsAcrossMidnight) {
    // Every thread passes midnight at its own moment, so draws of the old day still arrive
    // after others have moved on; they must not restart the count of either day.
    constexpr int kThreads = 4;
    constexpr int kDraws = 5000;
    auto storage = Make();
    std::vector<std::vector<int>> newDay(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i) {
                if (i < kDraws / 2) {
                    (void)storage->NextSeqNo(true, 20240226);
                } else {
                    newDay[t].push_back(storage->NextSeqNo(true, 20240227));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<int> all;
    for (const std::vector<int>& numbers : newDay)
        all.insert(all.end(), numbers.begin(), numbers.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a number of the day twice";
    // The late draws of the old day count on in the new day, so the day ends above them all.
    EXPECT_GE(storage->NextSeqNo(false, 20240227), static_cast<int>(all.size()));
}

TEST_F(SeqNoTest, EarlierDayCountsOn) {
    auto storage = Make();
    EXPECT_EQ(storage->NextSeqNo(true, 20240227), 1);
    EXPECT_EQ(storage->NextSeqNo(true, 20240226), 2);
    EXPECT_EQ(storage->NextSeqNo(true, 20240227), 3);
    EXPECT_EQ(storage->NextSeqNo(true, 20240228), 1);
}

}  // namespace
}  // namespace Pellix
