#include "Report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

namespace Pellix::Bench {
namespace {

std::string Number(double v) {
    char buf[64];
    const double a = std::fabs(v);
    if (v == 0) return "0";
    if (a >= 1000)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else if (a >= 10)
        std::snprintf(buf, sizeof buf, "%.1f", v);
    else if (a >= 0.1)
        std::snprintf(buf, sizeof buf, "%.2f", v);
    else
        std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

std::string Duration(double seconds) {
    char buf[64];
    if (seconds < 120)
        std::snprintf(buf, sizeof buf, "%.0f s", seconds);
    else
        std::snprintf(buf, sizeof buf, "%.0f min %.0f s", std::floor(seconds / 60),
                      std::fmod(seconds, 60));
    return buf;
}

std::string Ratio(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The thread share of `threads` threads that `cores` cores can run at once.
double CoreShare(int cores, int threads) {
    return threads <= 0 ? 1.0 : static_cast<double>(std::min(cores, threads)) / threads;
}

// The cases drawn in the picture: series in the order of registration, thread counts.
struct Curves {
    std::vector<std::string> series;
    std::vector<int> threads;
    // The case of (series, per thread, threads); one storage and one thread stands for both.
    std::string CaseOf(const std::string& s, bool perThread, int t) const {
        for (const auto& c : Cases()) {
            const Curve& k = c.info.curve;
            if (k.series == s && k.threads == t && (k.perThread == perThread || t == 1) &&
                (!k.perThread || t != 1))
                return c.name;
        }
        return "";
    }
};

Curves FindCurves() {
    Curves curves;
    std::set<int> threads;
    for (const auto& c : Cases()) {
        const Curve& k = c.info.curve;
        if (k.series.empty()) continue;
        if (std::find(curves.series.begin(), curves.series.end(), k.series) == curves.series.end())
            curves.series.push_back(k.series);
        threads.insert(k.threads);
    }
    curves.threads.assign(threads.begin(), threads.end());
    return curves;
}

}  // namespace

void RunReport::Add(const std::string& name, std::map<std::string, double> counters) {
    m_values[name].push_back(std::move(counters));
}

void RunReport::AddError(const std::string& name, const std::string& message) {
    m_errors[name].push_back(message);
}

RunReport::Summary RunReport::Summarise(const std::string& name, const std::string& counter) const {
    Summary s;
    auto it = m_values.find(name);
    if (it == m_values.end()) return s;
    std::vector<double> v;
    for (const auto& rep : it->second) {
        auto c = rep.find(counter);
        if (c != rep.end()) v.push_back(c->second);
    }
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.present = true;
    s.count = n;
    s.min = v.front();
    s.max = v.back();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return s;
}

size_t RunReport::LossyOnHealthyDisk(const std::string& name) const {
    auto it = m_values.find(name);
    const RegisteredCase* c = FindCase(name);
    if (it == m_values.end() || c == nullptr || c->info.slowDisk) return 0;
    size_t lossy = 0;
    for (const auto& rep : it->second) {
        auto c = rep.find(kLinesLost);
        if (c != rep.end() && c->second > 0) ++lossy;
    }
    return lossy;
}

size_t RunReport::Repetitions(const std::string& name) const {
    auto it = m_values.find(name);
    return it == m_values.end() ? 0 : it->second.size();
}

size_t RunReport::Errors(const std::string& name) const {
    auto it = m_errors.find(name);
    return it == m_errors.end() ? 0 : it->second.size();
}

void RunReport::PrintMarkdown(std::ostream& out, const RunContext& context,
                              const std::vector<Goal>& goals,
                              const std::vector<SummaryTable>& summaries) const {
    out << "# Benchmark results\n\n"
        << "Made by `./scripts/bench` from one run of the code at revision " << context.revision
        << ", started " << context.started << ".\n\n"
        << "- Machine: " << context.machine << ".\n"
        << "- Load: " << context.load << ".\n"
        << "- Run: every case " << context.repetitions
        << (context.repetitions == 1 ? " time" : " times")
        << ", each repetition in a fresh process, all of them in random order (rounds of a "
           "random permutation of the cases, seed "
        << context.seed << "); " << Duration(context.seconds) << " in all"
        << (context.quick ? "; SMOKE-RUN SIZES (--quick): the figures are not comparable" : "")
        << (context.filter.empty() ? "" : "; only the cases matching `" + context.filter + "`")
        << ".\n"
        << "- Figures: medians over the repetitions, with their min–max; a ratio divides a "
           "median by the median of the same figure of the row named under 'against', "
           "measured in the same run.\n\n";
    PrintGoals(out, context, goals);
    PrintScaling(out, context);
    for (const SummaryTable& t : summaries) PrintSummary(out, t);
    PrintEveryCase(out);
    out.flush();
}

void RunReport::PrintGoals(std::ostream& out, const RunContext& context,
                           const std::vector<Goal>& goals) const {
    out << "## Goals\n\n"
           "Each goal is a ratio of two medians of this run. A goal whose cases lost a line in "
           "any repetition does not hold, whatever its ratio. Targets marked * scale with the "
           "cores a machine has for the threads (here "
        << context.cores << ").\n\n"
        << "| goal | measured | target | holds |\n|---|---:|---:|---|\n";
    for (const Goal& g : goals) {
        if (g.a == kNoLineLostGoal) {
            double lost = 0;
            size_t reps = 0, lossy = 0, cases = 0;
            for (const auto& c : Cases()) {
                if (c.info.slowDisk || m_values.find(c.name) == m_values.end()) continue;
                bool counted = false;
                for (const auto& rep : m_values.at(c.name)) {
                    auto it = rep.find(kLinesLost);
                    if (it == rep.end()) continue;
                    counted = true;
                    ++reps;
                    lost += it->second;
                    lossy += it->second > 0;
                }
                cases += counted;
            }
            out << "| " << g.text << " | " << Number(lost) << " lost in " << reps
                << " repetitions of " << cases << " cases | 0 | "
                << (reps == 0    ? "not run"
                    : lossy == 0 ? "yes"
                                 : "NO (" + std::to_string(lossy) + " repetitions lost lines)")
                << " |\n";
            continue;
        }
        const Summary a = Summarise(g.a, g.counterA);
        const Summary b = g.b.empty() ? Summary{true, 1, 1, 1, 1} : Summarise(g.b, g.counterB);
        const bool scaled = g.threadsA > 0 || g.threadsB > 0;
        const double factor = g.factor * (scaled ? CoreShare(context.cores, g.threadsA) /
                                                       CoreShare(context.cores, g.threadsB)
                                                 : 1.0);
        std::string measured = "not run", holds = "not run";
        if (a.present && b.present && b.median != 0) {
            const double ratio = a.median / b.median;
            measured = Ratio(ratio);
            holds = (g.atMost ? ratio <= factor : ratio >= factor) ? "yes" : "NO";
            // Lines lost on a disk made slow on purpose are that case's finding, not a fault.
            const size_t lossy = LossyOnHealthyDisk(g.a) + LossyOnHealthyDisk(g.b);
            if (lossy > 0) holds = "NO (lines lost in " + std::to_string(lossy) + " repetitions)";
            const size_t errors = Errors(g.a) + (g.b.empty() ? 0 : Errors(g.b));
            if (errors > 0) holds += " (" + std::to_string(errors) + " runs failed)";
        }
        out << "| " << g.text << " | " << measured << " | " << (g.atMost ? "≤ " : "≥ ")
            << Ratio(factor) << (scaled ? "*" : "") << " | " << holds << " |\n";
    }
    out << "\n";
}

void RunReport::PrintScaling(std::ostream& out, const RunContext& context) const {
    const Curves curves = FindCurves();
    if (curves.series.empty()) return;
    out << "## Records per second against threads\n\n"
           "Every writer thread writes its share of the run's records as fast as it can; the "
           "figure is the records found in the files per second, from the first call until the "
           "last line is in its file (a lost line does not count). One storage: all "
           "threads write through one storage (the peers: one logger and its file). A storage "
           "per thread: each thread its own (the peers: a logger and a file per thread; glog "
           "keeps one file per process and has no such form). With one thread both are the "
           "same run.\n\n";
    if (!context.picture.empty())
        out << "![records per second against threads](" << context.picture << ")\n\n";
    out << "M records/s, medians (min–max):\n\n| threads |";
    for (const char* panel : {"one storage", "storage per thread"})
        for (const auto& s : curves.series) out << " " << s << ", " << panel << " |";
    out << "\n|---:|";
    for (size_t i = 0; i < 2 * curves.series.size(); ++i) out << "---:|";
    out << "\n";
    for (int t : curves.threads) {
        out << "| " << t << " |";
        for (bool perThread : {false, true}) {
            for (const auto& s : curves.series) {
                const Summary m = Summarise(curves.CaseOf(s, perThread, t), "Mrec_per_s");
                if (m.present)
                    out << " " << Number(m.median) << " (" << Number(m.min) << "–" << Number(m.max)
                        << ") |";
                else
                    out << " |";
            }
        }
        out << "\n";
    }
    out << "\n";
}

void RunReport::PrintSummary(std::ostream& out, const SummaryTable& table) const {
    out << "## " << table.title << "\n\n" << table.intro << "\n\n| |";
    for (const Figure& f : table.columns) out << " " << f.label << " |";
    out << "\n|---|";
    for (size_t i = 0; i < table.columns.size(); ++i) out << "---:|";
    out << "\n";
    for (const auto& [label, name] : table.rows) {
        if (m_values.find(name) == m_values.end() && Errors(name) == 0) continue;
        out << "| " << label << " |";
        for (const Figure& f : table.columns) {
            const Summary s = Summarise(name, f.counter);
            if (s.present)
                out << " " << Number(s.median) << " (" << Number(s.min) << "–" << Number(s.max)
                    << ") |";
            else
                out << " " << (Errors(name) > 0 ? "error" : "") << " |";
        }
        out << "\n";
    }
    out << "\n";
}

void RunReport::PrintEveryCase(std::ostream& out) const {
    out << "## Every case\n\n"
        << "| workload | case | figure | median | min–max | ratio | against |\n"
        << "|---|---|---|---:|---:|---:|---|\n";
    std::vector<std::string> workloads;
    for (const auto& c : Cases())
        if (std::find(workloads.begin(), workloads.end(), c.info.workload) == workloads.end())
            workloads.push_back(c.info.workload);
    for (const auto& w : workloads) {
        for (const auto& c : Cases()) {
            if (c.info.workload != w) continue;
            auto err = m_errors.find(c.name);
            if (err != m_errors.end()) {
                out << "| " << w << " | " << c.info.subject << " | error in " << err->second.size()
                    << " of " << err->second.size() + Repetitions(c.name)
                    << " runs: " << err->second.front() << " | | | | |\n";
            }
            if (m_values.find(c.name) == m_values.end()) continue;
            const RegisteredCase* ref =
                c.info.reference.empty() ? nullptr : FindCase(c.info.reference);
            for (const auto& f : c.info.figures) {
                const Summary s = Summarise(c.name, f.counter);
                if (!s.present) continue;
                std::string ratio, against;
                if (ref && f.compared) {
                    const Summary r = Summarise(c.info.reference, f.counter);
                    if (r.present && r.median != 0) {
                        ratio = Ratio(s.median / r.median);
                        against = ref->info.subject;
                        if (ref->info.workload != w) against += " (" + ref->info.workload + ")";
                    }
                }
                out << "| " << w << " | " << c.info.subject << " | " << f.label << " | "
                    << Number(s.median) << " | " << Number(s.min) << "–" << Number(s.max) << " | "
                    << ratio << " | " << against << " |\n";
            }
        }
    }
}

bool RunReport::HasPicture() const {
    const Curves curves = FindCurves();
    for (int t : curves.threads)
        for (bool perThread : {false, true})
            for (const auto& s : curves.series)
                if (Summarise(curves.CaseOf(s, perThread, t), "Mrec_per_s").present) return true;
    return false;
}

bool RunReport::WritePicture(const std::string& dataPath, const std::string& scriptPath,
                             const std::string& picture) const {
    const Curves curves = FindCurves();
    std::ofstream data(dataPath);
    if (!data) return false;
    data << "# records per second against threads: threads, then median min max (M records/s) "
            "of each series; block 0 one storage, block 1 a storage per thread\n";
    // The series of each block that have a point: gnuplot refuses a plot without one.
    std::vector<size_t> drawn[2];
    for (int block = 0; block < 2; ++block) {
        const bool perThread = block == 1;
        for (int t : curves.threads) {
            data << t;
            for (size_t i = 0; i < curves.series.size(); ++i) {
                const Summary m =
                    Summarise(curves.CaseOf(curves.series[i], perThread, t), "Mrec_per_s");
                if (m.present) {
                    data << ' ' << m.median << ' ' << m.min << ' ' << m.max;
                    if (std::find(drawn[block].begin(), drawn[block].end(), i) ==
                        drawn[block].end())
                        drawn[block].push_back(i);
                } else {
                    data << " NaN NaN NaN";
                }
            }
            data << '\n';
        }
        data << "\n\n";
        std::sort(drawn[block].begin(), drawn[block].end());
    }
    const int panels = (drawn[0].empty() ? 0 : 1) + (drawn[1].empty() ? 0 : 1);
    // No case with writer threads ran: no picture, and no script left from an earlier run.
    if (panels == 0) return std::remove(scriptPath.c_str()) == 0 || errno == ENOENT;
    std::ofstream gp(scriptPath);
    if (!gp) return false;
    gp << "set terminal svg size " << (panels == 2 ? 1000 : 520) << ",460 dynamic font 'sans,12'\n"
       << "set output '" << picture << "'\n"
       << "set datafile missing 'NaN'\n"
       << "set linetype 1 lc rgb '#6a00a8'\nset linetype 2 lc rgb '#009e73'\n"
       << "set linetype 3 lc rgb '#56b4e9'\nset linetype 4 lc rgb '#e69f00'\n"
       << "set linetype 5 lc rgb '#d55e00'\nset linetype 6 lc rgb '#555555'\n"
       << "set multiplot layout 1," << panels
       << " title 'Records per second until on disk (medians, bars min-max)'\n"
       << "set logscale y\nset grid\nset key top left font ',10'\n"
       << "set xlabel 'writer threads'\nset ylabel 'M records/s'\n"
       << "set xtics (";
    for (size_t i = 0; i < curves.threads.size(); ++i) gp << (i ? ", " : "") << curves.threads[i];
    gp << ")\nset xrange [0.5:" << curves.threads.back() + 0.5 << "]\n";
    for (int block = 0; block < 2; ++block) {
        if (drawn[block].empty()) continue;
        gp << "set title '"
           << (block == 0 ? "one storage (one logger, one file)"
                          : "a storage per thread (a logger and file each)")
           << "'\nplot ";
        for (size_t k = 0; k < drawn[block].size(); ++k) {
            const size_t i = drawn[block][k];
            const size_t col = 2 + 3 * i;
            gp << (k ? ", \\\n     " : "") << "'" << dataPath << "' index " << block
               << " using 1:" << col << ":" << col + 1 << ":" << col + 2 << " with yerrorlines lt "
               << i + 1 << " lw 2 pt 7 title '" << curves.series[i] << "'";
        }
        gp << "\n";
    }
    gp << "unset multiplot\n";
    return static_cast<bool>(gp);
}

}  // namespace Pellix::Bench
