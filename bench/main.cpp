// pellix_bench: Pellix and its peers side by side in one run.
//
// Usage: pellix_bench [--quick] [Google Benchmark flags]
//   --quick  smoke-run sizes and one repetition: checks that every case builds and runs
// By default every case runs 5 times, all repetitions of all cases in random order, so that
// Pellix and the peers share the machine's moods. Progress goes to stderr; the markdown table
// of the run goes to stdout at the end.
#include <sched.h>

#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "PeerCases.h"
#include "TableReporter.h"
#include "Workload.h"
#if PELLIX_BENCH_WITH_LIBRARY
#include "PellixCases.h"
#endif

namespace {

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace Pellix::Bench;
    bool quick = false;
    std::vector<std::string> args = {argv[0]};
    std::vector<std::string> given;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else
            given.emplace_back(argv[i]);
    }
    SetQuick(quick);
    args.push_back(quick ? "--benchmark_repetitions=1" : "--benchmark_repetitions=5");
    args.push_back("--benchmark_enable_random_interleaving=true");
    args.insert(args.end(), given.begin(), given.end());

    int repetitions = quick ? 1 : 5;
    for (const auto& a : args) {
        const std::string key = "--benchmark_repetitions=";
        if (a.rfind(key, 0) == 0) repetitions = std::stoi(a.substr(key.size()));
    }

    if (NumberedLine(1, 1).size() != kNumberedLineBytes) {
        std::cerr << "pellix_bench: the record does not make a " << kNumberedLineBytes
                  << "-byte numbered line\n";
        return 1;
    }

    std::vector<Goal> goals;
#if PELLIX_BENCH_WITH_LIBRARY
    RegisterPellixWriterCases();
    RegisterPellixFlushCases();
    RegisterPellixRestartCases();
    RegisterPellixContentCases();
    RegisterPellixDiskLatencyCases();
    RegisterPellixFrontEndCases();
    goals = PellixGoals();
    for (Goal& goal : PellixFrontEndGoals()) goals.push_back(std::move(goal));
#else
    std::cerr << "pellix_bench: built without the library; only peers and floors run\n";
#endif
    RegisterSpdlogCases();
    RegisterLog4cxxCases();
    RegisterGlogCases();
    RegisterFloorCases();

    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    int cargc = static_cast<int>(cargs.size());
    benchmark::Initialize(&cargc, cargs.data());
    if (benchmark::ReportUnrecognizedArguments(cargc, cargs.data())) return 2;

    TableReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print(std::cout, RunSettings{UsableCores(), repetitions, quick}, goals);
    benchmark::Shutdown();
    return 0;
}
