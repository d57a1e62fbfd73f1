// Collects every repetition of every case while showing the usual console progress, and prints
// the run's markdown table and the state of the goals at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace Pellix::Bench {

// A goal: the median of one figure against another's (or against 1 when `b` is empty).
struct Goal {
    std::string text;
    std::string a, counterA;
    std::string b, counterB;
    bool atMost;  // holds when a / b <= factor; otherwise when a / b >= factor
    double factor;
    bool scaleCores;  // the factor scales with min(cores, 8) / 8
};

struct RunSettings {
    int cores;
    int repetitions;
    bool quick;
};

class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // Prints the table of every registered case, then the goals.
    void Print(std::ostream& out, const RunSettings& settings,
               const std::vector<Goal>& goals) const;

  private:
    struct Summary {
        bool present = false;
        double median = 0, min = 0, max = 0;
        size_t count = 0;
    };
    Summary Summarise(const std::string& name, const std::string& counter) const;

    std::map<std::string, std::vector<std::map<std::string, double>>> m_values;
    std::map<std::string, std::string> m_errors;
};

}  // namespace Pellix::Bench
