// Registration of the peer loggers' cases and the floors, and the names the cases share.
#pragma once

#include <string>

namespace Pellix::Bench {

// The writer thread counts of every writer case.
inline constexpr int kWriterThreads[] = {1, 2, 4, 8, 12};

// "writers-8t", the workload key of a run with `threads` threads on one storage (one logger),
// and "writers-8t-per-thread" with a storage (a logger and its file) per thread.
std::string WritersKey(int threads, bool perThread = false);
// "writers, one storage, 8 threads", its title in the table.
std::string WritersTitle(int threads, bool perThread = false);

void RegisterSpdlogCases();
void RegisterGlogCases();
void RegisterLog4cxxCases();
void RegisterFloorCases();

}  // namespace Pellix::Bench
