// Runs writer threads that start together and, optionally, times every call.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "CallTimer.h"

namespace Pellix::Bench {

using SteadyTime = std::chrono::steady_clock::time_point;

inline double SecondsSince(SteadyTime start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct WriterRun {
    SteadyTime start;  // the moment all threads were let go
    // Each thread's call times. Summarised only after the run's end was timed, so that
    // sorting them never counts as the logger's time.
    std::vector<std::vector<uint32_t>> ticks;

    CallStats Stats() const {
        std::vector<uint32_t> all;
        for (const auto& mine : ticks) all.insert(all.end(), mine.begin(), mine.end());
        return Summarise(all);
    }
};

// Starts `threads` threads. Each calls makeWriter(t) first (binding, not timed), waits for
// the common start, then makes `perThread` calls writer(i) with i counting records over all
// threads. Returns once every thread has ended; the caller times the run's end, then takes
// the call statistics (WriterRun::Stats).
template <class MakeWriter>
WriterRun RunWriters(int threads, uint64_t perThread, bool timeCalls, MakeWriter&& makeWriter) {
    WriterRun run;
    std::vector<std::vector<uint32_t>>& ticks = run.ticks;
    ticks.resize(static_cast<size_t>(threads));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            auto writer = makeWriter(t);
            std::vector<uint32_t>& mine = ticks[static_cast<size_t>(t)];
            if (timeCalls) mine.resize(perThread);
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            const uint64_t base = static_cast<uint64_t>(t) * perThread;
            if (timeCalls) {
                for (uint64_t i = 0; i < perThread; ++i) {
                    const uint64_t t0 = CallClock::Now();
                    writer(base + i);
                    const uint64_t d = CallClock::Now() - t0;
                    mine[i] = d > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(d);
                }
            } else {
                for (uint64_t i = 0; i < perThread; ++i) writer(base + i);
            }
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    run.start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (auto& th : pool) th.join();
    return run;
}

}  // namespace Pellix::Bench
