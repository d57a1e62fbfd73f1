#include "Driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>

#include "MachineInfo.h"
#include "Writers.h"

extern char** environ;

namespace Pellix::Bench {
namespace {

// Prints the counters of the one run of the child's case.
class ChildReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            if (run.error_occurred) {
                std::printf("error %s\n", run.error_message.c_str());
                continue;
            }
            for (const auto& [key, counter] : run.counters)
                std::printf("counter %s %.17g\n", key.c_str(), counter.value);
        }
        std::fflush(stdout);
    }
};

// What one child process gave.
struct ChildResult {
    std::string output;
    std::string failure;  // empty when it ended normally
    double cpuSeconds = 0;
    double seconds = 0;
};

std::string SelfPath() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

ChildResult RunInChild(const std::string& self, const std::string& name, bool quick,
                       double timeoutSeconds) {
    ChildResult result;
    const SteadyTime start = std::chrono::steady_clock::now();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.failure = "pipe failed";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    std::vector<std::string> args = {self, "--run-case=" + name};
    if (quick) args.push_back("--quick");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        result.failure = std::string("cannot start: ") + std::strerror(spawned);
        return result;
    }
    const auto deadline = start + std::chrono::duration<double>(timeoutSeconds);
    bool timedOut = false;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        struct pollfd p = {pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buf, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.seconds = SecondsSince(start);
    if (timedOut) {
        result.failure = "did not end within " + std::to_string(static_cast<int>(timeoutSeconds)) +
                         " s and was killed";
    } else if (WIFSIGNALED(status)) {
        result.failure = std::string("died of signal ") + strsignal(WTERMSIG(status));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.failure = "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return result;
}

// Reads the child's lines into the report; false when it printed neither figures nor an error.
bool Collect(const std::string& name, const ChildResult& child, RunReport* report,
             std::string* summary) {
    std::map<std::string, double> counters;
    std::string error;
    std::istringstream in(child.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("counter ", 0) == 0) {
            std::istringstream fields(line.substr(8));
            std::string key;
            double value = 0;
            if (fields >> key >> value) counters[key] = value;
        } else if (line.rfind("error ", 0) == 0) {
            error = line.substr(6);
        }
    }
    if (!child.failure.empty()) error = child.failure + (error.empty() ? "" : ": " + error);
    if (error.empty() && counters.empty()) error = "printed no figures";
    if (!error.empty()) {
        report->AddError(name, error);
        *summary = "ERROR " + error;
        return false;
    }
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.2f s", child.seconds);
    *summary = buf;
    auto lost = counters.find(kLinesLost);
    if (lost != counters.end() && lost->second > 0)
        *summary += ", " + std::to_string(static_cast<long long>(lost->second)) + " lines lost";
    report->Add(name, std::move(counters));
    return true;
}

std::string UtcNow() {
    char when[64];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &utc);
    return when;
}

}  // namespace

int RunChild(const std::string& name) {
    if (FindCase(name) == nullptr) {
        std::printf("error no case named %s\n", name.c_str());
        return 2;
    }
    std::string filter = "--benchmark_filter=^";
    for (char c : name) {
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) filter += '\\';
        filter += c;
    }
    // Google Benchmark names a run after its case and its settings ("/iterations:1/...").
    filter += "(/|$)";
    std::vector<std::string> args = {"pellix_bench", filter, "--benchmark_repetitions=1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    int argc = static_cast<int>(argv.size());
    benchmark::Initialize(&argc, argv.data());
    ChildReporter reporter;
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return ran == 1 ? 0 : 2;
}

int RunDriver(const DriverOptions& options, const std::vector<Goal>& goals,
              const std::vector<SummaryTable>& summaries) {
    const std::string self = SelfPath();
    if (self.empty()) {
        std::cerr << "pellix_bench: cannot find its own executable\n";
        return 1;
    }
    std::vector<std::string> selected;
    try {
        const std::regex filter(options.filter.empty() ? "." : options.filter);
        for (const auto& c : Cases())
            if (std::regex_search(c.name, filter)) selected.push_back(c.name);
    } catch (const std::regex_error& e) {
        std::cerr << "pellix_bench: bad --filter: " << e.what() << "\n";
        return 2;
    }
    if (selected.empty()) {
        std::cerr << "pellix_bench: no case matches the filter\n";
        return 2;
    }

    RunContext context;
    context.started = UtcNow();
    context.revision = options.revision.empty() ? "(not given)" : options.revision;
    context.machine = DescribeMachine(std::filesystem::temp_directory_path().string());
    context.cores = UsableCores();
    context.repetitions = options.repetitions;
    context.quick = options.quick;
    context.filter = options.filter;
    context.seed = options.seedGiven ? options.seed : std::random_device{}();
    context.picture =
        options.picture.empty() ? "" : std::filesystem::path(options.picture).filename().string();

    // Rounds of a random permutation: every repetition of a case meets another moment of the
    // machine, and no case always follows the same one.
    std::mt19937 random(context.seed);
    std::vector<std::string> schedule;
    for (int r = 0; r < options.repetitions; ++r) {
        std::vector<std::string> round = selected;
        std::shuffle(round.begin(), round.end(), random);
        schedule.insert(schedule.end(), round.begin(), round.end());
    }

    const std::string loadBefore = LoadAverages();
    const CpuTime cpuBefore = MachineCpuTime();
    const SteadyTime start = std::chrono::steady_clock::now();
    RunReport report;
    double ownCpu = 0;
    bool allRan = true;
    for (size_t i = 0; i < schedule.size(); ++i) {
        const std::string& name = schedule[i];
        const ChildResult child = RunInChild(self, name, options.quick, options.caseTimeoutSeconds);
        ownCpu += child.cpuSeconds;
        std::string summary;
        allRan &= Collect(name, child, &report, &summary);
        std::cerr << "[" << i + 1 << "/" << schedule.size() << "] " << name << ": " << summary
                  << "\n";
    }
    context.seconds = SecondsSince(start);
    const CpuTime cpuAfter = MachineCpuTime();
    {
        const double wall = std::max(context.seconds, 1e-9);
        const double busy = cpuAfter.busy - cpuBefore.busy;
        char buf[320];
        std::snprintf(buf, sizeof buf,
                      "load averages %s at the start and %s at the end; the machine's cores "
                      "were %.1f busy on average, of which the benchmark's own processes %.1f "
                      "and other work %.1f",
                      loadBefore.c_str(), LoadAverages().c_str(), busy / wall, ownCpu / wall,
                      std::max(0.0, busy - ownCpu) / wall);
        context.load = buf;
    }

    // A filtered run without writer threads has nothing to draw: the report names no picture,
    // and none of an earlier run is left beside it.
    if (!options.picture.empty() && !report.HasPicture()) {
        context.picture.clear();
        std::error_code ignored;
        std::filesystem::remove(options.picture, ignored);
        std::cerr << "pellix_bench: no case with writer threads ran: the picture was skipped\n";
    }

    std::ostringstream markdown;
    report.PrintMarkdown(markdown, context, goals, summaries);
    std::cout << markdown.str();
    std::cout.flush();
    if (!options.markdown.empty()) {
        std::ofstream out(options.markdown);
        out << markdown.str();
        if (!out) std::cerr << "pellix_bench: cannot write " << options.markdown << "\n";
    }
    if (!options.pictureData.empty() &&
        !report.WritePicture(options.pictureData, options.pictureScript, options.picture)) {
        std::cerr << "pellix_bench: cannot write the picture's data\n";
    }
    return allRan ? 0 : 1;
}

}  // namespace Pellix::Bench
