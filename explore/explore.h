// The schedule search as the driver sees it: its options and its one call.
#pragma once

#include <cstdint>
#include <string>

struct ExploreOptions {
    bool Explore = false;               // --explore
    uint64_t MaxStates = 0;             // --max-states=N; 0: none
    uint64_t MaxMemory = 2048ULL << 20; // --max-memory=MB, in bytes
};

inline ExploreOptions ExploreSettings;

inline void ResetExploreSettings() {
    ExploreSettings = ExploreOptions{};
}

// Searches every schedule of the program in the tables and writes the report
// on the console and a schedule file for each finding. `command` starts the
// commands the report shows ("halvic NAME"). Returns false when the search
// was broken off (Ctrl-C).
bool ExploreProgram(const std::string &command);
