// Instruction work that the run loop does out of line: the standard
// functions on the top cell and the search of a case table.
#pragma once

#include <cmath>

#include "interp/machine.h"

// A real result that Real6 cannot hold (also infinities and NaN).
inline bool RealOutOfRange(double r) {
    return !(std::fabs(r) <= Real6Max);
}

// Standard function fn (other than EOF and EOLN, which read a file) applied
// to the cell c in place; Running, or the status that stops the run.
RunStatus StandardFunction(int fn, Cell &c);

// The arm of the case table at code index k for selector v: Running with
// the target, or the status that stops the run.
RunStatus CaseTarget(int k, int v, int &target);
