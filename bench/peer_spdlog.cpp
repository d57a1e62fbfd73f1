// spdlog, the strongest ordinary peer, in its two best ordinary configurations.
//
// Workloads (the run's record count shared among the writer threads):
//   writers-Nt/spdlog-sync   1, 4, 8 threads: one logger over basic_file_sink_mt, no flush
//                            per line
//   writers-Nt/spdlog-async  1, 8 threads: one async_logger over a 1-thread pool, queue of
//                            8192, block policy
// Each line prints the fields of a numbered Pellix line: the tag padded to 9 (the logger's
// name), the time to the millisecond, the level padded to 8, a 7-column sequence number drawn
// from one counter per logger, and the message, ending in CR LF: 105 bytes, as Pellix's.
// The time runs from the first call until the file is closed.
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>

#include "Cases.h"
#include "PeerCases.h"
#include "TempDir.h"
#include "Workload.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

constexpr const char* kPattern = "%-9n %H:%M:%S.%e  %-8l  %v";

std::shared_ptr<spdlog::sinks::basic_file_sink_mt> MakeSink(const TempDir& dir) {
    auto sink =
        std::make_shared<spdlog::sinks::basic_file_sink_mt>(dir.path() + "/orders.log", true);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        kPattern, spdlog::pattern_time_type::local, "\r\n"));
    return sink;
}

template <class Logger>
WriterRun Drive(Logger& logger, int threads) {
    std::atomic<int> seq{0};
    const uint64_t perThread = WriterRecords(threads) / static_cast<uint64_t>(threads);
    return RunWriters(threads, perThread, true, [&](int) {
        return [&](uint64_t i) {
            const Record r = MakeRecord(i);
            logger.info("{:>7} order {} filled at {:.2f} for account {}",
                        seq.fetch_add(1, std::memory_order_relaxed) + 1, r.order, r.price,
                        r.account);
        };
    });
}

void SyncCase(benchmark::State& state, int threads) {
    TempDir dir("spdlog-sync");
    WriterRun run;
    {
        spdlog::logger logger(kTag, MakeSink(dir));
        logger.set_level(spdlog::level::info);
        run = Drive(logger, threads);
        logger.flush();
    }
    const double seconds = SecondsSince(run.start);
    ReportWriters(state, run.Stats(), seconds, WriterRecords(threads), dir.Bytes());
}

void AsyncCase(benchmark::State& state, int threads) {
    TempDir dir("spdlog-async");
    WriterRun run;
    {
        auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        auto logger = std::make_shared<spdlog::async_logger>(kTag, MakeSink(dir), pool,
                                                             spdlog::async_overflow_policy::block);
        run = Drive(*logger, threads);
        logger.reset();
        // The pool's destructor drains the queue and joins its thread; the last message
        // releases the logger and with it the sink, which closes the file.
        pool.reset();
    }
    const double seconds = SecondsSince(run.start);
    ReportWriters(state, run.Stats(), seconds, WriterRecords(threads), dir.Bytes());
}

}  // namespace

void RegisterSpdlogCases() {
    for (int threads : kWriterThreads) {
        const std::string key = WritersKey(threads);
        AddCase(
            key + "/spdlog-sync",
            {WritersTitle(threads), "spdlog sync file", WriterFigures(), key + "/pellix-numbered"},
            [threads](benchmark::State& s) { SyncCase(s, threads); });
        if (threads == 4) continue;
        AddCase(key + "/spdlog-async",
                {WritersTitle(threads), "spdlog async, block", WriterFigures(),
                 key + "/pellix-numbered"},
                [threads](benchmark::State& s) { AsyncCase(s, threads); });
    }
}

}  // namespace Pellix::Bench
