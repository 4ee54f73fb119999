// What the fuzz targets share: each runs in a temporary folder of its own
// (the system writes error.dba and the program's data files into the current
// folder), with the console captured, and ends every case through the one
// end-of-process mechanism (platform::ProcessEnd).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "interp/interpret.h"
#include "interp/machine.h"
#include "platform/console.h"
#include "platform/process.h"
#include "program/objimage.h"
#include "program/tables.h"

namespace fuzz {

// Instructions a fuzzed program may run before its case ends.
constexpr int64_t StepBudget = 200000;

// Moves into a fresh temporary folder; the folder is removed at exit.
inline void EnterScratchFolder() {
    static std::filesystem::path dir;
    if (!dir.empty()) return;
    char pattern[] = "/tmp/halvic-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    dir = pattern;
    std::filesystem::current_path(dir);
    std::atexit([] {
        std::error_code e;
        std::filesystem::remove_all(dir, e);
    });
}

// Empties the scratch folder now and then, so that the data files that
// fuzzed programs create do not pile up.
inline void TidyScratchFolder() {
    static unsigned cases = 0;
    if (++cases % 1024 != 0) return;
    std::error_code e;
    for (const auto &entry : std::filesystem::directory_iterator(".", e))
        std::filesystem::remove_all(entry.path(), e);
}

// Runs body with the console reading input and writing into a string that is
// dropped; a ProcessEnd ends the case. Every end of the system must be one.
template <class Body> void RunCase(const std::string &input, Body body) {
    std::string out, screen;
    platform::ConUseStrings(input, &out, &screen);
    try {
        body();
    } catch (const platform::ProcessEnd &end) {
        if (end.code != 0) std::abort(); // the system always ends with code 0
    }
    platform::ConUseStandardStreams();
    TidyScratchFolder();
}

// Runs the program in the tables within the step budget, with the step count
// and process table (option "*") so that the reports are exercised too.
inline void InterpretBounded() {
    Options.OptDumpTables = true;
    FixRandomSeed(1);
    LimitSteps(StepBudget);
    Interpret();
}

} // namespace fuzz
