// Pellix with thousands of storages: the time of the maintenance pass that flushes them all.
//
// Workload:
//   storages-2000/pellix-numbered   2,000 storages bound in one log folder, timer period 1 s.
//       Each round writes one record to every storage at once, then waits until the timer's
//       pass has written all of them; the write shim times each write. The pass's time is the
//       span from its first write's start to its last write's end (what comes before the first
//       storage's write, its cleanup and open, is left out). The first round creates every
//       day file; the later ones append. A round whose writes fell into two passes (a gap of
//       half a period) is not counted and is run again. Then the library starts again over the
//       folder, as after a restart, and binds every storage anew: each reads its numbering back
//       from its files among the others' (bind µs per storage after a restart).
#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pellix/Pellix.h>

#include "Cases.h"
#include "PellixCases.h"
#include "PellixSession.h"
#include "RecordLines.h"
#include "TempDir.h"
#include "Workload.h"
#include "WriteShim.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

constexpr double kPassWaitSeconds = 60;
constexpr uint64_t kSplitGapNs = 500'000'000;

// The span of one pass's writes in ms, or a negative value when they fell into two passes.
double PassMs(std::vector<RecordedWrite> writes) {
    std::sort(writes.begin(), writes.end(),
              [](const RecordedWrite& a, const RecordedWrite& b) { return a.startNs < b.startNs; });
    uint64_t end = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (i > 0 && writes[i].startNs - writes[i - 1].startNs > kSplitGapNs) return -1;
        end = std::max(end, writes[i].endNs);
    }
    return writes.empty() ? -1 : static_cast<double>(end - writes.front().startNs) / 1e6;
}

void ManyStorages(benchmark::State& state) {
    TempDir dir("storages");
    PellixSession session(dir.path(), LineMode::Numbered, 1);
    const int storages = CurrentScale().storages;
    std::vector<CPellix> handles(static_cast<size_t>(storages));
    // Seconds to bind every storage.
    const auto bindAll = [&] {
        const SteadyTime bindStart = std::chrono::steady_clock::now();
        for (int s = 0; s < storages; ++s) {
            char name[32];
            std::snprintf(name, sizeof name, "st%05d-", s);
            handles[static_cast<size_t>(s)].storage(name, kTag);
        }
        return SecondsSince(bindStart);
    };
    const double bindSeconds = bindAll();

    std::vector<double> passes;
    double firstPass = -1;
    uint64_t records = 0;
    const int rounds = CurrentScale().storageRounds;
    for (int attempt = 0; static_cast<int>(passes.size()) + (firstPass >= 0) < rounds + 1 &&
                          attempt < 2 * rounds + 4;
         ++attempt) {
        RecordWrites(true);
        for (CPellix& h : handles) {
            const Record r = MakeRecord(records++);
            h(CPellix::LvlInfo).Write(kFormat, r.order, r.price, r.account);
        }
        const SteadyTime waitStart = std::chrono::steady_clock::now();
        while (RecordedWriteCount() < static_cast<size_t>(storages)) {
            if (SecondsSince(waitStart) > kPassWaitSeconds)
                throw std::runtime_error("the pass did not write every storage's line in time");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        RecordWrites(false);
        const double ms = PassMs(TakeRecordedWrites());
        if (ms < 0) continue;
        if (firstPass < 0)
            firstPass = ms;
        else
            passes.push_back(ms);
    }
    session.Fini();
    if (passes.empty()) throw std::runtime_error("no round fell into one pass");
    double rebindSeconds = 0;
    {
        PellixSession restarted(dir.path(), LineMode::Numbered, 1);
        rebindSeconds = bindAll();
        restarted.Fini();
    }
    std::sort(passes.begin(), passes.end());
    const double pass = passes[passes.size() / 2];
    state.counters["first_pass_ms"] = firstPass;
    state.counters["pass_ms"] = pass;
    state.counters["per_storage_us"] = pass * 1e3 / storages;
    state.counters["bind_us"] = bindSeconds * 1e6 / storages;
    state.counters["rebind_us"] = rebindSeconds * 1e6 / storages;
    state.counters["records"] = static_cast<double>(records);
    state.counters[kLinesLost] = static_cast<double>(records - RecordLinesIn(dir));
    state.SetIterationTime(pass / 1e3);
}

}  // namespace

void RegisterPellixStoragesCases() {
    const std::string n = Thousands(static_cast<uint64_t>(CurrentScale().storages));
    AddCase("storages-" + std::to_string(CurrentScale().storages) + "/pellix-numbered",
            {n + " storages in one log folder, a line in each",
             "Pellix numbered, timer period 1 s",
             {{"pass_ms", "pass ms, appending"},
              {"first_pass_ms", "pass ms, creating the day files"},
              {"per_storage_us", "pass µs per storage"},
              {"bind_us", "bind µs per storage", false},
              {"rebind_us", "bind µs per storage after a restart", false},
              {"records", "records written", false},
              {kLinesLost, "lines lost", false}},
             ""},
            ManyStorages);
}

}  // namespace Pellix::Bench
