// Registration of the cases that measure Pellix itself, and the goals and summaries they are
// held to.
#pragma once

#include <vector>

#include "Report.h"

namespace Pellix::Bench {

void RegisterPellixWriterCases();
void RegisterPellixBurstCases();
void RegisterPellixFlushCases();
void RegisterPellixOverloadCases();
void RegisterPellixStoragesCases();
void RegisterPellixRestartCases();
void RegisterPellixContentCases();
void RegisterPellixDiskLatencyCases();
void RegisterPellixFrontEndCases();

std::vector<Goal> PellixGoals();
std::vector<Goal> PellixFrontEndGoals();
std::vector<SummaryTable> PellixSummaries();

}  // namespace Pellix::Bench
