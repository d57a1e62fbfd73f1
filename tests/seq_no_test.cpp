// The daily sequence-number counter: one step per draw, reset at local midnight.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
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
    clock.SetLocalNow(2024, 2, 26, 23, 59, 59);
    auto storage = Make();
    EXPECT_EQ(storage->NextSeqNo(true), 1);
    EXPECT_EQ(storage->NextSeqNo(true), 2);
    clock.Advance(1000);  // 00:00:00 on the 27th
    EXPECT_EQ(storage->NextSeqNo(false), 0);
    EXPECT_EQ(storage->NextSeqNo(true), 1);
    EXPECT_EQ(storage->NextSeqNo(true), 2);
    EXPECT_EQ(storage->NextSeqNo(true), 3);
}

TEST_F(SeqNoTest, FlushAfterMidnightBeforeNextRecordStillResets) {
    clock.SetLocalNow(2024, 2, 26, 23, 59, 58);
    auto storage = Make();
    EXPECT_EQ(storage->NextSeqNo(true), 1);
    EXPECT_EQ(storage->NextSeqNo(true), 2);
    storage->QueueUndrawn("line\r\n");
    clock.Advance(5000);
    storage->Flush(7);
    EXPECT_EQ(storage->TEST_Day(), 20240227);
    EXPECT_EQ(storage->NextSeqNo(true), 1);
    EXPECT_EQ(storage->NextSeqNo(true), 2);
}

TEST_F(SeqNoTest, ContentWriteDoesNotMoveTheCountersDay) {
    clock.SetLocalNow(2024, 2, 26, 23, 59, 58);
    auto storage = Make();
    EXPECT_EQ(storage->NextSeqNo(true), 1);
    clock.Advance(5000);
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
    env.FailNth(FaultEnv::Op::ToLocal, 1, StatusCode::kInvalid, true);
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

// One draw as the test saw it: the day it asked with, and what it got.
struct SeenDraw {
    int day;
    int number;
    uint64_t order;
};

TEST_F(SeqNoTest, DayChangeUnderConcurrentDrawsLeavesNoGapInEitherDay) {
    // Each thread moves to the new day after its own random number of draws, so late draws of
    // the old day keep arriving while others draw the new one. In draw order the numbers must
    // read 1..k of the old day, then 1..m: no number twice, none skipped, and no draw of the
    // new day before the restart.
    constexpr int kThreads = 8;
    constexpr int kDraws = 1500;
    constexpr int kTrials = 40;
    std::mt19937 random(1603);
    for (int trial = 0; trial < kTrials; ++trial) {
        clock.SetLocalNow(2024, 2, 26, 23, 59, 59);
        auto storage = Make();
        std::vector<int> switchAt(kThreads);
        for (int& at : switchAt) at = static_cast<int>(random() % kDraws);
        std::vector<std::vector<SeenDraw>> drawn(kThreads);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                for (int i = 0; i < kDraws; ++i) {
                    const int day = i < switchAt[t] ? 20240226 : 20240227;
                    const Draw draw = storage->NextDraw(day);
                    drawn[t].push_back({day, draw.seqNo, draw.order});
                }
            });
        }
        for (std::thread& thread : threads) thread.join();

        std::vector<SeenDraw> all;
        for (const std::vector<SeenDraw>& mine : drawn) {
            for (size_t i = 1; i < mine.size(); ++i)
                ASSERT_LT(mine[i - 1].order, mine[i].order) << "trial " << trial;
            all.insert(all.end(), mine.begin(), mine.end());
        }
        std::sort(all.begin(), all.end(),
                  [](const SeenDraw& a, const SeenDraw& b) { return a.order < b.order; });
        size_t restart = 0;
        while (restart < all.size() && all[restart].number == static_cast<int>(restart) + 1)
            ++restart;
        ASSERT_LT(restart, all.size()) << "trial " << trial << ": the new day never began";
        for (size_t i = restart; i < all.size(); ++i) {
            ASSERT_EQ(all[i].number, static_cast<int>(i - restart) + 1)
                << "trial " << trial << ", draw " << i << " in draw order";
        }
        for (size_t i = 0; i < restart; ++i)
            ASSERT_EQ(all[i].day, 20240226)
                << "trial " << trial << ": a new-day draw in the old day";
    }
}

