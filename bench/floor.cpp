// The raw floor and the costs that set a logger's price.
//
// Workloads:
//   flush-alone/raw-floor        the bytes of the run's queued numbered lines, prepared in
//                                memory, written to a new file with one write() per 256 KiB
//                                block, from open to close
//   format/vsnprintf-message     vsnprintf of the record's message
//   format/snprintf-line         snprintf of the whole numbered line from finished fields
//   format/localtime_r-8t        localtime_r of the current second, 8 threads at once
#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "Cases.h"
#include "PeerCases.h"
#include "RawWrite.h"
#include "TempDir.h"
#include "Workload.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

constexpr uint64_t kFormatCalls = 1'000'000;

const std::string& QueuedBytes() {
    static std::string bytes;
    static uint64_t built = 0;
    const uint64_t n = CurrentScale().queuedLines;
    if (built != n) {
        bytes.clear();
        bytes.reserve(n * kNumberedLineBytes);
        for (uint64_t i = 0; i < n; ++i) bytes += NumberedLine(i, static_cast<int>(i % 9999999));
        built = n;
    }
    return bytes;
}

void RawFloor(benchmark::State& state) {
    const std::string& bytes = QueuedBytes();
    TempDir dir("raw");
    const double seconds = RawWriteSeconds(dir.path() + "/orders.log", bytes);
    state.counters["MB_per_s"] = static_cast<double>(bytes.size()) / seconds / 1e6;
    state.counters["Mlines_per_s"] =
        static_cast<double>(CurrentScale().queuedLines) / seconds / 1e6;
    state.SetIterationTime(seconds);
}

int FormatMessage(char* out, size_t n, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int r = std::vsnprintf(out, n, format, args);
    va_end(args);
    return r;
}

template <class Body>
void PerCall(benchmark::State& state, int threads, Body body) {
    const WriterRun run = RunWriters(threads, kFormatCalls / static_cast<uint64_t>(threads), false,
                                     [&](int) { return body; });
    const double seconds = SecondsSince(run.start);
    state.counters["ns_per_call"] =
        seconds * 1e9 / static_cast<double>(kFormatCalls / static_cast<uint64_t>(threads));
    state.SetIterationTime(seconds);
}

void Vsnprintf(benchmark::State& state) {
    PerCall(state, 1, [](uint64_t i) {
        const Record r = MakeRecord(i);
        char buf[2049];
        benchmark::DoNotOptimize(
            FormatMessage(buf, sizeof buf, kFormat, r.order, r.price, r.account));
        benchmark::ClobberMemory();
    });
}

void SnprintfLine(benchmark::State& state) {
    static const std::string message = [] {
        const Record r = MakeRecord(1);
        char buf[128];
        std::snprintf(buf, sizeof buf, kFormat, r.order, r.price, r.account);
        return std::string(buf);
    }();
    PerCall(state, 1, [](uint64_t i) {
        char buf[4096];
        benchmark::DoNotOptimize(
            std::snprintf(buf, sizeof buf, "%-9s %7d %02d:%02d:%02d.%03d  %-8s  %s\r\n", kTag,
                          static_cast<int>(i % 9999999), 12, 34, 56, static_cast<int>(i % 1000),
                          "info", message.c_str()));
        benchmark::ClobberMemory();
    });
}

void LocaltimeR(benchmark::State& state) {
    PerCall(state, 8, [](uint64_t) {
        const time_t now = time(nullptr);
        struct tm local;
        benchmark::DoNotOptimize(localtime_r(&now, &local));
        benchmark::ClobberMemory();
    });
}

}  // namespace

std::string WritersKey(int threads) { return "writers-" + std::to_string(threads) + "t"; }

std::string WritersTitle(int threads) {
    std::string count = std::to_string(WriterRecords(threads));
    for (size_t i = count.size(); i > 3; i -= 3) count.insert(i - 3, ",");
    return "writers, " + std::to_string(threads) + (threads == 1 ? " thread, " : " threads, ") +
           count + " records";
}

void RegisterFloorCases() {
    AddCase("flush-alone/raw-floor",
            {"flush alone (queued lines to file)",
             "raw write(), 256 KiB blocks",
             {{"MB_per_s", "MB/s"}, {"Mlines_per_s", "M lines/s"}},
             ""},
            RawFloor);
    const std::vector<Figure> perCall = {{"ns_per_call", "ns/call"}};
    AddCase("format/vsnprintf-message", {"format costs", "vsnprintf of the message", perCall, ""},
            Vsnprintf);
    AddCase("format/snprintf-line", {"format costs", "snprintf of the line", perCall, ""},
            SnprintfLine);
    AddCase("format/localtime_r-8t", {"format costs", "localtime_r, 8 threads", perCall, ""},
            LocaltimeR);
}

}  // namespace Pellix::Bench
