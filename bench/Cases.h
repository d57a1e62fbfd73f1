// The registry of benchmark cases and what the table prints of each.
//
// A case is a Google Benchmark run of exactly one iteration whose time is set by the case
// itself; it reports its figures as counters. The table reporter prints every figure of every
// case, and a ratio against the case named as its reference.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "CallTimer.h"

namespace Pellix::Bench {

struct Figure {
    std::string counter;   // the counter's key
    std::string label;     // what the table calls it, with its unit
    bool compared = true;  // whether the table sets it against the reference's
};

struct CaseInfo {
    std::string workload;         // the table's first column
    std::string subject;          // the logger and its configuration
    std::vector<Figure> figures;  // what the table prints, in this order
    std::string reference;        // the case whose same figures the ratio divides by; may be empty
};

using CaseBody = std::function<void(benchmark::State&)>;

// Registers `name` (unique; "workload/subject") as a benchmark with the given body.
void AddCase(const std::string& name, CaseInfo info, CaseBody body);

struct RegisteredCase {
    std::string name;
    CaseInfo info;
};
const std::vector<RegisteredCase>& Cases();

// The figures of a writer run: caller cost per call and throughput to the end of the files.
std::vector<Figure> WriterFigures();

// Sets the figures of a writer run: `seconds` from the first call until every line was in its
// file, `records` written, `bytes` found in the files.
void ReportWriters(benchmark::State& state, const CallStats& calls, double seconds,
                   uint64_t records, uint64_t bytes);

// Sets the per-call figures of `calls` (mean_ns, median_ns, p99_ns, p999_ns).
void ReportCalls(benchmark::State& state, const CallStats& calls);

}  // namespace Pellix::Bench
