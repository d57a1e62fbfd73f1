// The registry of benchmark cases and what the report prints of each.
//
// A case is a Google Benchmark run of exactly one iteration whose time is set by the case
// itself; it reports its figures as counters. Every repetition of a case runs in a process of
// its own (Driver.h); the report prints every figure of every case, and a ratio against the
// case named as its reference.
//
// To add a case: call AddCase from a Register...Cases function (listed in main.cpp) with a
// name "workload/subject", what the report calls it, and a body that sets its counters.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CallTimer.h"

namespace Pellix::Bench {

struct Figure {
    std::string counter;   // the counter's key
    std::string label;     // what the table calls it, with its unit
    bool compared = true;  // whether the table sets it against the reference's
};

// Where a writer case stands in the picture of records per second against threads.
struct Curve {
    std::string series;      // the line it belongs to ("Pellix numbered"); empty: not drawn
    bool perThread = false;  // a storage (a logger and its file) per thread
    int threads = 0;
};

struct CaseInfo {
    CaseInfo(std::string workload_, std::string subject_, std::vector<Figure> figures_,
             std::string reference_)
        : workload(std::move(workload_)),
          subject(std::move(subject_)),
          figures(std::move(figures_)),
          reference(std::move(reference_)) {}

    std::string workload;         // the table's first column
    std::string subject;          // the logger and its configuration
    std::vector<Figure> figures;  // what the table prints, in this order
    std::string reference;        // the case whose same figures the ratio divides by; may be empty
    // Its disk is made slower than its writers on purpose: the lines it loses do not count as
    // lines lost on a healthy disk.
    bool slowDisk = false;
    Curve curve;
};

using CaseBody = std::function<void(benchmark::State&)>;

// Registers `name` (unique; "workload/subject") as a benchmark with the given body.
void AddCase(const std::string& name, CaseInfo info, CaseBody body);

struct RegisteredCase {
    std::string name;
    CaseInfo info;
};
const std::vector<RegisteredCase>& Cases();
const RegisteredCase* FindCase(const std::string& name);

// The counter of lines a writer case wrote but did not find in its files.
inline constexpr const char* kLinesLost = "lines_lost";

// The figures of a writer run: caller cost per call, throughput to the end of the files (the
// records found in them per second), the records written and the lines lost.
std::vector<Figure> WriterFigures();

// Sets the figures of a writer run: `seconds` from the first call until every line was in its
// file, `records` written, `bytes` found in the files, `lines` record lines found in them.
// Throws when the files hold more record lines than were written.
void ReportWriters(benchmark::State& state, const CallStats& calls, double seconds,
                   uint64_t records, uint64_t bytes, uint64_t lines);

// Sets the per-call figures of `calls` (mean_ns, median_ns, p99_ns, p999_ns, max_ms).
void ReportCalls(benchmark::State& state, const CallStats& calls);

}  // namespace Pellix::Bench
