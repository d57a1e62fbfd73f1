// Pellix latency under disk work: a paced writer's call times while the library is busy.
//
// Workloads (plain lines, timer period 1 s; the probe writes one record every 5 µs to its
// own storage and times each call):
//   disk-latency/pellix-idle   the probe alone, for a fixed window
//   disk-latency/pellix-busy   the probe while a bulk thread queues the run's bulk bytes on
//                              another storage and the timer flushes them, and a binder thread
//                              binds a new storage every millisecond; the window ends when the
//                              bulk file holds every bulk byte
//   disk-latency/pellix-flush-only   the bulk lines and their flush without the binder
//   disk-latency/pellix-binds-only   the binder alone, for the idle window
//   disk-latency/pellix-content      a Content call (4 KiB) every millisecond on the probe's
//                                    own storage, for the idle window
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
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

constexpr double kProbeIntervalNs = 5000;
constexpr size_t kPlainLineBytes = kNumberedLineBytes - 8;

class Probe {
  public:
    Probe() : m_thread([this] { Run(); }) {}
    ~Probe() { Stop(); }

    void Stop() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }
    std::vector<uint32_t>& ticks() { return m_ticks; }

  private:
    void Run() {
        m_ticks.reserve(8'000'000);
        CPellix handle;
        handle.storage("probe", kTag);
        const uint64_t interval = static_cast<uint64_t>(kProbeIntervalNs / CallClock::NsPerTick());
        uint64_t next = CallClock::Now();
        for (uint64_t i = 0; !m_stop.load(std::memory_order_relaxed); ++i) {
            const Record r = MakeRecord(i);
            const uint64_t t0 = CallClock::Now();
            handle(CPellix::LvlInfo).Write(kFormat, r.order, r.price, r.account);
            const uint64_t d = CallClock::Now() - t0;
            m_ticks.push_back(d > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(d));
            next += interval;
            SpinUntil(next);
        }
    }

    std::atomic<bool> m_stop{false};
    std::vector<uint32_t> m_ticks;
    std::thread m_thread;
};

void Report(benchmark::State& state, std::vector<uint32_t>& ticks, double seconds) {
    const CallStats s = Summarise(ticks);
    ReportCalls(state, s);
    state.counters["window_s"] = seconds;
    state.SetIterationTime(seconds);
}

void Idle(benchmark::State& state) {
    TempDir dir("idle");
    PellixSession session(dir.path(), LineMode::Plain, 1);
    const SteadyTime start = std::chrono::steady_clock::now();
    Probe probe;
    std::this_thread::sleep_for(std::chrono::duration<double>(CurrentScale().idleSeconds));
    probe.Stop();
    const double seconds = SecondsSince(start);
    session.Fini();
    Report(state, probe.ticks(), seconds);
}

struct DiskWork {
    bool bulk;     // bulk lines on another storage, and their flush
    bool binder;   // a new storage bound every millisecond
    bool content;  // a Content call with a 4 KiB payload every millisecond on the probe's storage
};

// The probe while the chosen disk work runs. Without bulk lines the window is as long as the
// idle one.
void Busy(benchmark::State& state, DiskWork work) {
    const bool withBulk = work.bulk;
    const bool withBinder = work.binder;
    TempDir dir("busy");
    PellixSession session(dir.path(), LineMode::Plain, 1);
    const uint64_t lines = withBulk ? CurrentScale().busyBytes / kPlainLineBytes : 0;
    const std::string bulkFile = dir.path() + "/bulk" + TodayStamp() + ".log";

    const SteadyTime start = std::chrono::steady_clock::now();
    Probe probe;
    std::atomic<bool> stopBinder{false};
    std::atomic<int> binds{0};
    std::thread binder([&] {
        while (withBinder && !stopBinder.load()) {
            CPellix handle;
            handle.storage(("bind-" + std::to_string(binds.load())).c_str(), kTag);
            binds.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::atomic<int> contents{0};
    std::thread content([&] {
        if (!work.content) return;
        const std::string payload(4096, 'c');
        CPellix handle;
        handle.storage("probe", kTag);
        while (!stopBinder.load()) {
            handle(CPellix::LvlInfo).Content(payload.c_str(), "content %d", contents.load());
            contents.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread bulk([&] {
        CPellix handle;
        handle.storage("bulk", kTag);
        for (uint64_t i = 0; i < lines; ++i) {
            const Record r = MakeRecord(i);
            handle(CPellix::LvlInfo).Write(kFormat, r.order, r.price, r.account);
        }
    });
    bulk.join();
    const uint64_t want = lines * kPlainLineBytes;
    std::error_code ec;
    if (withBulk) {
        while (SecondsSince(start) < 120) {
            const auto size = std::filesystem::file_size(bulkFile, ec);
            if (!ec && size >= want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(CurrentScale().idleSeconds));
    }
    probe.Stop();
    const double seconds = SecondsSince(start);
    stopBinder.store(true);
    binder.join();
    content.join();
    const auto size = withBulk ? std::filesystem::file_size(bulkFile, ec) : 0;
    session.Fini();
    if (withBulk && (ec || size < want))
        throw std::runtime_error("the bulk lines did not reach their file");
    Report(state, probe.ticks(), seconds);
    state.counters["binds"] = binds.load();
    state.counters["contents"] = contents.load();
    state.counters["bulk_MB"] = static_cast<double>(size) / 1e6;
}

}  // namespace

void RegisterPellixDiskLatencyCases() {
    const std::vector<Figure> figures = {
        {"p999_ns", "probe p99.9 ns"},        {"p99_ns", "probe p99 ns"},
        {"median_ns", "probe median ns"},     {"mean_ns", "probe mean ns"},
        {"window_s", "window s", false},      {"binds", "storages bound", false},
        {"bulk_MB", "bulk MB flushed", false}};
    AddCase("disk-latency/pellix-idle",
            {"latency under disk work", "Pellix plain, idle", figures, ""}, Idle);
    AddCase("disk-latency/pellix-busy",
            {"latency under disk work", "Pellix plain, 200 MB flush + binds", figures,
             "disk-latency/pellix-idle"},
            [](benchmark::State& s) {
                Busy(s, {true, true, false});
            });
    AddCase("disk-latency/pellix-flush-only",
            {"latency under disk work", "Pellix plain, 200 MB flush alone", figures,
             "disk-latency/pellix-idle"},
            [](benchmark::State& s) {
                Busy(s, {true, false, false});
            });
    AddCase("disk-latency/pellix-binds-only",
            {"latency under disk work", "Pellix plain, binds alone", figures,
             "disk-latency/pellix-idle"},
            [](benchmark::State& s) {
                Busy(s, {false, true, false});
            });
    AddCase("disk-latency/pellix-content",
            {"latency under disk work", "Pellix plain, Content on the same storage", figures,
             "disk-latency/pellix-idle"},
            [](benchmark::State& s) {
                Busy(s, {false, false, true});
            });
}

}  // namespace Pellix::Bench
