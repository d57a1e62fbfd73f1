// Pellix Content: a record line plus a content file of a 4 KiB payload, per call.
//
// Workloads (timer period 30 s, so only the content files touch the disk during the run):
//   content-4KiB/pellix-plain       plain lines and payload
//   content-4KiB/pellix-encrypted   encrypted line and payload
#include <string>
#include <vector>

#include <pellix/Pellix.h>

#include "Cases.h"
#include "PellixCases.h"
#include "PellixSession.h"
#include "TempDir.h"
#include "Workload.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

const std::string& Payload() {
    static const std::string payload = [] {
        std::string p;
        for (int i = 0; p.size() < 4096; ++i) p += static_cast<char>('a' + i % 26);
        return p;
    }();
    return payload;
}

void ContentCase(benchmark::State& state, LineMode mode) {
    TempDir dir("content");
    PellixSession session(dir.path(), mode, 30);
    const uint64_t calls = CurrentScale().contentCalls;
    const WriterRun run = RunWriters(1, calls, true, [](int) {
        CPellix handle;
        handle.storage("content", kTag);
        return [handle](uint64_t i) mutable {
            const Record r = MakeRecord(i);
            handle(CPellix::LvlInfo)
                .Content(Payload().c_str(), kFormat, r.order, r.price, r.account);
        };
    });
    const double seconds = SecondsSince(run.start);
    session.Fini();
    const CallStats stats = run.Stats();
    state.counters["mean_us"] = stats.mean / 1e3;
    state.counters["median_us"] = stats.median / 1e3;
    state.counters["p99_us"] = stats.p99 / 1e3;
    // One content file per call: the files prove that the calls did their work.
    state.counters["files"] = static_cast<double>(dir.Files());
    state.SetIterationTime(seconds);
}

}  // namespace

void RegisterPellixContentCases() {
    const std::vector<Figure> figures = {{"mean_us", "µs/call, mean"},
                                         {"median_us", "µs/call, median"},
                                         {"p99_us", "µs/call, p99"},
                                         {"files", "files in the log folder", false}};
    AddCase("content-4KiB/pellix-plain", {"Content, 4 KiB payload", "Pellix plain", figures, ""},
            [](benchmark::State& s) { ContentCase(s, LineMode::Plain); });
    AddCase("content-4KiB/pellix-encrypted",
            {"Content, 4 KiB payload", "Pellix encrypted", figures, "content-4KiB/pellix-plain"},
            [](benchmark::State& s) { ContentCase(s, LineMode::Encrypted); });
}

}  // namespace Pellix::Bench
