// The results of a run and the report made of them: the goals, summary tables, the picture's
// data and the table of every figure of every case, as markdown.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Cases.h"

namespace Pellix::Bench {

// A goal: the median of one figure against another's (or against 1 when `b` is empty).
struct Goal {
    Goal(std::string text_, std::string a_, std::string counterA_, std::string b_,
         std::string counterB_, bool atMost_, double factor_, int threadsA_ = 0, int threadsB_ = 0)
        : text(std::move(text_)),
          a(std::move(a_)),
          counterA(std::move(counterA_)),
          b(std::move(b_)),
          counterB(std::move(counterB_)),
          atMost(atMost_),
          factor(factor_),
          threadsA(threadsA_),
          threadsB(threadsB_) {}

    std::string text;
    std::string a, counterA;
    std::string b, counterB;
    bool atMost;  // holds when a / b <= factor; otherwise when a / b >= factor
    double factor;
    // The thread counts of a and b when the factor scales with the cores: it is multiplied by
    // s(threadsA) / s(threadsB), s(n) = min(cores, n) / n. 0: it does not scale.
    int threadsA = 0;
    int threadsB = 0;
};

// A goal on every writer case with a healthy disk: no line lost in any repetition.
inline constexpr const char* kNoLineLostGoal = "*lines lost*";

// A compact table: one row per case, the medians (min–max) of the chosen figures.
struct SummaryTable {
    std::string title;
    std::string intro;
    std::vector<std::pair<std::string, std::string>> rows;  // label, case name
    std::vector<Figure> columns;
};

// What the report says of the run besides its results.
struct RunContext {
    std::string started;  // UTC
    std::string revision;
    std::string machine;  // cores, processor, memory, kernel, the log folder's file system
    std::string load;     // the machine's load during the run
    double seconds = 0;
    int cores = 1;
    int repetitions = 0;
    unsigned seed = 0;
    bool quick = false;
    std::string filter;
    std::string picture;  // file name of the picture, beside the report; empty: none
};

class RunReport {
  public:
    void Add(const std::string& name, std::map<std::string, double> counters);
    void AddError(const std::string& name, const std::string& message);

    void PrintMarkdown(std::ostream& out, const RunContext& context, const std::vector<Goal>& goals,
                       const std::vector<SummaryTable>& summaries) const;
    // The data of the picture (records per second against threads, a block for one storage
    // and one for a storage per thread) and a gnuplot script that draws it as SVG into
    // `picture`, a panel for each block with a point; no script (and none left from an
    // earlier run) when no case with writer threads ran. False when a file cannot be written.
    bool WritePicture(const std::string& dataPath, const std::string& scriptPath,
                      const std::string& picture) const;
    // Whether the picture has a point: a case with writer threads ran.
    bool HasPicture() const;

  private:
    struct Summary {
        bool present = false;
        double median = 0, min = 0, max = 0;
        size_t count = 0;
    };
    Summary Summarise(const std::string& name, const std::string& counter) const;
    // Repetitions of `name` that lost a line on a healthy disk, and how many repetitions it
    // had.
    size_t LossyOnHealthyDisk(const std::string& name) const;
    size_t Repetitions(const std::string& name) const;
    size_t Errors(const std::string& name) const;

    void PrintGoals(std::ostream& out, const RunContext& context,
                    const std::vector<Goal>& goals) const;
    void PrintSummary(std::ostream& out, const SummaryTable& table) const;
    void PrintScaling(std::ostream& out, const RunContext& context) const;
    void PrintEveryCase(std::ostream& out) const;

    std::map<std::string, std::vector<std::map<std::string, double>>> m_values;
    std::map<std::string, std::vector<std::string>> m_errors;
};

}  // namespace Pellix::Bench
