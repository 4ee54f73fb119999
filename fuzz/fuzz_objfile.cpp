// Fuzz target: the object-file loader and the interpreter. The first 7040
// bytes of a case are the object file (a shorter case is padded with zero
// bytes, after the loader has been shown it as it is); the bytes after them
// are the program's console input. A file the loader accepts is run within a
// step budget twice, in the fast mode and in the step-by-step reference mode,
// from the same tables, seed, input and (empty) folder; any difference in what
// the two runs leave aborts the case with a report of the difference.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "interp/compare.h"

namespace {

constexpr RunTuning Fast{true, true};
constexpr RunTuning Reference{false, false};

// Everything a run leaves that a user or a later run can see.
struct RunResult {
    std::string output, screen;
    MachineState machine;
    ProgramTables tables;
    std::map<std::string, std::string> files;
};

void RunLoaded(RunTuning tuning, const ProgramTables &loaded, const RunOptions &options,
               const std::string &input, RunResult &result) {
    fuzz::EmptyScratchFolder();
    Tables = loaded;
    Options = options;
    SetRunTuning(tuning);
    fuzz::RunCase(input, fuzz::InterpretBounded, &result.output, &result.screen);
    SetRunTuning(Fast);
    result.machine = Machine;
    result.tables = Tables;
    result.files = fuzz::ScratchFiles();
}

// The first position where two texts differ, with a few characters of each.
std::string TextDifference(const std::string &a, const std::string &b) {
    size_t at = static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                    a.begin());
    size_t from = at < 40 ? 0 : at - 40;
    return "first difference at " + std::to_string(at) + "\n  fast:      \"" + a.substr(from, 80) +
           "\"\n  reference: \"" + b.substr(from, 80) + "\"\n";
}

// Reports every difference between the two runs and aborts; returns when they agree.
void CompareRuns(const RunResult &fast, const RunResult &reference) {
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::EnterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t objectSize = static_cast<size_t>(ObjectFileSize);
    std::string input;
    if (size > objectSize)
        input.assign(reinterpret_cast<const char *>(data) + objectSize, size - objectSize);
    bool accepted = false;
    fuzz::RunCase("", [&] {
        ResetTables();
        ResetOptions();
        std::string name, error;
        if (size < objectSize && DecodeObject(data, size, Tables, &name, &error)) std::abort();
        std::vector<uint8_t> image(objectSize, 0);
        std::copy_n(data, std::min(size, objectSize), image.begin());
        ResetTables();
        accepted = DecodeObject(image.data(), image.size(), Tables, &name, &error);
    });
    if (!accepted) return 0;
    const ProgramTables loaded = Tables;
    const RunOptions options = Options;
    RunResult fast, reference;
    RunLoaded(Fast, loaded, options, input, fast);
    RunLoaded(Reference, loaded, options, input, reference);
    CompareRuns(fast, reference);
    return 0;
}
