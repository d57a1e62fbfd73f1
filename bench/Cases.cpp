#include "Cases.h"

#include <exception>
#include <utility>

namespace Pellix::Bench {
namespace {

std::vector<RegisteredCase>& Registry() {
    static std::vector<RegisteredCase> cases;
    return cases;
}

}  // namespace

void AddCase(const std::string& name, CaseInfo info, CaseBody body) {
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

std::vector<Figure> WriterFigures() {
    return {{"mean_ns", "caller mean ns"}, {"median_ns", "caller median ns"},
            {"p99_ns", "caller p99 ns"},   {"p999_ns", "caller p99.9 ns"},
            {"Mrec_per_s", "M records/s"}, {"MB_per_s", "MB/s in files"}};
}

void ReportCalls(benchmark::State& state, const CallStats& calls) {
    state.counters["mean_ns"] = calls.mean;
    state.counters["median_ns"] = calls.median;
    state.counters["p99_ns"] = calls.p99;
    state.counters["p999_ns"] = calls.p999;
}

void ReportWriters(benchmark::State& state, const CallStats& calls, double seconds,
                   uint64_t records, uint64_t bytes) {
    ReportCalls(state, calls);
    state.counters["Mrec_per_s"] = static_cast<double>(records) / seconds / 1e6;
    state.counters["MB_per_s"] = static_cast<double>(bytes) / seconds / 1e6;
    state.SetIterationTime(seconds);
}

}  // namespace Pellix::Bench
