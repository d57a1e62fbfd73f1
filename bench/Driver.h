// The benchmark's two roles: the driver, which runs every repetition of every case in a fresh
// process of its own, in random order, and reports; and the child, which runs one case once
// and prints its figures.
#pragma once

#include <string>
#include <vector>

#include "Report.h"

namespace Pellix::Bench {

struct DriverOptions {
    bool quick = false;
    int repetitions = 5;
    bool seedGiven = false;
    unsigned seed = 0;
    std::string filter;       // ECMAScript regex searched in case names; empty: every case
    std::string revision;     // what the report names as the code it measured
    std::string markdown;     // where the report goes besides stdout; empty: nowhere
    std::string pictureData;  // the picture's data, its gnuplot script and the SVG it draws
    std::string pictureScript;
    std::string picture;
    double caseTimeoutSeconds = 300;
};

// Runs the selected cases, prints the report to stdout; 0 when every run ended normally.
int RunDriver(const DriverOptions& options, const std::vector<Goal>& goals,
              const std::vector<SummaryTable>& summaries);

// Runs the case `name` once in this process and prints its counters ("counter KEY VALUE") or
// its error ("error MESSAGE") to stdout; 0 when it ran.
int RunChild(const std::string& name);

}  // namespace Pellix::Bench
