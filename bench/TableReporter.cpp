#include "TableReporter.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Cases.h"

namespace Pellix::Bench {
namespace {

std::string Number(double v) {
    char buf[64];
    const double a = std::fabs(v);
    if (a >= 1000)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else if (a >= 10)
        std::snprintf(buf, sizeof buf, "%.1f", v);
    else if (a >= 0.1 || a == 0)
        std::snprintf(buf, sizeof buf, "%.2f", v);
    else
        std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

std::string Ratio(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

const CaseInfo* Find(const std::string& name) {
    for (const auto& c : Cases())
        if (c.name == name) return &c.info;
    return nullptr;
}

}  // namespace

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration) continue;
        const std::string& name = run.run_name.function_name;
        if (run.error_occurred) {
            m_errors[name] = run.error_message;
            continue;
        }
        std::map<std::string, double> values;
        for (const auto& [key, counter] : run.counters) values[key] = counter.value;
        m_values[name].push_back(std::move(values));
    }
}

TableReporter::Summary TableReporter::Summarise(const std::string& name,
                                                const std::string& counter) const {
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

void TableReporter::Print(std::ostream& out, const RunSettings& settings,
                          const std::vector<Goal>& goals) const {
    char when[64];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &utc);

    out << "\nPellix benchmarks, " << when << ": " << settings.cores << " cores, "
        << settings.repetitions << (settings.repetitions == 1 ? " repetition" : " repetitions")
        << " of every case, cases interleaved at random"
        << (settings.quick ? ", SMOKE-RUN SIZES (--quick), figures not comparable" : "")
        << ".\nRatio: this row's median divided by the median of the same figure of the row "
           "named under 'against'.\n\n";
    out << "| workload | case | figure | median | min–max | ratio | against |\n";
    out << "|---|---|---|---:|---:|---:|---|\n";

    std::vector<std::string> workloads;
    for (const auto& c : Cases())
        if (std::find(workloads.begin(), workloads.end(), c.info.workload) == workloads.end())
            workloads.push_back(c.info.workload);

    for (const auto& w : workloads) {
        for (const auto& c : Cases()) {
            if (c.info.workload != w) continue;
            auto err = m_errors.find(c.name);
            if (err != m_errors.end()) {
                out << "| " << w << " | " << c.info.subject << " | error: " << err->second
                    << " | | | | |\n";
                continue;
            }
            if (m_values.find(c.name) == m_values.end()) continue;
            const CaseInfo* ref = c.info.reference.empty() ? nullptr : Find(c.info.reference);
            for (const auto& f : c.info.figures) {
                const Summary s = Summarise(c.name, f.counter);
                if (!s.present) continue;
                std::string ratio, against;
                if (ref && f.compared) {
                    const Summary r = Summarise(c.info.reference, f.counter);
                    if (r.present && r.median != 0) {
                        ratio = Ratio(s.median / r.median);
                        against = ref->subject;
                        if (ref->workload != w) against += " (" + ref->workload + ")";
                    }
                }
                out << "| " << w << " | " << c.info.subject << " | " << f.label << " | "
                    << Number(s.median) << " | " << Number(s.min) << "–" << Number(s.max) << " | "
                    << ratio << " | " << against << " |\n";
            }
        }
    }

    out << "\n| goal | measured | target | holds |\n|---|---:|---:|---|\n";
    const double coreScale = std::min(settings.cores, 8) / 8.0;
    for (const Goal& g : goals) {
        const Summary a = Summarise(g.a, g.counterA);
        const Summary b = g.b.empty() ? Summary{true, 1, 1, 1, 1} : Summarise(g.b, g.counterB);
        const double factor = g.factor * (g.scaleCores ? coreScale : 1.0);
        std::string measured = "not run", holds = "not run";
        if (a.present && b.present && b.median != 0) {
            const double ratio = a.median / b.median;
            measured = Ratio(ratio);
            holds = (g.atMost ? ratio <= factor : ratio >= factor) ? "yes" : "NO";
        }
        out << "| " << g.text << " | " << measured << " | " << (g.atMost ? "≤ " : "≥ ")
            << Ratio(factor) << " | " << holds << " |\n";
    }
    out.flush();
}

}  // namespace Pellix::Bench
