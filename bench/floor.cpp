// The floors and the costs that set a logger's price.
//
// Workloads:
//   floor/hand-line-1t          one thread makes the run's records as a numbered line by hand,
//                               the least a numbering logger must do: draw a number (an atomic
//                               addition), read the clock (local time converted once a
//                               second), format the line and its message without printf, and
//                               copy it into a queue (a ring of 8 MiB). Timed per call as the
//                               writer cases are; its lines are checked against snprintf's
//   format/vsnprintf-message    vsnprintf of the record's message
//   format/snprintf-line        snprintf of the whole numbered line from finished fields
//   format/localtime_r-8t       localtime_r of the current second, 8 threads at once
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Cases.h"
#include "PeerCases.h"
#include "Workload.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

constexpr uint64_t kFormatCalls = 1'000'000;

// Writes the decimal digits of v ending just before `end`; returns where they begin.
char* DigitsBefore(char* end, uint64_t v) {
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

char* Append(char* out, const char* text, size_t n) {
    std::memcpy(out, text, n);
    return out + n;
}

char* AppendNumber(char* out, uint64_t v) {
    char digits[20];
    char* const end = digits + sizeof digits;
    const char* begin = DigitsBefore(end, v);
    return Append(out, begin, static_cast<size_t>(end - begin));
}

// The numbered line of `r` with number `seq`, the time hh:mm:ss in `hms` and `ms`, as
// "%-9s %7d %s.%03d  %-8s  order %d filled at %.2f for account %s\r\n" prints it.
size_t HandLine(char* out, int seq, const char* hms, int ms, const Record& r) {
    char* p = Append(out, "orders    ", 10);
    if (seq >= 0 && seq < 10'000'000) {
        char number[7] = {' ', ' ', ' ', ' ', ' ', ' ', ' '};
        DigitsBefore(number + 7, static_cast<uint64_t>(seq));
        p = Append(p, number, 7);
    } else {
        p = AppendNumber(p, static_cast<uint64_t>(seq));
    }
    *p++ = ' ';
    p = Append(p, hms, 8);
    *p++ = '.';
    *p++ = static_cast<char>('0' + ms / 100);
    *p++ = static_cast<char>('0' + ms / 10 % 10);
    *p++ = static_cast<char>('0' + ms % 10);
    p = Append(p, "  info      order ", 18);
    p = AppendNumber(p, static_cast<uint64_t>(r.order));
    p = Append(p, " filled at ", 11);
    const uint64_t cents = static_cast<uint64_t>(std::llround(r.price * 100));
    p = AppendNumber(p, cents / 100);
    *p++ = '.';
    *p++ = static_cast<char>('0' + cents / 10 % 10);
    *p++ = static_cast<char>('0' + cents % 10);
    p = Append(p, " for account ", 13);
    p = Append(p, r.account, std::strlen(r.account));
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<size_t>(p - out);
}

// The hand-written line must be the line the library writes, byte for byte.
void CheckHandLine() {
    char line[512];
    for (uint64_t i = 0; i < 200'000; i += 7) {
        const int seq = static_cast<int>(i % 9'999'999 + 1);
        const std::string want = NumberedLine(i, seq);
        const size_t n = HandLine(line, seq, "12:34:56", 789, MakeRecord(i));
        if (want != std::string(line, n))
            throw std::runtime_error("the hand-written line differs from snprintf's: " + want);
    }
}

void HandLineFloor(benchmark::State& state) {
    CheckHandLine();
    constexpr size_t kRing = size_t{8} << 20;
    std::vector<char> ring(kRing, 1);
    size_t offset = 0;
    std::atomic<int> counter{0};
    time_t cachedSecond = -1;
    char hms[16] = "00:00:00";
    const uint64_t records = CurrentScale().records;
    const WriterRun run = RunWriters(1, records, true, [&](int) {
        return [&](uint64_t i) {
            const int seq = counter.fetch_add(1, std::memory_order_relaxed) + 1;
            struct timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            if (now.tv_sec != cachedSecond) {
                struct tm local;
                localtime_r(&now.tv_sec, &local);
                std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                              local.tm_sec);
                cachedSecond = now.tv_sec;
            }
            char line[512];
            const size_t n =
                HandLine(line, seq, hms, static_cast<int>(now.tv_nsec / 1'000'000), MakeRecord(i));
            if (offset + n > kRing) offset = 0;
            std::memcpy(ring.data() + offset, line, n);
            offset += n;
            benchmark::ClobberMemory();
        };
    });
    const double seconds = SecondsSince(run.start);
    benchmark::DoNotOptimize(ring.data());
    ReportCalls(state, run.Stats());
    state.counters["Mrec_per_s"] = static_cast<double>(records) / seconds / 1e6;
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

std::string WritersKey(int threads, bool perThread) {
    return "writers-" + std::to_string(threads) + "t" + (perThread ? "-per-thread" : "");
}

std::string WritersTitle(int threads, bool perThread) {
    return std::string("writers, ") + (perThread ? "a storage per thread, " : "one storage, ") +
           std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

void RegisterFloorCases() {
    AddCase("floor/hand-line-1t",
            {"floor: a numbered line by hand, 1 thread",
             "number, clock, hand formatting, copy into a ring",
             {{"mean_ns", "caller mean ns"},
              {"median_ns", "caller median ns"},
              {"p99_ns", "caller p99 ns"},
              {"p999_ns", "caller p99.9 ns"},
              {"Mrec_per_s", "M records/s"}},
             ""},
            HandLineFloor);
    const std::vector<Figure> perCall = {{"ns_per_call", "ns/call"}};
    AddCase("format/vsnprintf-message", {"format costs", "vsnprintf of the message", perCall, ""},
            Vsnprintf);
    AddCase("format/snprintf-line", {"format costs", "snprintf of the line", perCall, ""},
            SnprintfLine);
    AddCase("format/localtime_r-8t", {"format costs", "localtime_r, 8 threads", perCall, ""},
            LocaltimeR);
}

}  // namespace Pellix::Bench
