// Placeholder until the category steps land.
#include "backup/category.h"

#include <atomic>

namespace {
std::atomic<int> results[kStepRows][kStepTargets];
}

int StepResultOf(int row, int target) { return results[row][target]; }
void SetStepResultOf(int row, int target, int value) { results[row][target] = value; }
void ResetStepResults() {
  for (auto& row : results)
    for (auto& cell : row) cell = 1;
}
