#include "CallTimer.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define PELLIX_BENCH_TSC 1
#endif

namespace Pellix::Bench {
namespace {

uint64_t SteadyNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

double Calibrate() {
#if PELLIX_BENCH_TSC
    const uint64_t ns0 = SteadyNs();
    const uint64_t t0 = __rdtsc();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t ns1 = SteadyNs();
    const uint64_t t1 = __rdtsc();
    return static_cast<double>(ns1 - ns0) / static_cast<double>(t1 - t0);
#else
    return 1.0;
#endif
}

double Percentile(const std::vector<uint32_t>& sorted, double q) {
    const size_t idx =
        std::min(sorted.size() - 1, static_cast<size_t>(q * static_cast<double>(sorted.size())));
    return static_cast<double>(sorted[idx]);
}

}  // namespace

uint64_t CallClock::Now() {
#if PELLIX_BENCH_TSC
    // The fence keeps the read from moving ahead of the call being timed.
    _mm_lfence();
    return __rdtsc();
#else
    return SteadyNs();
#endif
}

double CallClock::NsPerTick() {
    static const double nsPerTick = Calibrate();
    return nsPerTick;
}

CallStats Summarise(std::vector<uint32_t>& ticks) {
    CallStats s;
    if (ticks.empty()) return s;
    std::sort(ticks.begin(), ticks.end());
    const double k = CallClock::NsPerTick();
    s.calls = ticks.size();
    s.median = Percentile(ticks, 0.5) * k;
    s.p99 = Percentile(ticks, 0.99) * k;
    s.p999 = Percentile(ticks, 0.999) * k;
    s.max = static_cast<double>(ticks.back()) * k;
    const double sum = std::accumulate(ticks.begin(), ticks.end(), 0.0);
    s.mean = sum / static_cast<double>(ticks.size()) * k;
    return s;
}

void SpinUntil(uint64_t until) {
    while (CallClock::Now() < until) {
    }
}

}  // namespace Pellix::Bench
