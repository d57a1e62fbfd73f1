// glog, LOG(INFO) to a file, in its ordinary configuration (INFO buffered, nothing on stderr).
//
// Workloads (the run's 500,000 records shared among the writer threads: glog is the slowest
// peer by far):
//   writers-Nt/glog   LOG(INFO) << tag << number << message into one INFO file per run
// glog keeps one file per severity for the whole process, so it has no storage-per-thread
// form. It prints its own prefix (severity, date, time to the microsecond, thread id,
// file:line); the message carries the tag padded to 9 and a 7-column number from one counter.
// The time runs from the first call until the file is closed.
#include <glog/logging.h>

#include <atomic>
#include <iomanip>

#include "Cases.h"
#include "PeerCases.h"
#include "RecordLines.h"
#include "TempDir.h"
#include "Workload.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

void GlogCase(benchmark::State& state, int threads) {
    TempDir dir("glog");
    google::SetLogDestination(google::GLOG_INFO, (dir.path() + "/orders.").c_str());
    std::atomic<int> seq{0};
    const uint64_t records = CurrentScale().slowPeerRecords;
    const uint64_t perThread = records / static_cast<uint64_t>(threads);
    const WriterRun run = RunWriters(threads, perThread, true, [&](int) {
        return [&](uint64_t i) {
            const Record r = MakeRecord(i);
            LOG(INFO) << std::left << std::setw(9) << kTag << ' ' << std::right << std::setw(7)
                      << seq.fetch_add(1, std::memory_order_relaxed) + 1 << " order " << r.order
                      << " filled at " << std::fixed << std::setprecision(2) << r.price
                      << " for account " << r.account;
        };
    });
    // An empty destination closes the file and stops INFO logging until the next run.
    google::SetLogDestination(google::GLOG_INFO, "");
    const double seconds = SecondsSince(run.start);
    ReportWriters(state, run.Stats(), seconds, perThread * static_cast<uint64_t>(threads),
                  dir.Bytes(), RecordLinesIn(dir));
}

}  // namespace

void RegisterGlogCases() {
    static bool initialised = false;
    if (!initialised) {
        FLAGS_logtostderr = false;
        FLAGS_alsologtostderr = false;
        FLAGS_stderrthreshold = google::GLOG_FATAL;
        google::InitGoogleLogging("pellix_bench");
        google::SetLogDestination(google::GLOG_INFO, "");
        google::SetLogDestination(google::GLOG_WARNING, "");
        google::SetLogDestination(google::GLOG_ERROR, "");
        initialised = true;
    }
    for (int threads : kWriterThreads) {
        const std::string key = WritersKey(threads);
        CaseInfo info{WritersTitle(threads),
                      "glog LOG(INFO), " + Thousands(CurrentScale().slowPeerRecords) + " records",
                      WriterFigures(), key + "/pellix-numbered"};
        info.curve = {"glog", false, threads};
        AddCase(key + "/glog", info, [threads](benchmark::State& s) { GlogCase(s, threads); });
    }
}

}  // namespace Pellix::Bench
