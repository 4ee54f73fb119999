// The machine states the search keeps. A state is the interpreter's machine
// at a scheduling decision with the console input's position and the output
// printed so far (as a hash). The search never copies the whole machine: one
// pass over the stack finds the cells that differ from a reference state (the
// start), and the fingerprint and the packed form are made from those; going
// back to a packed state puts back only the cells that differ.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "interp/machine.h"

// The hash of an output that continues with `text` (a polynomial hash of the
// characters, so that it depends on the whole text, not on its pieces).
uint64_t OutputHash(uint64_t hash, std::string_view text);

// States of the interpreter's machine (`Machine`) against a reference.
//
// The fingerprint covers what decides the machine's future at a decision:
// every cell, the process table, the process count, process creation, the
// output column, the default widths, the selected file, the input position
// and the output so far. Not in it: the step and decision counters and
// which process ran last (which only the post-mortem names); the time slice
// is 0 at every decision.
//
// The packed form holds the process entries and cells that differ from the
// reference and the rest of the machine, in a few bytes each (LEB128 numbers
// for the cells' indices, as steps from the one before, and their bits).
class StateCodec {
  public:
    // The machine as it stands and the console's input position become the reference.
    void Reset();
    // Finds the cells where the machine differs from the reference; returns
    // the fingerprint of the machine with the output hash `output`.
    uint64_t Scan(uint64_t output);
    // The state last scanned, packed, in place of out's bytes.
    void Encode(std::vector<uint8_t> &out) const;
    // Brings the machine and the console's input position to the packed
    // state at `packed`; returns its output hash.
    uint64_t Decode(const uint8_t *packed);
    // The machine was changed behind the codec's back (a run): the next
    // Decode puts back every cell.
    void Touched() { exact_ = false; }
    size_t Bytes() const { return sizeof(*this); }

  private:
    MachineState ref_;
    uint64_t refCells_ = 0; // the reference's cells' part of the fingerprint
    // The last scan: the cells that differ (index, bits), its output hash and input position.
    std::vector<uint16_t> index_;
    std::vector<uint64_t> bits_;
    uint64_t output_ = 0;
    size_t input_ = 0;
    // Whether the machine differs from the reference in the cells of live_ alone.
    std::vector<uint16_t> live_;
    bool exact_ = false;
};
