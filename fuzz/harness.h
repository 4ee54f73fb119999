// What the fuzz targets share: each runs in a temporary folder of its own
// (the system writes error.dba and the program's data files into the current
// folder), with the console captured, and ends every case through the one
// end-of-process mechanism (platform::ProcessEnd).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// Empties the scratch folder, so that a run starts with no data files.
inline void EmptyScratchFolder() {
    std::error_code e;
    for (const auto &entry : std::filesystem::directory_iterator(".", e))
        std::filesystem::remove_all(entry.path(), e);
}

// Empties the scratch folder now and then, so that the data files that
// fuzzed programs create do not pile up.
inline void TidyScratchFolder() {
    static unsigned cases = 0;
    if (++cases % 1024 == 0) EmptyScratchFolder();
}

// The regular files of the scratch folder by name, with their contents.
inline std::map<std::string, std::string> ScratchFiles() {
    std::map<std::string, std::string> files;
    std::error_code e;
    for (const auto &entry : std::filesystem::directory_iterator(".", e)) {
        if (!entry.is_regular_file(e)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Runs body with the console reading input and writing into *out and *screen
// (into strings that are dropped when they are null); a ProcessEnd ends the
// case. Every end of the system must be one. The scratch folder is left as
// the case left it.
template <class Body>
void RunCase(const std::string &input, Body body, std::string *out = nullptr,
             std::string *screen = nullptr) {
    std::string dropped, droppedScreen;
    platform::ConUseStrings(input, out ? out : &dropped, screen ? screen : &droppedScreen);
    try {
        body();
    } catch (const platform::ProcessEnd &end) {
        if (end.code != 0) std::abort(); // the system always ends with code 0
    }
    platform::ConUseStandardStreams();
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
