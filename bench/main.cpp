// pellix_bench: Pellix and its peers side by side in one run.
//
// Usage: pellix_bench [--quick] [--repetitions=N] [--filter=REGEX] [--seed=N] [--revision=TEXT]
//                     [--markdown=PATH] [--picture=PATH.svg] [--timeout=SECONDS]
//   --quick        smoke-run sizes and one repetition: checks that every case builds and runs
//   --filter       only the cases whose names match (e.g. 'writers-8t/')
//   --seed         the order of the runs of an earlier report
//   --markdown     the report also goes to PATH
//   --picture      the picture's data and gnuplot script go beside PATH (.dat, .gp); running
//                  the script draws the SVG at PATH
// Every repetition of every case (5 unless told) runs in a fresh process, all of them in
// random order, so that Pellix and the peers share the machine's moods and no case inherits
// another's heap, page cache warmth or threads. Progress goes to stderr; the report, markdown,
// to stdout at the end. `pellix_bench --run-case=NAME [--quick]` runs one case once: what the
// driver starts.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "Driver.h"
#include "PeerCases.h"
#include "PellixCases.h"
#include "Workload.h"

namespace {

bool Option(const char* arg, const char* key, std::string* value) {
    const size_t n = std::strlen(key);
    if (std::strncmp(arg, key, n) != 0 || arg[n] != '=') return false;
    *value = arg + n + 1;
    return true;
}

std::string WithoutExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash)
               ? path
               : path.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace Pellix::Bench;
    DriverOptions options;
    std::string runCase, value;
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--quick") == 0) {
            options.quick = true;
        } else if (Option(a, "--run-case", &value)) {
            runCase = value;
        } else if (Option(a, "--repetitions", &value)) {
            options.repetitions = std::atoi(value.c_str());
            repetitionsGiven = true;
        } else if (Option(a, "--filter", &value)) {
            options.filter = value;
        } else if (Option(a, "--seed", &value)) {
            options.seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
            options.seedGiven = true;
        } else if (Option(a, "--revision", &value)) {
            options.revision = value;
        } else if (Option(a, "--markdown", &value)) {
            options.markdown = value;
        } else if (Option(a, "--picture", &value)) {
            options.picture = value;
            options.pictureData = WithoutExtension(value) + ".dat";
            options.pictureScript = WithoutExtension(value) + ".gp";
        } else if (Option(a, "--timeout", &value)) {
            options.caseTimeoutSeconds = std::atof(value.c_str());
        } else {
            std::cerr << "pellix_bench: unknown argument " << a << "\n";
            return 2;
        }
    }
    if (!repetitionsGiven && options.quick) options.repetitions = 1;
    if (options.repetitions < 1 || options.caseTimeoutSeconds <= 0) {
        std::cerr << "pellix_bench: --repetitions and --timeout must be positive\n";
        return 2;
    }
    SetQuick(options.quick);
    if (NumberedLine(1, 1).size() != kNumberedLineBytes ||
        NumberedLine(1, 1, true).size() != kLongNumberedLineBytes) {
        std::cerr << "pellix_bench: the records do not make numbered lines of "
                  << kNumberedLineBytes << " and " << kLongNumberedLineBytes << " bytes\n";
        return 1;
    }

    RegisterPellixWriterCases();
    RegisterPellixBurstCases();
    RegisterPellixFlushCases();
    RegisterPellixOverloadCases();
    RegisterPellixStoragesCases();
    RegisterPellixRestartCases();
    RegisterPellixContentCases();
    RegisterPellixDiskLatencyCases();
    RegisterPellixFrontEndCases();
    RegisterSpdlogCases();
    RegisterLog4cxxCases();
    RegisterGlogCases();
    RegisterFloorCases();

    if (!runCase.empty()) return RunChild(runCase);
    std::vector<Goal> goals = PellixGoals();
    for (Goal& goal : PellixFrontEndGoals()) goals.push_back(std::move(goal));
    return RunDriver(options, goals, PellixSummaries());
}
