// Registration of the cases that measure Pellix itself, and the goals they are held to.
#pragma once

#include <vector>

#include "TableReporter.h"

namespace Pellix::Bench {

void RegisterPellixWriterCases();
void RegisterPellixFlushCases();
void RegisterPellixRestartCases();
void RegisterPellixContentCases();
void RegisterPellixDiskLatencyCases();

std::vector<Goal> PellixGoals();

}  // namespace Pellix::Bench
