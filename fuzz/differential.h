// The differential check of the run loop: the program in the tables runs
// twice, in the fast mode and in the step-by-step reference mode, from the
// same tables, options, seed, input and (empty) folder; any difference in what
// the two runs leave (output, screen, machine state, tables, data files)
// aborts the case with a report of the difference.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "harness.h"
#include "interp/compare.h"

namespace fuzz {

// Everything a run leaves that a user or a later run can see.
struct RunResult {
    std::string output, screen;
    MachineState machine;
    ProgramTables tables;
    std::map<std::string, std::string> files;
};

inline RunResult RunInMode(RunTuning tuning, const ProgramTables &loaded, const RunOptions &options,
                           const std::string &input) {
    RunResult result;
    EmptyScratchFolder();
    Tables = loaded;
    Options = options;
    SetRunTuning(tuning);
    RunCase(input, InterpretBounded, &result.output, &result.screen);
    SetRunTuning(RunTuning{});
    result.machine = Machine;
    result.tables = Tables;
    result.files = ScratchFiles();
    return result;
}

// The first position where two texts differ, with a few characters of each.
inline std::string TextDifference(const std::string &a, const std::string &b) {
    size_t at = static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                    a.begin());
    size_t from = at < 40 ? 0 : at - 40;
    return "first difference at " + std::to_string(at) + "\n  fast:      \"" + a.substr(from, 80) +
           "\"\n  reference: \"" + b.substr(from, 80) + "\"\n";
}

// Runs the program in the tables (with the options as they are) in both
// modes; aborts with a report of every difference, returns when they agree.
inline void RunBothModes(const std::string &input) {
    const ProgramTables loaded = Tables;
    const RunOptions options = Options;
    const RunResult fast = RunInMode(RunTuning{true, true}, loaded, options, input);
    const RunResult reference = RunInMode(RunTuning{false, false}, loaded, options, input);
    std::string report;
    if (fast.output != reference.output)
        report += "output: " + TextDifference(fast.output, reference.output);
    if (fast.screen != reference.screen)
        report += "screen: " + TextDifference(fast.screen, reference.screen);
    report += DescribeDifferences(fast.machine, reference.machine, "fast", "reference");
    if (!(fast.tables == reference.tables)) report += "the program tables differ\n";
    if (fast.files != reference.files) report += "the data files differ\n";
    if (report.empty()) return;
    std::fprintf(stderr, "fast and reference runs differ\n%s", report.c_str());
    std::abort();
}

} // namespace fuzz
