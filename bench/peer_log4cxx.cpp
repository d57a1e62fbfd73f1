// log4cxx, a FileAppender with buffered IO (8 KiB) and a PatternLayout.
//
// Workloads (1 and 8 writer threads, the run's record count shared among them):
//   writers-Nt/log4cxx   LOG4CXX_INFO_FMT into one FileAppender per run
// The layout prints the fields of a numbered Pellix line: the tag padded to 9 (the logger's
// name), the time to the millisecond, the level padded to 8, then a 7-column number from one
// counter and the message. The time runs from the first call until the appender is closed.
#include <fmt/format.h>
#include <log4cxx/fileappender.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

#include <atomic>

#include "Cases.h"
#include "PeerCases.h"
#include "TempDir.h"
#include "Workload.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

void Log4cxxCase(benchmark::State& state, int threads) {
    TempDir dir("log4cxx");
    auto layout = std::make_shared<log4cxx::PatternLayout>(
        LOG4CXX_STR("%-9c %d{HH:mm:ss.SSS}  %-8p  %m\r\n"));
    auto appender = std::make_shared<log4cxx::FileAppender>(
        layout, LOG4CXX_STR(dir.path() + "/orders.log"), false, true, 8192);
    log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger(kTag);
    logger->setAdditivity(false);
    logger->setLevel(log4cxx::Level::getInfo());
    logger->addAppender(appender);

    std::atomic<int> seq{0};
    const uint64_t perThread = WriterRecords(threads) / static_cast<uint64_t>(threads);
    const WriterRun run = RunWriters(threads, perThread, true, [&](int) {
        return [&](uint64_t i) {
            const Record r = MakeRecord(i);
            LOG4CXX_INFO_FMT(logger, "{:>7} order {} filled at {:.2f} for account {}",
                             seq.fetch_add(1, std::memory_order_relaxed) + 1, r.order, r.price,
                             r.account);
        };
    });
    logger->removeAllAppenders();
    appender->close();
    const double seconds = SecondsSince(run.start);
    ReportWriters(state, run.Stats(), seconds, WriterRecords(threads), dir.Bytes());
}

}  // namespace

void RegisterLog4cxxCases() {
    for (int threads : kSlowPeerThreads) {
        const std::string key = WritersKey(threads);
        AddCase(key + "/log4cxx",
                {WritersTitle(threads), "log4cxx FileAppender, buffered", WriterFigures(),
                 key + "/pellix-numbered"},
                [threads](benchmark::State& s) { Log4cxxCase(s, threads); });
    }
}

}  // namespace Pellix::Bench
