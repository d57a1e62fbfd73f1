// Pellix on a disk slower than its writers: the resident memory against the documented bound.
//
// Workloads (numbered lines, one storage, timer period 1 s):
//   overload-1w/pellix-numbered   one writer writes as fast as it can for the run's overload
//                                 time (2 s) while the write shim lets the library's writes
//                                 through at 40 MB/s, a tenth of what one writer queues
//   overload-8w/pellix-numbered   the same with eight writers
// A sampler reads the resident size every 2 ms; the peak over the size before the first
// record (VmHWM, reset then) is set against the bound the README documents for the pending
// lines of one storage: 64 MiB after each flush plus a sixteenth between flushes, 68 MiB.
// The shim lets go before PellixFini. The case also prints the lines lost (none: a disk that
// takes writes, however slowly, makes writers past the bound wait) and the longest a writer
// waited.
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pellix/Pellix.h>

#include "Cases.h"
#include "PellixCases.h"
#include "PellixSession.h"
#include "ProcMemory.h"
#include "RecordLines.h"
#include "TempDir.h"
#include "Workload.h"
#include "WriteShim.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

constexpr double kDiskBytesPerSecond = 40e6;
constexpr double kDocumentedBoundBytes = (64.0 + 4.0) * 1024 * 1024;
// Call times kept, over all writers: the first calls of a run of 2 s at 4 M calls/s.
constexpr size_t kCallSamples = size_t{16} << 20;

void Overload(benchmark::State& state, int writers) {
    TempDir dir("overload");
    PellixSession session(dir.path(), LineMode::Numbered, 1);
    std::vector<CPellix> handles(static_cast<size_t>(writers));
    for (CPellix& h : handles) h.storage("orders", kTag);
    // The call times go into memory taken (and touched) before the baseline, so that they do
    // not count as the library's.
    std::vector<std::vector<uint32_t>> ticks(
        static_cast<size_t>(writers),
        std::vector<uint32_t>(kCallSamples / static_cast<size_t>(writers)));
    ResetPeak();
    const uint64_t baseline = ResidentBytes();
    const uint64_t shimmedBefore = ShimmedBytes();

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sampledPeak{0};
    std::thread sampler([&] {
        while (!stop.load()) {
            const uint64_t now = ResidentBytes();
            if (now > sampledPeak.load()) sampledPeak.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ThrottleWrites(kDiskBytesPerSecond);
    const double seconds = CurrentScale().overloadSeconds;
    std::vector<uint64_t> written(static_cast<size_t>(writers), 0);
    const SteadyTime start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < writers; ++t) {
        pool.emplace_back([&, t] {
            CPellix& handle = handles[static_cast<size_t>(t)];
            std::vector<uint32_t>& mine = ticks[static_cast<size_t>(t)];
            size_t timed = 0;
            uint64_t i = static_cast<uint64_t>(t) << 40;
            while (SecondsSince(start) < seconds) {
                for (int k = 0; k < 256; ++k, ++i) {
                    const Record r = MakeRecord(i);
                    const uint64_t t0 = CallClock::Now();
                    handle(CPellix::LvlInfo).Write(kFormat, r.order, r.price, r.account);
                    const uint64_t d = CallClock::Now() - t0;
                    if (timed < mine.size())
                        mine[timed++] = d > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(d);
                }
                written[static_cast<size_t>(t)] += 256;
            }
            mine.resize(timed);
        });
    }
    for (auto& th : pool) th.join();
    const double writeSeconds = SecondsSince(start);
    const uint64_t diskBytes = dir.Bytes();
    ThrottleWrites(0);
    stop.store(true);
    sampler.join();
    const uint64_t peak = std::max(PeakResidentBytes(), sampledPeak.load());
    session.Fini();
    if (ShimmedBytes() == shimmedBefore)
        throw std::runtime_error("the library's writes did not pass the write shim");

    uint64_t records = 0;
    for (uint64_t n : written) records += n;
    const uint64_t found = RecordLinesIn(dir);
    if (found > records) throw std::runtime_error("more record lines than records written");
    std::vector<uint32_t> all;
    for (const auto& mine : ticks) all.insert(all.end(), mine.begin(), mine.end());
    ReportCalls(state, Summarise(all));
    const double growth = static_cast<double>(peak > baseline ? peak - baseline : 0);
    state.counters["growth_MB"] = growth / 1e6;
    state.counters["bound_ratio"] = growth / kDocumentedBoundBytes;
    state.counters["disk_MB_per_s"] = static_cast<double>(diskBytes) / writeSeconds / 1e6;
    state.counters["Mrec_per_s"] = static_cast<double>(records) / writeSeconds / 1e6;
    state.counters["records"] = static_cast<double>(records);
    state.counters[kLinesLost] = static_cast<double>(records - found);
    state.SetIterationTime(writeSeconds);
}

}  // namespace

void RegisterPellixOverloadCases() {
    const std::vector<Figure> figures = {
        {"growth_MB", "resident growth MB, peak"},
        {"bound_ratio", "resident growth / documented bound (68 MiB)", false},
        {"disk_MB_per_s", "MB/s reaching the disk", false},
        {"Mrec_per_s", "M records/s queued"},
        {"records", "records written", false},
        {kLinesLost, "lines lost", false},
        {"median_ns", "caller median ns"},
        {"p999_ns", "caller p99.9 ns"},
        {"max_ms", "longest call ms"}};
    for (int writers : {1, 8}) {
        CaseInfo info{"disk slower than the writers (40 MB/s), " + std::to_string(writers) +
                          (writers == 1 ? " writer" : " writers"),
                      "Pellix numbered, one storage", figures,
                      writers == 1 ? "" : "overload-1w/pellix-numbered"};
        info.slowDisk = true;
        AddCase("overload-" + std::to_string(writers) + "w/pellix-numbered", info,
                [writers](benchmark::State& s) { Overload(s, writers); });
    }
}

}  // namespace Pellix::Bench