TEST_F(SeqNoTest, CountPastTheLastNumberWrapsAndKeepsTheDay) {
    constexpr int kThreads = 4;
    constexpr int kDraws = 64;
    auto storage = Make();
    storage->TEST_SetCounter(20240226, 0xFFFFFFFFu - 100);
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i)
                drawn[t].push_back(static_cast<uint32_t>(storage->NextSeqNo(true, 20240226)));
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<uint32_t> all;
    for (const std::vector<uint32_t>& mine : drawn) all.insert(all.end(), mine.begin(), mine.end());
    // The numbers after 0xFFFFFFFF - 100, counted on modulo 2^32: each once.
    std::vector<uint32_t> want;
    for (uint32_t k = 1; k <= kThreads * kDraws; ++k) want.push_back(0xFFFFFFFFu - 100 + k);
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all, want);
    // The day did not move on with the count: the next day still restarts it.
    EXPECT_EQ(storage->NextSeqNo(true, 20240226), static_cast<int>(want.size()) - 101 + 1);
    EXPECT_EQ(storage->NextSeqNo(true, 20240227), 1);
}

// One draw with the moments its call began and returned, on one order of events shared by every
// thread, and what it is ranked by.
struct TimedDraw {
    uint64_t began;
    uint64_t returned;
    uint64_t key;
};

// The first draw (in `draws`) that began after another had returned yet ranks below it, if any.
std::optional<TimedDraw> DrawRankedBelowAnEarlierOne(std::vector<TimedDraw> draws) {
    std::vector<TimedDraw> byReturn = draws;
    std::sort(draws.begin(), draws.end(),
              [](const TimedDraw& a, const TimedDraw& b) { return a.began < b.began; });
    std::sort(byReturn.begin(), byReturn.end(),
              [](const TimedDraw& a, const TimedDraw& b) { return a.returned < b.returned; });
    size_t done = 0;
    bool any = false;
    uint64_t highest = 0;  // the highest key among the draws returned so far
    for (const TimedDraw& draw : draws) {
        while (done < byReturn.size() && byReturn[done].returned < draw.began) {
            highest = any ? std::max(highest, byReturn[done].key) : byReturn[done].key;
            any = true;
            ++done;
        }
        if (any && draw.key <= highest) return draw;
    }
    return std::nullopt;
}

TEST_F(SeqNoTest, CheckerFindsADrawRankedBelowOneThatReturnedBefore) {
    EXPECT_FALSE(DrawRankedBelowAnEarlierOne({{0, 3, 2}, {1, 2, 1}, {4, 5, 3}}).has_value())
        << "draws whose calls overlap may rank either way";
    const std::optional<TimedDraw> found = DrawRankedBelowAnEarlierOne({{0, 1, 2}, {2, 3, 1}});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->began, 2u);
}

TEST_F(SeqNoTest, DrawThatReturnedBeforeAnotherBeganRanksBelowIt) {
    // Whichever threads make them: a draw's number (and order) is taken at one moment inside
    // its call. Threads pause at random between draws (fixed seed), so some calls overlap and
    // others follow one another closely; each case also passes midnight or the last 32-bit
    // number, where the draws take other paths.
    enum class Across { kNothing, kMidnight, kLastNumber };
    constexpr int kThreads = 8;
    constexpr int kDraws = 3000;
    for (const Across across : {Across::kNothing, Across::kMidnight, Across::kLastNumber}) {
        SCOPED_TRACE(static_cast<int>(across));
        auto storage = Make();
        constexpr uint32_t kBeforeWrap = 0xFFFFFFFFu - 5000;
        if (across == Across::kLastNumber) storage->TEST_SetCounter(20240226, kBeforeWrap);
        std::atomic<uint64_t> events{0};
        std::atomic<int> ready{0};
        std::vector<std::vector<TimedDraw>> drawn(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 random(1609 + static_cast<unsigned>(t));
                const int switchAt = static_cast<int>(random() % kDraws);
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                for (int i = 0; i < kDraws; ++i) {
                    const int day =
                        across == Across::kMidnight && i >= switchAt ? 20240227 : 20240226;
                    const unsigned pause = random() % 8;
                    if (pause == 0) std::this_thread::yield();
                    for (unsigned spin = 0; spin < pause * 16; ++spin) events.load();
                    const uint64_t began = events.fetch_add(1);
                    const Draw draw = storage->NextDraw(day);
                    const uint64_t returned = events.fetch_add(1);
                    // The order ranks draws across midnight; past the last number the numbers,
                    // counted on from where they began, rank them.
                    const uint64_t key = across == Across::kLastNumber
                                             ? static_cast<uint32_t>(draw.seqNo) - kBeforeWrap
                                             : draw.order;
                    drawn[t].push_back({began, returned, key});
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        std::vector<TimedDraw> all;
        for (const std::vector<TimedDraw>& mine : drawn)
            all.insert(all.end(), mine.begin(), mine.end());
        if (const std::optional<TimedDraw> late = DrawRankedBelowAnEarlierOne(all)) {
            ADD_FAILURE() << "the draw that began at event " << late->began
                          << " ranks below one that returned before";
        }
    }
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
