// The interpreter as the driver sees it.
#pragma once

// Runs the program that the program tables hold.
void Interpret();

// Test seam: how the run loop executes a program; every choice gives the same
// run. Fuse: execute fused operations (decode.h). FastSteps: let the loop
// skip the per-step bookkeeping where it would change nothing; without it
// every step goes through scheduling, keyboard poll and fetch checks.
struct RunTuning {
    bool Fuse = true;
    bool FastSteps = true;
};
void SetRunTuning(RunTuning tuning);
