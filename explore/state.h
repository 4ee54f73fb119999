// The machine states the search keeps: a whole machine at a scheduling
// decision with the console input's position and the output printed so far
// (as a hash); its fingerprint; and a packed form that holds the cells that
// differ from a reference state (the start) and the rest of the machine.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "interp/machine.h"

struct SearchState {
    MachineState Machine;
    size_t Input = 0;    // characters of the console input read
    uint64_t Output = 0; // OutputHash of everything printed
};

// The interpreter's machine and the console's input position into `state`,
// with the output hash given; and back.
void SaveMachine(SearchState &state, uint64_t output);
void RestoreMachine(const SearchState &state);

// The hash of an output that continues with `text` (a polynomial hash of the
// characters, so that it depends on the whole text, not on its pieces).
uint64_t OutputHash(uint64_t hash, std::string_view text);

// A 64-bit fingerprint of what decides the machine's future at a decision:
// every cell, the process table, the process count, process creation, the
// output column, the default widths, the selected file, the input position
// and the output so far. Not in it: the step and decision counters and
// which process ran last (which only the post-mortem names); the time slice
// is 0 at every decision.
// Computed from the cells that differ from a reference state (the start),
// whose cells' part of the fingerprint is referenceCells (CellsHash).
uint64_t Fingerprint(const SearchState &state, const SearchState &reference,
                     uint64_t referenceCells);
uint64_t CellsHash(const MachineState &m);

struct PackedState {
    // The process entries that differ from the reference's (a count, then
    // each as its number and EntryWords words), then the cells that differ
    // (pairs: index, bits).
    std::vector<uint64_t> Cells;
    int CurrentProcess = 0;
    int ProcessCount = 0;
    bool CreatingProcesses = false;
    int16_t OutputColumn = 0;
    std::array<int16_t, TypeChar + 1> DefaultWidths{};
    int SelectedFile = 0;
    uint64_t Steps = 0;
    size_t Input = 0;
    uint64_t Output = 0;

    size_t Bytes() const { return sizeof(PackedState) + Cells.capacity() * sizeof(uint64_t); }
};

void Pack(const SearchState &state, const SearchState &reference, PackedState &packed);
void Unpack(const PackedState &packed, const SearchState &reference, SearchState &state);
