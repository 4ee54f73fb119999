// The interpreter as the driver sees it.
#pragma once

// Runs the program that the program tables hold.
void Interpret();

// For the schedule search, which runs the machine from states it saved:
// StartMachine sets the machine up as Interpret does before the first step;
// ContinueRun runs it from its current state (the registers in the process
// table) until the status is no longer Running, decoding the code at its
// first call after StartMachine. The search's schedule source (schedule.h)
// stops each run at the choice it leaves open.
void StartMachine();
void ContinueRun();

// The same run in slices, for a host that must get control back while the
// program runs (the web page, platform/host.h); Interpret is made of them.
// StartInterpret prepares the run. ContinueInterpret runs the loop until the
// run ends, or until the host asked for a pause or a read found no input yet;
// it returns true while the run goes on. EndInterpret closes the program's
// files and, after an abnormal end, writes the HALT line and returns true:
// the host then waits for Enter before FinishInterpret writes the report's
// tables (and, with option *, the step count and the process table).
void StartInterpret();
bool ContinueInterpret();
// The part of StartInterpret that is the loop's own: the code decoded for it.
void PrepareLoop();
bool EndInterpret();
void FinishInterpret(bool halted);

// Test seam: how the run loop executes a program; every choice gives the same
// run. Fuse: execute fused operations (decode.h). FastSteps: let the loop
// skip the per-step bookkeeping where it would change nothing; without it
// every step goes through scheduling, keyboard poll and fetch checks.
struct RunTuning {
    bool Fuse = true;
    bool FastSteps = true;
};
void SetRunTuning(RunTuning tuning);
