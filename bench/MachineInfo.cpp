#include "MachineInfo.h"

#include <sched.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace Pellix::Bench {
namespace {

std::string FileSystemName(const std::string& path) {
    struct statfs fs;
    if (::statfs(path.c_str(), &fs) != 0) return "an unknown file system";
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53:
            return "ext4";
        case 0x01021994:
            return "tmpfs (memory)";
        case 0x58465342:
            return "xfs";
        case 0x9123683E:
            return "btrfs";
        case 0x794C7630:
            return "overlayfs";
        default: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "a file system of type 0x%lx",
                          static_cast<unsigned long>(fs.f_type));
            return buf;
        }
    }
}

std::string FirstValue(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? "" : line.substr(start);
    }
    return "";
}

}  // namespace

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

std::string DescribeMachine(const std::string& logFolderParent) {
    std::ostringstream out;
    out << UsableCores() << " cores (of " << ::sysconf(_SC_NPROCESSORS_ONLN) << " online)";
    const std::string model = FirstValue("/proc/cpuinfo", "model name");
    if (!model.empty()) out << ", " << model;
    const std::string mem = FirstValue("/proc/meminfo", "MemTotal");
    if (!mem.empty()) {
        unsigned long long kb = 0;
        if (std::sscanf(mem.c_str(), "%llu", &kb) == 1)
            out << ", " << (kb + (1ull << 19)) / (1ull << 20) << " GiB of memory";
    }
    struct utsname u;
    if (::uname(&u) == 0) out << ", " << u.sysname << " " << u.release;
    out << ", log folders on " << FileSystemName(logFolderParent) << " (" << logFolderParent << ")";
    return out.str();
}

CpuTime MachineCpuTime() {
    CpuTime t;
    std::ifstream in("/proc/stat");
    std::string cpu;
    in >> cpu;
    if (cpu != "cpu") return t;
    // user nice system idle iowait irq softirq steal
    unsigned long long v[8] = {};
    for (auto& x : v) in >> x;
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double idle = static_cast<double>(v[3] + v[4]);
    double total = 0;
    for (auto x : v) total += static_cast<double>(x);
    t.total = total / hz;
    t.busy = (total - idle) / hz;
    return t;
}

std::string LoadAverages() {
    std::ifstream in("/proc/loadavg");
    double a = 0, b = 0, c = 0;
    if (!(in >> a >> b >> c)) return "unknown";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", a, b, c);
    return buf;
}

}  // namespace Pellix::Bench
