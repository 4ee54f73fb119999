// The schedule search as the driver sees it: its options and its one call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ExploreOptions {
    bool Explore = false;               // --explore
    uint64_t MaxStates = 0;             // --max-states=N; 0: none
    bool Exact = false;                 // --exact: states kept whole, not as fingerprints
    uint64_t MaxMemory = 2048ULL << 20; // --max-memory=MB, in bytes
    int64_t MaxPreemptions = -1;        // --max-preemptions=N; -1: none
    bool DepthFirst = false;            // --depth-first: states off the path as fingerprints alone
    int Workers = 1;                    // --workers=N: processes sharing the search
};

inline ExploreOptions ExploreSettings;

inline void ResetExploreSettings() {
    ExploreSettings = ExploreOptions{};
}

// A line of the program's source: the code index at its start and its text.
struct SourceLine {
    int Code = 0;
    std::string Text;
};

// Searches every schedule of the program in the tables and writes the report
// on the console and a schedule file for each finding. `command` starts the
// commands the report shows ("halvic NAME"); `source`, when the program was
// just compiled, lets the report name the line where each process stands.
// Returns false when the search was broken off (Ctrl-C).
bool ExploreProgram(const std::string &command, const std::vector<SourceLine> &source);
