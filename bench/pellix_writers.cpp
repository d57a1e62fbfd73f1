// Pellix writers: caller cost of Write (format form) and throughput to the end of the files.
//
// Workloads (1, 2, 4, 8 and 12 writer threads, each with its own handle, sharing the run's
// 2,000,000 records; timer period 1 s, so flushes overlap the writers):
//   writers-Nt/pellix-plain                plain lines, one storage for all threads
//   writers-Nt/pellix-numbered             numbered lines (serial on), one storage
//   writers-Nt/pellix-encrypted            encrypted lines, one storage
//   writers-Nt-per-thread/pellix-<mode>    the same with one storage per thread (2 threads up)
// Every call is timed; the run is timed from the first call until PellixFini returned. The
// lines in the files are counted afterwards: a record without its line was lost.
#include <string>
#include <vector>

#include <pellix/Pellix.h>

#include "Cases.h"
#include "PeerCases.h"
#include "PellixCases.h"
#include "PellixSession.h"
#include "RecordLines.h"
#include "TempDir.h"
#include "Workload.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

void WritersCase(benchmark::State& state, LineMode mode, int threads, bool perThread) {
    TempDir dir("writers");
    PellixSession session(dir.path(), mode, 1);
    const uint64_t perThreadRecords = CurrentScale().records / static_cast<uint64_t>(threads);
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
    ReportWriters(state, run.Stats(), seconds, records, dir.Bytes(), RecordLinesIn(dir));
}

std::string CaseName(LineMode mode, int threads, bool perThread) {
    return WritersKey(threads, perThread) + "/pellix-" + ModeKey(mode);
}

}  // namespace

void RegisterPellixWriterCases() {
    const LineMode modes[] = {LineMode::Numbered, LineMode::Plain, LineMode::Encrypted};
    for (int threads : kWriterThreads) {
        for (bool perThread : {false, true}) {
            if (perThread && threads == 1) continue;
            for (LineMode mode : modes) {
                // Plain and encrypted lines are set against numbered ones; storages per thread
                // against one storage of the same lines.
                std::string reference;
                if (perThread)
                    reference = CaseName(mode, threads, false);
                else if (mode != LineMode::Numbered)
                    reference = CaseName(LineMode::Numbered, threads, false);
                CaseInfo info{WritersTitle(threads, perThread), ModeTitle(mode), WriterFigures(),
                              reference};
                if (mode == LineMode::Numbered)
                    info.curve = {"Pellix numbered", perThread, threads};
                AddCase(CaseName(mode, threads, perThread), info,
                        [mode, threads, perThread](benchmark::State& s) {
                            WritersCase(s, mode, threads, perThread);
                        });
            }
        }
    }
}

}  // namespace Pellix::Bench
