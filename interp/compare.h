// Two runs of one program compared through the machine states they leave: the
// differences as text, for the tests and the fuzz target that run a program in
// the fast mode and in the step-by-step reference mode.
#pragma once

#include <string>

#include "interp/machine.h"

// The differences between the states a and b that runs named nameA and nameB
// left (empty when a == b): the registers and process entries that differ, the
// first `cells` differing cells, and for each run the code around the pc of
// its current process, disassembled from the code table.
std::string DescribeDifferences(const MachineState &a, const MachineState &b, const char *nameA,
                                const char *nameB, int cells = 5);
