// Pellix under a burst: can one storage's flush keep pace with its writers?
//
// Workloads (numbered lines, one storage, timer period 1 s, so the early flush and the timer's
// passes write while the writers queue):
//   burst-Nw-105B/pellix-numbered   N = 1, 4, 8 writers queue 3,200,000 records of 105-byte lines
//   burst-Nw-200B/pellix-numbered   the same with the longer record, 200-byte lines
// The time runs from the first call until PellixFini returned, when the last line is on disk.
// The figures: records per second over that time, the lines lost (a record without its line),
// and the longest a writer waited in one call.
#include <string>

#include <pellix/Pellix.h>

#include "Cases.h"
#include "PellixCases.h"
#include "PellixSession.h"
#include "RecordLines.h"
#include "TempDir.h"
#include "Workload.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

void Burst(benchmark::State& state, int writers, bool longLines) {
    TempDir dir("burst");
    PellixSession session(dir.path(), LineMode::Numbered, 1);
    const uint64_t perThread = CurrentScale().burstRecords / static_cast<uint64_t>(writers);
    const WriterRun run = RunWriters(writers, perThread, true, [&](int) {
        CPellix handle;
        handle.storage("orders", kTag);
        return [handle, longLines](uint64_t i) mutable {
            const Record r = MakeRecord(i);
            if (longLines)
                handle(CPellix::LvlInfo).Write(kLongFormat, r.order, r.price, r.account, kLongNote);
            else
                handle(CPellix::LvlInfo).Write(kFormat, r.order, r.price, r.account);
        };
    });
    session.Fini();
    const double seconds = SecondsSince(run.start);
    const uint64_t records = perThread * static_cast<uint64_t>(writers);
    ReportWriters(state, run.Stats(), seconds, records, dir.Bytes(), RecordLinesIn(dir));
}

}  // namespace

void RegisterPellixBurstCases() {
    const std::string burst = Thousands(CurrentScale().burstRecords);
    for (bool longLines : {false, true}) {
        for (int writers : {1, 4, 8}) {
            const std::string bytes = longLines ? "200" : "105";
            AddCase("burst-" + std::to_string(writers) + "w-" + bytes + "B/pellix-numbered",
                    {"burst of " + burst + " records, " + bytes + "-byte lines, " +
                         std::to_string(writers) + (writers == 1 ? " writer" : " writers"),
                     "Pellix numbered, one storage", WriterFigures(), ""},
                    [writers, longLines](benchmark::State& s) { Burst(s, writers, longLines); });
        }
    }
}

}  // namespace Pellix::Bench
