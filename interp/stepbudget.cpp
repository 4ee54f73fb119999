// The step budget of fuzz targets and tests (see LimitSteps).
#include "interp/machine.h"
#include "platform/process.h"

namespace {

struct StepBudget {
    int64_t limit = 0; // 0: no bound
    int64_t left = 0;  // steps left in the current run
    bool ranOut = false;
};

StepBudget Budget;

} // namespace

void LimitSteps(int64_t steps) {
    Budget.limit = steps > 0 ? steps : 0;
    Budget.left = Budget.limit;
    Budget.ranOut = false;
}

bool StepBudgetRanOut() {
    const bool ranOut = Budget.ranOut;
    Budget.ranOut = false;
    return ranOut;
}

void SpendSteps(int steps) {
    if (Budget.limit == 0) return;
    Budget.left -= steps;
    if (Budget.left > 0) return;
    Budget.left = Budget.limit; // the next run starts with a full budget
    Budget.ranOut = true;
    platform::EndProcess(0);
}
