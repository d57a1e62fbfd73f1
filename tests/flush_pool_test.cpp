// FlushPool: every job of a round runs exactly once, on the calling thread and the workers, at
// most one more thread than the pool was made for; one job starts no worker; rounds called
// from two threads at once, a throwing job, a stop between rounds and a last round, whose
// workers end without a stop, lose no job.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "maintenance/FlushPool.h"

namespace Pellix {
namespace {

// Runs `count` jobs and checks that each ran once; returns the threads they ran on.
std::set<std::thread::id> RunCounted(FlushPool& pool, size_t count, unsigned seed) {
    std::vector<std::atomic<int>> runs(count);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::minstd_rand random(seed);
    std::vector<int> spins(count);
    for (int& s : spins) s = static_cast<int>(random() % 2000);
    pool.Run(count, [&](size_t i) {
        ++runs[i];
        // Some jobs take a while, so that other threads take the rest.
        for (volatile int k = 0; k < spins[i]; k = k + 1) {
        }
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
    return threads;
}

TEST(FlushPool, EveryJobRunsOnceOnAtMostTheThreadsOfThePool) {
    constexpr size_t kWorkers = 3;
    FlushPool pool(kWorkers);
    for (size_t count : {size_t{2}, size_t{3}, size_t{4}, size_t{7}, size_t{64}, size_t{1000}}) {
        SCOPED_TRACE(count);
        for (unsigned seed = 1; seed <= 5; ++seed) {
            const auto threads = RunCounted(pool, count, seed);
            EXPECT_LE(threads.size(), std::min(count, kWorkers + 1));
        }
        EXPECT_LE(pool.Workers(), std::min(count - 1, kWorkers));
    }
    EXPECT_EQ(pool.Workers(), kWorkers);
}

TEST(FlushPool, OneJobRunsOnTheCallingThreadAndStartsNoWorker) {
    FlushPool pool(3);
    const auto threads = RunCounted(pool, 1, 1);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
    EXPECT_EQ(pool.Workers(), 0u);
    RunCounted(pool, 0, 1);
    EXPECT_EQ(pool.Workers(), 0u);
}

TEST(FlushPool, RoundsFromTwoThreadsAtOnceEachRunEveryJobOnce) {
    FlushPool pool(2);
    std::vector<std::thread> callers;
    for (unsigned t = 0; t < 3; ++t) {
        callers.emplace_back([&pool, t] {
            for (unsigned round = 0; round < 50; ++round)
                RunCounted(pool, 5 + round % 7, t * 100 + round);
        });
    }
    for (std::thread& caller : callers) caller.join();
}

TEST(FlushPool, AThrowingJobKeepsNoOtherFromRunningAndAStoppedPoolStartsAgain) {
    FlushPool pool(3);
    for (int cycle = 0; cycle < 3; ++cycle) {
        std::vector<std::atomic<int>> runs(20);
        pool.Run(runs.size(), [&](size_t i) {
            ++runs[i];
            if (i % 3 == 0) throw std::runtime_error("job fails");
        });
        for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
        pool.Stop();
        EXPECT_EQ(pool.Workers(), 0u);
    }
}

TEST(FlushPool, ALastRoundRunsEveryJobOnceAndLeavesNoWorkerForTheNextRound) {
    constexpr size_t kWorkers = 3;
    FlushPool pool(kWorkers);
    // Rounds and last rounds in turn, two last rounds in a row among them: every job runs once
    // whatever came before, and each round starts the workers it lacks.
    const bool lastRounds[] = {true, false, true, true, false, true};
    unsigned seed = 1;
    for (const bool last : lastRounds) {
        SCOPED_TRACE(last ? "last round" : "round");
        std::vector<std::atomic<int>> runs(40);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        const auto job = [&](size_t i) {
            ++runs[i];
            for (volatile int k = 0; k < static_cast<int>(seed * 97 % 3000); k = k + 1) {
            }
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        };
        if (last) {
            pool.RunLast(runs.size(), job);
        } else {
            pool.Run(runs.size(), job);
        }
        for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
        EXPECT_LE(threads.size(), kWorkers + 1);
        EXPECT_EQ(pool.Workers(), last ? 0u : kWorkers);
        ++seed;
    }
    pool.Stop();
    EXPECT_EQ(pool.Workers(), 0u);
}

}  // namespace
}  // namespace Pellix
