// log4cxx, a FileAppender with buffered IO (8 KiB) and a PatternLayout.
//
// Workloads (the run's 500,000 records shared among the writer threads: log4cxx is ten times
// slower than the others):
//   writers-Nt/log4cxx              LOG4CXX_INFO_FMT into one FileAppender per run
//   writers-Nt-per-thread/log4cxx   a logger of its own with its own FileAppender per thread
// The layout prints the fields of a numbered Pellix line: the tag padded to 9 (the logger's
// name), the time to the millisecond, the level padded to 8, then a 7-column number from one
// counter per logger and the message. The time runs from the first call until every appender
// is closed.
#include <fmt/format.h>
#include <log4cxx/fileappender.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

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

struct NumberedLogger {
    log4cxx::LoggerPtr logger;
    std::shared_ptr<log4cxx::FileAppender> appender;
    std::atomic<int> seq{0};
};

void Log4cxxCase(benchmark::State& state, int threads, bool perThread) {
    TempDir dir("log4cxx");
    std::vector<std::unique_ptr<NumberedLogger>> loggers;
    for (int t = 0; t < (perThread ? threads : 1); ++t) {
        // A layout of its own: one layout formatting for two appenders at once breaks.
        auto layout = std::make_shared<log4cxx::PatternLayout>(
            LOG4CXX_STR("%-9c{1} %d{HH:mm:ss.SSS}  %-8p  %m\r\n"));
        auto n = std::make_unique<NumberedLogger>();
        n->appender = std::make_shared<log4cxx::FileAppender>(
            layout, LOG4CXX_STR(dir.path() + "/orders-" + std::to_string(t) + ".log"), false, true,
            8192);
        // Loggers are process-wide by name: the thread's index keeps them apart; the layout
        // prints the name's last component only, the tag.
        n->logger = log4cxx::Logger::getLogger(std::string("t") + std::to_string(t) + "." + kTag);
        n->logger->setAdditivity(false);
        n->logger->setLevel(log4cxx::Level::getInfo());
        n->logger->addAppender(n->appender);
        loggers.push_back(std::move(n));
    }
    const uint64_t records = CurrentScale().slowPeerRecords;
    const uint64_t perThreadRecords = records / static_cast<uint64_t>(threads);
    const WriterRun run = RunWriters(threads, perThreadRecords, true, [&](int t) {
        NumberedLogger& mine = *loggers[static_cast<size_t>(t) % loggers.size()];
        return [&mine](uint64_t i) {
            const Record r = MakeRecord(i);
            LOG4CXX_INFO_FMT(mine.logger, "{:>7} order {} filled at {:.2f} for account {}",
                             mine.seq.fetch_add(1, std::memory_order_relaxed) + 1, r.order, r.price,
                             r.account);
        };
    });
    for (auto& n : loggers) {
        n->logger->removeAllAppenders();
        n->appender->close();
    }
    const double seconds = SecondsSince(run.start);
    ReportWriters(state, run.Stats(), seconds, perThreadRecords * static_cast<uint64_t>(threads),
                  dir.Bytes(), RecordLinesIn(dir));
}

}  // namespace

void RegisterLog4cxxCases() {
    for (int threads : kWriterThreads) {
        for (bool perThread : {false, true}) {
            if (perThread && threads == 1) continue;
            const std::string key = WritersKey(threads, perThread);
            CaseInfo info{WritersTitle(threads, perThread),
                          "log4cxx FileAppender, buffered, " +
                              Thousands(CurrentScale().slowPeerRecords) + " records",
                          WriterFigures(), key + "/pellix-numbered"};
            info.curve = {"log4cxx", perThread, threads};
            AddCase(key + "/log4cxx", info, [threads, perThread](benchmark::State& s) {
                Log4cxxCase(s, threads, perThread);
            });
        }
    }
}

}  // namespace Pellix::Bench
