// The goals Pellix is held to, each as a ratio of two medians of one run.
#include "PellixCases.h"

namespace Pellix::Bench {

std::vector<Goal> PellixGoals() {
    const std::string p1 = "writers-1t/pellix-plain", s1 = "writers-1t/spdlog-sync";
    const std::string p8 = "writers-8t/pellix-plain", s8 = "writers-8t/spdlog-sync";
    return {
        {"1 thread, plain: caller mean / spdlog sync", p1, "mean_ns", s1, "mean_ns", true, 0.75,
         false},
        {"1 thread, plain: caller median / spdlog sync", p1, "median_ns", s1, "median_ns", true,
         0.75, false},
        {"1 thread, plain: throughput / spdlog sync", p1, "Mrec_per_s", s1, "Mrec_per_s", false,
         1.4, false},
        {"8 threads, one storage: throughput / spdlog sync", p8, "Mrec_per_s", s8, "Mrec_per_s",
         false, 3, false},
        {"8 threads, one storage: throughput / own 1 thread (scales with cores)", p8, "Mrec_per_s",
         p1, "Mrec_per_s", false, 2, true},
        {"8 threads, storage per thread: throughput / own 1 thread (scales with cores)",
         "writers-8t/pellix-plain-per-thread", "Mrec_per_s", p1, "Mrec_per_s", false, 4, true},
        {"8 threads, one storage: caller p99.9 / spdlog sync", p8, "p999_ns", s8, "p999_ns", true,
         0.5, false},
        {"encrypted / plain caller mean, 1 thread", "writers-1t/pellix-encrypted", "mean_ns", p1,
         "mean_ns", true, 2, false},
        {"encrypted / plain caller median, 1 thread", "writers-1t/pellix-encrypted", "median_ns",
         p1, "median_ns", true, 2, false},
        {"encrypted / plain caller mean, 8 threads", "writers-8t/pellix-encrypted", "mean_ns", p8,
         "mean_ns", true, 2, false},
        {"flush alone: MB/s / raw floor of the same bytes", "flush-alone/pellix-numbered",
         "MB_per_s", "flush-alone/pellix-numbered", "floor_MB_per_s", false, 0.5, false},
        {"memory: peak growth / bytes of the waiting lines", "flush-alone/pellix-numbered",
         "peak_ratio", "", "", true, 2, false},
        {"restart: 1 GiB / 1 MiB day file, bind median", "restart-1GiB/pellix", "median_us",
         "restart-1MiB/pellix", "median_us", true, 2, false},
        {"latency under disk work: p99.9 busy / idle", "disk-latency/pellix-busy", "p999_ns",
         "disk-latency/pellix-idle", "p999_ns", true, 10, false},
    };
}

}  // namespace Pellix::Bench
