// Pellix with lines waiting: the flush alone, and the memory the waiting lines take.
//
// Workloads:
//   flush-alone/pellix-numbered   one thread queues the run's queued-line count of numbered
//                                 lines under a 30 s timer period, then PellixFini writes
//                                 them: the bytes it wrote over its time. Before PellixFini
//                                 the peak resident memory is read (VmHWM, reset before the
//                                 first line) and set against the bytes of the lines that
//                                 were still waiting (those not yet in the file). The early
//                                 flush writes most lines while they are queued, so the same
//                                 case then writes the waiting bytes once more with raw
//                                 write()s of 256 KiB: the floor for the flush's own bytes.
#include <string>

#include <pellix/Pellix.h>

#include "Cases.h"
#include "PellixCases.h"
#include "PellixSession.h"
#include "ProcMemory.h"
#include "RawWrite.h"
#include "TempDir.h"
#include "Workload.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

// Writes `bytes` bytes of numbered lines, prepared beforehand, into a new file at `path` with
// one write() per 256 KiB, from open to close; their MB/s.
double RawWriteMBPerSecond(const std::string& path, size_t bytes) {
    std::string lines;
    lines.reserve(bytes + kNumberedLineBytes);
    for (uint64_t i = 0; lines.size() < bytes; ++i) {
        lines += NumberedLine(i, static_cast<int>(i % 9999999));
    }
    lines.resize(bytes);
    const double seconds = RawWriteSeconds(path, lines);
    return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
}

void FlushAlone(benchmark::State& state) {
    TempDir dir("flush");
    PellixSession session(dir.path(), LineMode::Numbered, 30);
    const uint64_t lines = CurrentScale().queuedLines;
    {
        CPellix handle;
        handle.storage("orders", kTag);
        ResetPeak();
        const uint64_t baseline = ResidentBytes();
        const SteadyTime queueStart = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < lines; ++i) {
            const Record r = MakeRecord(i);
            handle(CPellix::LvlInfo).Write(kFormat, r.order, r.price, r.account);
        }
        const double queueSeconds = SecondsSince(queueStart);
        const uint64_t peak = PeakResidentBytes();
        const uint64_t resident = ResidentBytes();
        const uint64_t before = dir.Bytes();

        const SteadyTime finiStart = std::chrono::steady_clock::now();
        session.Fini();
        const double finiSeconds = SecondsSince(finiStart);
        const uint64_t after = dir.Bytes();
        const double waiting = static_cast<double>(after - before);

        state.counters["MB_per_s"] = waiting / finiSeconds / 1e6;
        state.counters["floor_MB_per_s"] =
            RawWriteMBPerSecond(dir.path() + "/floor.log", static_cast<size_t>(waiting));
        state.counters["fini_ms"] = finiSeconds * 1e3;
        state.counters["waiting_MB"] = waiting / 1e6;
        state.counters["queue_Mrec_per_s"] = static_cast<double>(lines) / queueSeconds / 1e6;
        state.counters["peak_growth_MB"] =
            static_cast<double>(peak > baseline ? peak - baseline : 0) / 1e6;
        state.counters["peak_ratio"] =
            waiting > 0 ? static_cast<double>(peak > baseline ? peak - baseline : 0) / waiting : 0;
        state.counters["resident_ratio"] =
            waiting > 0
                ? static_cast<double>(resident > baseline ? resident - baseline : 0) / waiting
                : 0;
        state.SetIterationTime(finiSeconds);
    }
}

}  // namespace

void RegisterPellixFlushCases() {
    AddCase("flush-alone/pellix-numbered",
            {"flush alone (queued lines to file)",
             "Pellix numbered, 30 s period, PellixFini",
             {{"MB_per_s", "MB/s"},
              {"floor_MB_per_s", "raw write() of the waiting bytes, MB/s", false},
              {"fini_ms", "PellixFini ms", false},
              {"waiting_MB", "MB waiting at PellixFini", false},
              {"queue_Mrec_per_s", "M records/s while queueing", false},
              {"peak_growth_MB", "peak resident growth MB", false},
              {"peak_ratio", "peak growth / waiting bytes", false},
              {"resident_ratio", "resident growth / waiting bytes", false}},
             "flush-alone/raw-floor"},
            FlushAlone);
}

}  // namespace Pellix::Bench
