// The goals Pellix is held to, each as a ratio of two medians of one run, and the summary
// tables of the report. Pellix's numbered lines are set against the peers' lines, which carry
// a number too.
#include "PellixCases.h"

namespace Pellix::Bench {

// Each row gives a title, the case and figure on top of the ratio, the case and figure below it,
// whether lower is better, and the limit. With 0.35 as the limit and a peer's mean of 200 ns,
// Pellix may take 70 ns at most.
std::vector<Goal> PellixGoals() {
    // Cases are named here by text, so renaming one where it is registered means changing it here
    // too. The spdlog names are the baselines at the same thread count.
    const std::string p1 = "writers-1t/pellix-numbered", s1 = "writers-1t/spdlog-sync";
    const std::string p8 = "writers-8t/pellix-numbered", s8 = "writers-8t/spdlog-sync";
    // Set only against Pellix's own 8 threads, to show whether throughput still grows past them.
    const std::string p12 = "writers-12t/pellix-numbered";
    // Encrypted runs are measured against Pellix's plain numbered lines, and with 1 thread against
    // spdlog's plain text as well.
    const std::string e1 = "writers-1t/pellix-encrypted", e8 = "writers-8t/pellix-encrypted";
    // The prefix has the form WritersKey(8, true) returns.
    const std::string pt8 = "writers-8t-per-thread/pellix-numbered";
    // Stands on both sides of the throughput rows: the case reports its own raw write() floor, so
    // both figures come from the same case.
    const std::string flush = "flush-alone/pellix-numbered";
    // The flag is true for times, memory and lost lines, where less is better, and false for
    // throughput. Rows with an empty second case use a figure that needs no baseline, such as
    // bound_ratio, which is already a ratio. The closing pair in the scaling rows holds the thread
    // counts of the two cases, 8 and 1 or 12 and 8. Where both rounds limit the same ratio, round
    // two's limit is the stricter, so meeting it meets the older one too.
    return {
        // Round two.
        {"1 thread: caller mean / spdlog sync", p1, "mean_ns", s1, "mean_ns", true, 0.35},
        {"1 thread: caller median / the hand-written line floor", p1, "median_ns",
         "floor/hand-line-1t", "median_ns", true, 3},
        {"8 threads, one storage: throughput / own 1 thread", p8, "Mrec_per_s", p1, "Mrec_per_s",
         false, 4, 8, 1},
        {"12 threads, one storage: throughput / own 8 threads", p12, "Mrec_per_s", p8, "Mrec_per_s",
         false, 1.2, 12, 8},
        {"8 threads, storage per thread: throughput / own 1 thread", pt8, "Mrec_per_s", p1,
         "Mrec_per_s", false, 6, 8, 1},
        {"1 thread, encrypted: caller mean / spdlog sync (plain text)", e1, "mean_ns", s1,
         "mean_ns", true, 0.45},
        {"flush alone (≥ 200 MB by the flush): MB/s / raw write() of the same sizes, as many "
         "threads",
         flush, "MB_per_s", flush, "floor_MB_per_s", false, 0.85},
        {"disk slower than 1 writer: resident growth / documented bound",
         "overload-1w/pellix-numbered", "bound_ratio", "", "", true, 1.3},
        {"disk slower than 8 writers: resident growth / documented bound",
         "overload-8w/pellix-numbered", "bound_ratio", "", "", true, 1.3},
        {"lines lost on a healthy disk, any case, any repetition", kNoLineLostGoal, "", "", "",
         true, 0},
        // Kept from round one, numbered against numbered.
        {"1 thread: caller mean / spdlog sync (round one)", p1, "mean_ns", s1, "mean_ns", true,
         0.75},
        {"1 thread: caller median / spdlog sync", p1, "median_ns", s1, "median_ns", true, 0.75},
        {"1 thread: throughput / spdlog sync", p1, "Mrec_per_s", s1, "Mrec_per_s", false, 1.4},
        {"8 threads, one storage: throughput / spdlog sync", p8, "Mrec_per_s", s8, "Mrec_per_s",
         false, 3},
        {"8 threads, one storage: throughput / own 1 thread (round one)", p8, "Mrec_per_s", p1,
         "Mrec_per_s", false, 2, 8, 1},
        {"8 threads, storage per thread: throughput / own 1 thread (round one)", pt8, "Mrec_per_s",
         p1, "Mrec_per_s", false, 4, 8, 1},
        {"8 threads, one storage: caller p99.9 / spdlog sync", p8, "p999_ns", s8, "p999_ns", true,
         0.5},
        {"encrypted / numbered caller mean, 1 thread", e1, "mean_ns", p1, "mean_ns", true, 2},
        {"encrypted / numbered caller median, 1 thread", e1, "median_ns", p1, "median_ns", true, 2},
        {"encrypted / numbered caller mean, 8 threads", e8, "mean_ns", p8, "mean_ns", true, 2},
        {"flush alone: MB/s / raw write() of the same sizes, as many threads (round one)", flush,
         "MB_per_s", flush, "floor_MB_per_s", false, 0.5},
        {"memory: peak growth / bytes of the waiting lines", flush, "peak_ratio", "", "", true, 2},
        {"restart: 1 GiB / 1 MiB day file, bind median", "restart-1GiB/pellix", "median_us",
         "restart-1MiB/pellix", "median_us", true, 2},
        {"latency under disk work: p99.9 busy / idle", "disk-latency/pellix-busy", "p999_ns",
         "disk-latency/pellix-idle", "p999_ns", true, 10},
    };
}

// Rows pair a label with a case name, and columns pair a figure's name with its heading, so a
// figure must be spelled as the case reports it.
std::vector<SummaryTable> PellixSummaries() {
    // The empty braces are the rows, which the loops below fill.
    SummaryTable burst{
        "A burst on one storage",
        "Writers queue a burst of numbered records on one storage as fast as they can "
        "(timer period 1 s). Records per second are those found in the file, from the first "
        "call until PellixFini returned, when the last line is on disk; the longest wait is the "
        "longest single call of any writer.",
        {},
        {{"Mrec_per_s", "M records/s until on disk"},
         {kLinesLost, "lines lost"},
         {"max_ms", "longest wait ms"},
         {"p999_ns", "caller p99.9 ns"}}};
    // These are the sizes main checks against kNumberedLineBytes and kLongNumberedLineBytes before
    // a run. The sizes form the outer loop, so the three 105-byte rows come before the 200-byte
    // ones.
    for (const char* bytes : {"105", "200"}) {
        for (int writers : {1, 4, 8}) {
            // With 4 writers and "200" the label is "4 writers, 200-byte lines" and the case
            // "burst-4w-200B/pellix-numbered".
            burst.rows.push_back(
                {std::to_string(writers) + (writers == 1 ? " writer, " : " writers, ") + bytes +
                     "-byte lines",
                 "burst-" + std::to_string(writers) + "w-" + bytes + "B/pellix-numbered"});
        }
    }
    // The numbers in this text are fixed: 68 MiB is 64 plus a sixteenth, 4, and the 2 s match
    // overloadSeconds in kFull. A change to either has to be repeated here.
    SummaryTable overload{
        "A disk slower than the writers",
        "The write shim of the benchmark lets the library's writes through at 40 MB/s while "
        "writers queue numbered lines on one storage for 2 s. The bound the README documents "
        "for one storage's pending lines is 68 MiB (64 MiB after each flush, a sixteenth more "
        "between flushes); past it writers wait for the flush while the disk takes writes, "
        "however slowly, so no line is lost.",
        {{"1 writer", "overload-1w/pellix-numbered"}, {"8 writers", "overload-8w/pellix-numbered"}},
        {{"growth_MB", "resident growth MB"},
         {"bound_ratio", "growth / bound"},
         {"disk_MB_per_s", "MB/s to disk"},
         {kLinesLost, "lines lost"},
         {"max_ms", "longest wait ms"}}};
    return {burst, overload};
}

}  // namespace Pellix::Bench
