// Pellix writers: caller cost of Write (format form) and throughput to the end of the files.
//
// Workloads (1, 4 and 8 writer threads, each with its own handle, sharing the run's records:
// 2,000,000, or 500,000 with 4 threads, which measure the caller cost only;
// timer period 1 s, so flushes overlap the writers):
//   writers-Nt/pellix-plain                 plain lines, one storage for all threads
//   writers-Nt/pellix-numbered              numbered lines (serial on), one storage
//   writers-Nt/pellix-encrypted             encrypted lines, one storage
//   writers-Nt/pellix-<mode>-per-thread     the same with one storage per thread (4, 8 threads)
// Every call is timed; the run is timed from the first call until PellixFini returned. The
// lines in the files are counted afterwards: a record without its line was dropped.
#include <string>
#include <vector>

#include <pellix/Pellix.h>

#include "Cases.h"
#include "PeerCases.h"
#include "PellixCases.h"
#include "PellixSession.h"
#include "TempDir.h"
#include "Workload.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

void WritersCase(benchmark::State& state, LineMode mode, int threads, bool perThread) {
    TempDir dir("writers");
    PellixSession session(dir.path(), mode, 1);
    const uint64_t perThreadRecords = WriterRecords(threads) / static_cast<uint64_t>(threads);
    const WriterRun run = RunWriters(threads, perThreadRecords, true, [&](int t) {
        CPellix handle;
        const std::string name = perThread ? "orders-" + std::to_string(t) : "orders";
        handle.storage(name.c_str(), kTag);
        return [handle](uint64_t i) mutable {
            const Record r = MakeRecord(i);
            handle(CPellix::LvlInfo).Write(kFormat, r.order, r.price, r.account);
        };
    });
    session.Fini();
    const double seconds = SecondsSince(run.start);
    const uint64_t records = perThreadRecords * static_cast<uint64_t>(threads);
    ReportWriters(state, run.Stats(), seconds, records, dir.Bytes());
    // One line per record: a line missing from the files was dropped (the pending-bytes bound).
    const uint64_t lines = dir.LineEnds();
    state.counters["lines_lost"] = static_cast<double>(records > lines ? records - lines : 0);
}

std::string CaseName(LineMode mode, int threads, bool perThread) {
    return WritersKey(threads) + "/pellix-" + ModeKey(mode) + (perThread ? "-per-thread" : "");
}

}  // namespace

void RegisterPellixWriterCases() {
    const LineMode modes[] = {LineMode::Plain, LineMode::Numbered, LineMode::Encrypted};
    for (int threads : kWriterThreads) {
        for (bool perThread : {false, true}) {
            if (perThread && threads == 1) continue;
            for (LineMode mode : modes) {
                std::string subject = ModeTitle(mode);
                if (perThread) subject += ", storage per thread";
                // Numbered and encrypted lines are set against plain ones; storages per thread
                // against one storage of the same lines.
                std::string reference;
                if (perThread)
                    reference = CaseName(mode, threads, false);
                else if (mode != LineMode::Plain)
                    reference = CaseName(LineMode::Plain, threads, false);
                std::vector<Figure> figures = WriterFigures();
                figures.push_back({"lines_lost", "lines lost", false});
                AddCase(CaseName(mode, threads, perThread),
                        {WritersTitle(threads), subject, figures, reference},
                        [mode, threads, perThread](benchmark::State& s) {
                            WritersCase(s, mode, threads, perThread);
                        });
            }
        }
    }
}

}  // namespace Pellix::Bench
