// Pellix with lines waiting: the flush alone, and the memory the waiting lines take.
//
// Workload:
//   flush-alone/pellix-numbered   one thread queues the run's queued-line count of numbered
//       lines (2,000,000: 210 MB) under a 30 s timer period, spread over 128 storages so that
//       each stays under the early-flush threshold (2 MiB): no line is written before
//       PellixFini, and the case fails should one be. Then PellixFini writes them all: its
//       bytes over its time. The write shim records the size, descriptor and thread of each
//       write the flush made; the same sizes, of the same bytes prepared in memory, are then
//       written with raw write()s into new files of another folder, each write from bytes of
//       its own as the flush's were (none read twice), by as many threads as the
//       flush wrote from, each thread a file for each descriptor it wrote, in its own order: the
//       floor for the flush's own writes, at the flush's own parallelism, once the library
//       released the removed pending stores (off PellixFini's path, on a thread of its own). Before
//       PellixFini the peak resident memory (VmHWM, reset before the first line) is set against the
//       bytes of the waiting lines.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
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
#include "RemovedFiles.h"
#include "TempDir.h"
#include "Workload.h"
#include "WriteShim.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

constexpr int kStorages = 128;

// Writes the recorded sizes, in each thread's order, from `bytes` with raw write()s: a thread
// for each thread that wrote, a new file in `folder` for each descriptor it wrote to. Every
// write takes bytes of its own, as the flush's did: `bytes` holds at least all of them, each
// thread's share after the one before, so no thread reads what another has brought into the
// caches. The seconds from the first open until every thread closed its last file.
double ReplayWrites(const std::string& folder, const std::vector<RecordedWrite>& writes,
                    const std::string& bytes) {
    std::map<unsigned, std::vector<const RecordedWrite*>> byThread;
    for (const RecordedWrite& w : writes) byThread[w.thread].push_back(&w);
    std::map<unsigned, size_t> firstByte;
    size_t share = 0;
    for (const auto& entry : byThread) {
        firstByte[entry.first] = share;
        for (const RecordedWrite* w : entry.second) share += w->bytes;
    }
    if (share > bytes.size()) throw std::runtime_error("too few bytes for the raw replay");
    std::atomic<bool> failed{false};
    const auto replay = [&](unsigned thread, const std::vector<const RecordedWrite*>& own) {
        std::map<int, int> files;  // the flush's descriptor -> the replay's
        size_t offset = firstByte.at(thread);
        for (const RecordedWrite* w : own) {
            auto file = files.find(w->fd);
            if (file == files.end()) {
                const std::string path = folder + "/floor-" + std::to_string(thread) + "-" +
                                         std::to_string(files.size()) + ".raw";
                const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0) {
                    failed = true;
                    break;
                }
                file = files.emplace(w->fd, fd).first;
            }
            if (::write(file->second, bytes.data() + offset, w->bytes) !=
                static_cast<ssize_t>(w->bytes)) {
                failed = true;
                break;
            }
            offset += w->bytes;
        }
        for (const auto& entry : files) ::close(entry.second);
    };
    const SteadyTime start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (const auto& entry : byThread) threads.emplace_back(replay, entry.first, entry.second);
    for (std::thread& t : threads) t.join();
    const double seconds = SecondsSince(start);
    if (failed) throw std::runtime_error("the raw replay of the flush's writes failed");
    return seconds;
}

