// spdlog, the strongest ordinary peer, in its two best ordinary configurations.
//
// Workloads (the run's 2,000,000 records shared among the writer threads; 500,000 for async,
// which is ten times slower with several threads):
//   writers-Nt/spdlog-sync              one logger over basic_file_sink_mt, no flush per line
//   writers-Nt/spdlog-async             one async_logger over a 1-thread pool, queue of 8192,
//                                       block policy
//   writers-Nt-per-thread/spdlog-sync   a logger over its own basic_file_sink_st per thread
//   writers-Nt-per-thread/spdlog-async  an async_logger with its own 1-thread pool per thread
// Each line prints the fields of a numbered Pellix line: the tag padded to 9 (the logger's
// name), the time to the millisecond, the level padded to 8, a 7-column sequence number drawn
// from one counter per logger, and the message, ending in CR LF: 105 bytes, as Pellix's.
// The time runs from the first call until every file is closed.
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <vector>

#include "Cases.h"
#include "PeerCases.h"
#include "RecordLines.h"
#include "TempDir.h"
#include "Workload.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

constexpr const char* kPattern = "%-9n %H:%M:%S.%e  %-8l  %v";

template <class Sink>
std::shared_ptr<Sink> MakeSink(const TempDir& dir, int index) {
    auto sink =
        std::make_shared<Sink>(dir.path() + "/orders-" + std::to_string(index) + ".log", true);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        kPattern, spdlog::pattern_time_type::local, "\r\n"));
    return sink;
}

// A logger and the counter its lines are numbered from.
template <class Logger>
struct Numbered {
    std::shared_ptr<Logger> logger;
    std::atomic<int> seq{0};
};

template <class Logger>
WriterRun Drive(std::vector<std::unique_ptr<Numbered<Logger>>>& loggers, int threads,
                uint64_t records) {
    const uint64_t perThread = records / static_cast<uint64_t>(threads);
    return RunWriters(threads, perThread, true, [&](int t) {
        Numbered<Logger>& mine = *loggers[static_cast<size_t>(t) % loggers.size()];
        return [&mine](uint64_t i) {
            const Record r = MakeRecord(i);
            mine.logger->info("{:>7} order {} filled at {:.2f} for account {}",
                              mine.seq.fetch_add(1, std::memory_order_relaxed) + 1, r.order,
                              r.price, r.account);
        };
    });
}

void Report(benchmark::State& state, const WriterRun& run, const TempDir& dir, int threads,
            uint64_t records) {
    const double seconds = SecondsSince(run.start);
    const uint64_t written =
        records / static_cast<uint64_t>(threads) * static_cast<uint64_t>(threads);
    ReportWriters(state, run.Stats(), seconds, written, dir.Bytes(), RecordLinesIn(dir));
}

void SyncCase(benchmark::State& state, int threads, bool perThread) {
    TempDir dir("spdlog-sync");
    const uint64_t records = CurrentScale().records;
    WriterRun run;
    {
        std::vector<std::unique_ptr<Numbered<spdlog::logger>>> loggers;
        for (int t = 0; t < (perThread ? threads : 1); ++t) {
            auto n = std::make_unique<Numbered<spdlog::logger>>();
            if (perThread)
                n->logger = std::make_shared<spdlog::logger>(
                    kTag, MakeSink<spdlog::sinks::basic_file_sink_st>(dir, t));
            else
                n->logger = std::make_shared<spdlog::logger>(
                    kTag, MakeSink<spdlog::sinks::basic_file_sink_mt>(dir, t));
            n->logger->set_level(spdlog::level::info);
            loggers.push_back(std::move(n));
        }
        run = Drive(loggers, threads, records);
        for (auto& n : loggers) n->logger->flush();
    }
    Report(state, run, dir, threads, records);
}

void AsyncCase(benchmark::State& state, int threads, bool perThread) {
    TempDir dir("spdlog-async");
    const uint64_t records = CurrentScale().slowPeerRecords;
    WriterRun run;
    {
        std::vector<std::shared_ptr<spdlog::details::thread_pool>> pools;
        std::vector<std::unique_ptr<Numbered<spdlog::async_logger>>> loggers;
        for (int t = 0; t < (perThread ? threads : 1); ++t) {
            pools.push_back(std::make_shared<spdlog::details::thread_pool>(8192, 1));
            auto n = std::make_unique<Numbered<spdlog::async_logger>>();
            n->logger = std::make_shared<spdlog::async_logger>(
                kTag, MakeSink<spdlog::sinks::basic_file_sink_mt>(dir, t), pools.back(),
                spdlog::async_overflow_policy::block);
            loggers.push_back(std::move(n));
        }
        run = Drive(loggers, threads, records);
        loggers.clear();
        // A pool's destructor drains its queue and joins its thread; the last message
        // releases the logger and with it the sink, which closes the file.
        pools.clear();
    }
    Report(state, run, dir, threads, records);
}

}  // namespace

void RegisterSpdlogCases() {
    for (int threads : kWriterThreads) {
        for (bool perThread : {false, true}) {
            if (perThread && threads == 1) continue;
            const std::string key = WritersKey(threads, perThread);
            const std::string pellix = key + "/pellix-numbered";
            CaseInfo sync{WritersTitle(threads, perThread), "spdlog sync file", WriterFigures(),
                          pellix};
            sync.curve = {"spdlog sync", perThread, threads};
            AddCase(key + "/spdlog-sync", sync,
                    [threads, perThread](benchmark::State& s) { SyncCase(s, threads, perThread); });
            CaseInfo async{
                WritersTitle(threads, perThread),
                "spdlog async, block, " + Thousands(CurrentScale().slowPeerRecords) + " records",
                WriterFigures(), pellix};
            async.curve = {"spdlog async", perThread, threads};
            AddCase(key + "/spdlog-async", async, [threads, perThread](benchmark::State& s) {
                AsyncCase(s, threads, perThread);
            });
        }
    }
}

}  // namespace Pellix::Bench
