#include "Cases.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace Pellix::Bench {
namespace {

std::vector<RegisteredCase>& Registry() {
    static std::vector<RegisteredCase> cases;
    return cases;
}

}  // namespace

void AddCase(const std::string& name, CaseInfo info, CaseBody body) {
    if (FindCase(name) != nullptr) throw std::logic_error("two cases named " + name);
    Registry().push_back({name, std::move(info)});
    benchmark::RegisterBenchmark(name.c_str(),
                                 [body = std::move(body)](benchmark::State& state) {
                                     for (auto _ : state) {
                                         try {
                                             body(state);
                                         } catch (const std::exception& e) {
                                             state.SkipWithError(e.what());
                                         }
                                     }
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

const std::vector<RegisteredCase>& Cases() { return Registry(); }

const RegisteredCase* FindCase(const std::string& name) {
    for (const auto& c : Registry())
        if (c.name == name) return &c;
    return nullptr;
}

std::vector<Figure> WriterFigures() {
    return {{"mean_ns", "caller mean ns"},    {"median_ns", "caller median ns"},
            {"p99_ns", "caller p99 ns"},      {"p999_ns", "caller p99.9 ns"},
            {"max_ms", "longest call ms"},    {"Mrec_per_s", "M records/s on disk"},
            {"MB_per_s", "MB/s in files"},    {"records", "records written", false},
            {kLinesLost, "lines lost", false}};
}

void ReportCalls(benchmark::State& state, const CallStats& calls) {
    state.counters["mean_ns"] = calls.mean;
    state.counters["median_ns"] = calls.median;
    state.counters["p99_ns"] = calls.p99;
    state.counters["p999_ns"] = calls.p999;
    state.counters["max_ms"] = calls.max / 1e6;
}

void ReportWriters(benchmark::State& state, const CallStats& calls, double seconds,
                   uint64_t records, uint64_t bytes, uint64_t lines) {
    if (lines > records) {
        throw std::runtime_error(std::to_string(lines - records) +
                                 " more record lines in the files than records written");
    }
    ReportCalls(state, calls);
    // Only the records that reached their files count: a lost line is not throughput.
    state.counters["Mrec_per_s"] = static_cast<double>(lines) / seconds / 1e6;
    state.counters["MB_per_s"] = static_cast<double>(bytes) / seconds / 1e6;
    state.counters["records"] = static_cast<double>(records);
    state.counters[kLinesLost] = static_cast<double>(records - lines);
    state.SetIterationTime(seconds);
}

}  // namespace Pellix::Bench
