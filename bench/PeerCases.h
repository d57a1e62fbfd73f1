// Registration of the peer loggers' cases and the raw floor, and the names the cases share.
#pragma once

#include <string>

namespace Pellix::Bench {

inline constexpr int kWriterThreads[] = {1, 4, 8};
// The slower peers run only where a goal compares with them, to keep a run within minutes.
inline constexpr int kSlowPeerThreads[] = {1, 8};

// "writers-8t", the workload key of a writer run with `threads` threads.
std::string WritersKey(int threads);
// "writers, 8 threads", its title in the table.
std::string WritersTitle(int threads);

void RegisterSpdlogCases();
void RegisterGlogCases();
void RegisterLog4cxxCases();
void RegisterFloorCases();

}  // namespace Pellix::Bench
