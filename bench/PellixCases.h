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
void RegisterPellixFrontEndCases();

std::vector<Goal> PellixGoals();
std::vector<Goal> PellixFrontEndGoals();

}  // namespace Pellix::Bench
