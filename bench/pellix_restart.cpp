// Pellix restart: the time to bind a storage whose day file already holds lines.
//
// Workloads (numbered lines; each bind reads the number back from the day's file):
//   restart-1MiB/pellix     day files of 1 MiB
//   restart-100MiB/pellix   day files of 100 MiB
//   restart-1GiB/pellix     day files of 1 GiB
// Every file is sparse up to a tail of real numbered lines ending in number 4242, made
// before PellixInit, written out and dropped from the page cache, so that each bind reads
// its file cold. The figure is the time of CPellix::storage for a new name; "recovered" is
// the share of binds that continued from 4242.
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <pellix/Pellix.h>

#include "Cases.h"
#include "PellixCases.h"
#include "PellixSession.h"
#include "TempDir.h"
#include "Workload.h"

namespace Pellix::Bench {
namespace {

constexpr int kLastNumber = 4242;
constexpr int kTailLines = 80;

// Reads the storage's counter through the protected interface that derived handles may use.
class CounterProbe : public CPellix {
  public:
    int Counter() { return GetSeqNo(false); }
};

void MakeDayFile(const std::string& path, uint64_t size) {
    std::string tail;
    for (int k = kTailLines - 1; k >= 0; --k)
        tail += NumberedLine(static_cast<uint64_t>(k), kLastNumber - k);
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const off_t start = static_cast<off_t>(size - tail.size());
    const bool ok =
        ::ftruncate(fd, start) == 0 &&
        ::pwrite(fd, tail.data(), tail.size(), start) == static_cast<ssize_t>(tail.size()) &&
        ::fsync(fd) == 0;
    if (ok) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path);
}

void Restart(benchmark::State& state, uint64_t size) {
    TempDir dir("restart");
    const int files = CurrentScale().restartFiles;
    const std::string stamp = TodayStamp();
    std::vector<std::string> names;
    for (int k = 0; k < files; ++k) {
        names.push_back("rs" + std::to_string(size >> 20) + "m" + std::to_string(k) + "-");
        MakeDayFile(dir.path() + "/" + names.back() + stamp + ".log", size);
    }
    PellixSession session(dir.path(), LineMode::Numbered, 30);
    std::vector<uint32_t> ticks;
    int recovered = 0;
    double total = 0;
    for (const auto& name : names) {
        CounterProbe handle;
        const uint64_t t0 = CallClock::Now();
        handle.storage(name.c_str(), kTag);
        const uint64_t d = CallClock::Now() - t0;
        ticks.push_back(d > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(d));
        total += static_cast<double>(d) * CallClock::NsPerTick() * 1e-9;
        if (handle.Counter() == kLastNumber) ++recovered;
    }
    session.Fini();
    const CallStats s = Summarise(ticks);
    state.counters["median_us"] = s.median / 1e3;
    state.counters["max_us"] = static_cast<double>(ticks.back()) * CallClock::NsPerTick() / 1e3;
    state.counters["recovered"] = static_cast<double>(recovered) / static_cast<double>(files);
    state.SetIterationTime(total);
}

}  // namespace

void RegisterPellixRestartCases() {
    const std::vector<Figure> figures = {{"median_us", "bind µs, median"},
                                         {"max_us", "bind µs, max"},
                                         {"recovered", "share continued from 4242", false}};
    const struct {
        const char* key;
        const char* title;
        uint64_t size;
    } sizes[] = {{"restart-1MiB", "restart, day file of 1 MiB", 1ull << 20},
                 {"restart-100MiB", "restart, day file of 100 MiB", 100ull << 20},
                 {"restart-1GiB", "restart, day file of 1 GiB", 1ull << 30}};
    for (const auto& s : sizes) {
        const uint64_t size = s.size;
        AddCase(std::string(s.key) + "/pellix",
                {s.title, "Pellix numbered, bind", figures,
                 size == (1ull << 20) ? "" : "restart-1MiB/pellix"},
                [size](benchmark::State& st) { Restart(st, size); });
    }
}

}  // namespace Pellix::Bench