void FlushAlone(benchmark::State& state) {
    TempDir dir("flush");
    PellixSession session(dir.path(), LineMode::Numbered, 30);
    const uint64_t lines = CurrentScale().queuedLines;
    const uint64_t perStorage = lines / kStorages;
    std::vector<CPellix> handles(kStorages);
    for (int s = 0; s < kStorages; ++s)
        handles[static_cast<size_t>(s)].storage(("orders-" + std::to_string(s)).c_str(), kTag);
    ResetPeak();
    const uint64_t baseline = ResidentBytes();
    const SteadyTime queueStart = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < perStorage * kStorages; ++i) {
        const Record r = MakeRecord(i);
        handles[i / perStorage](CPellix::LvlInfo).Write(kFormat, r.order, r.price, r.account);
    }
    const double queueSeconds = SecondsSince(queueStart);
    const uint64_t peak = PeakResidentBytes();
    if (const uint64_t early = dir.Bytes(); early > 0)
        throw std::runtime_error(std::to_string(early) + " bytes were written before PellixFini");

    RecordWrites(true);
    const SteadyTime finiStart = std::chrono::steady_clock::now();
    session.Fini();
    const double finiSeconds = SecondsSince(finiStart);
    RecordWrites(false);
    const std::vector<RecordedWrite> writes = TakeRecordedWrites();
    // The floor's writes must not share the machine with the stores' release, which the
    // library makes after PellixFini returned; how long that took is shown beside.
    const double releaseSeconds = WaitUntilNoRemovedFileHeld(dir.path(), 30);
    if (releaseSeconds < 0)
        throw std::runtime_error("removed pending stores were still held 30 s after PellixFini");
    const double flushed = static_cast<double>(dir.Bytes());
    const uint64_t found = RecordLinesIn(dir);

    size_t written = 0;
    for (const RecordedWrite& w : writes) written += w.bytes;
    std::string bytes;
    bytes.reserve(written + 4096);
    for (uint64_t i = 0; bytes.size() < written; ++i)
        bytes += NumberedLine(i, static_cast<int>(i % 9999999 + 1));
    TempDir floorDir("flush-floor");
    const double floorSeconds = ReplayWrites(floorDir.path(), writes, bytes);

    std::vector<size_t> sizes;
    for (const RecordedWrite& w : writes) sizes.push_back(w.bytes);
    std::sort(sizes.begin(), sizes.end());
    const double growth = static_cast<double>(peak > baseline ? peak - baseline : 0);
    state.counters["MB_per_s"] = flushed / finiSeconds / 1e6;
    state.counters["floor_MB_per_s"] = flushed / floorSeconds / 1e6;
    state.counters["fini_ms"] = finiSeconds * 1e3;
    state.counters["release_ms"] = releaseSeconds * 1e3;
    state.counters["flushed_MB"] = flushed / 1e6;
    state.counters["writes"] = static_cast<double>(writes.size());
    std::vector<unsigned> writers;
    for (const RecordedWrite& w : writes) writers.push_back(w.thread);
    std::sort(writers.begin(), writers.end());
    state.counters["flush_threads"] =
        static_cast<double>(std::unique(writers.begin(), writers.end()) - writers.begin());
    state.counters["median_write_KiB"] =
        sizes.empty() ? 0 : static_cast<double>(sizes[sizes.size() / 2]) / 1024;
    state.counters["queue_Mrec_per_s"] = static_cast<double>(lines) / queueSeconds / 1e6;
    state.counters["peak_growth_MB"] = growth / 1e6;
    state.counters["peak_ratio"] = flushed > 0 ? growth / flushed : 0;
    state.counters["records"] = static_cast<double>(perStorage * kStorages);
    state.counters[kLinesLost] =
        static_cast<double>(perStorage * kStorages) - static_cast<double>(found);
    state.SetIterationTime(finiSeconds);
}

}  // namespace

void RegisterPellixFlushCases() {
    AddCase("flush-alone/pellix-numbered",
            {"flush alone (queued lines to file)",
             "Pellix numbered, 128 storages under the early-flush threshold, PellixFini",
             {{"MB_per_s", "MB/s"},
              {"floor_MB_per_s", "raw write() of the same sizes, as many threads, MB/s", false},
              {"flush_threads", "threads that wrote", false},
              {"fini_ms", "PellixFini ms", false},
              {"release_ms", "stores released, ms after PellixFini", false},
              {"flushed_MB", "MB written by PellixFini", false},
              {"writes", "write() calls", false},
              {"median_write_KiB", "median write KiB", false},
              {"queue_Mrec_per_s", "M records/s while queueing", false},
              {"peak_growth_MB", "peak resident growth MB", false},
              {"peak_ratio", "peak growth / waiting bytes", false},
              {"records", "records written", false},
              {kLinesLost, "lines lost", false}},
             ""},
            FlushAlone);
}

}  // namespace Pellix::Bench
