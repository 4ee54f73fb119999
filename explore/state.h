// The machine states the search keeps. A state is the interpreter's machine
// at a scheduling decision with the console input's position and the output
// printed so far (as a hash). The search never copies the whole machine: one
// pass over the stack finds the cells that differ from a reference state (the
// start), and the fingerprint and the packed form are made from those; going
// back to a packed state puts back only the cells that differ.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "interp/io.h"
#include "interp/machine.h"

// The pools of process entries and stack parts that the workers of a shared
// search use together (state.cpp), so that a state packed by one is read by
// another; made before the workers are forked. Thrown when they are full.
class SharedPools;
struct SharedPoolsDeleter {
    void operator()(SharedPools *pools) const;
};
using SharedPoolsPtr = std::unique_ptr<SharedPools, SharedPoolsDeleter>;
// Null when the system gives no such memory. `parts`: the most stack parts
// they take (0: as many as they can hold; fewer only for tests).
SharedPoolsPtr MakeSharedPools(uint32_t parts = 0);
struct SharedPoolsFull {};
size_t SharedPoolsBytes(const SharedPools &pools);

// The hash of an output that continues with `text` (a polynomial hash of the
// characters, so that it depends on the whole text, not on its pieces).
uint64_t OutputHash(uint64_t hash, std::string_view text);

// States of the interpreter's machine (`Machine`) against a reference (the
// start) and a base (the state being expanded).
//
// The fingerprint covers what decides the machine's future at a decision:
// every cell, the process table, the process count, process creation, the
// output column, the default widths, the selected file, the input position
// and the output so far. Not in it: the step and decision counters and
// which process ran last (which only the post-mortem names); the time slice
// is 0 at every decision. Its cells' part is a sum (exclusive or) over the
// cells, so that a state's follows from its base's and the cells a run
// changed.
//
// The packed form holds the process entries and cells that differ from the
// reference and the rest of the machine, in a few bytes each (LEB128 numbers
// for the cells' indices, as steps from the one before, and their bits). The
// stack is taken in parts (the main program's cells, each process's area),
// and each part's cells that differ, like each process entry, are kept once
// in a pool and named by their number there: a program's processes take few
// distinct entries and areas, and the states many.
class StateCodec {
  public:
    // The most bytes a packed state takes: its numbers at 10 bytes, every
    // process entry and every cell.
    static constexpr size_t PackedMax =
        8 * 10 + 16 + sizeof(MachineState::DefaultWidths) + (ProcessMax + 1) * (1 + 10) + 2 + 2 +
        FileMax * (2 + 5 + 5) + FileMax * (1 + 5) + (StackSize + 1) * (3 + 10);
    // The machine as it stands becomes the reference and the base; with
    // `dataFiles` the program's data files are kept in memory (io.h) and
    // their state is part of every state, until Reset again. With `shared`
    // (not with data files) the pools are those, until Reset again.
    void Reset(bool dataFiles = false, SharedPools *shared = nullptr);
    // The packed state at `packed` becomes the base, and the machine is
    // brought to it with the console's input position; returns its output
    // hash. `packed` must stay in place while it is the base.
    uint64_t Begin(const uint8_t *packed);
    // Brings the machine and the console's input position to the packed
    // state at `packed` (the base or another, or the mark when null);
    // returns its output hash.
    uint64_t Decode(const uint8_t *packed);
    // Finds the cells where the machine differs from the base; returns the
    // fingerprint of the machine with the output hash `output`.
    uint64_t Scan(uint64_t output);
    // The same for a machine that differs from the base in cells lo..hi alone.
    uint64_t Scan(uint64_t output, int lo, int hi);
    // Stretches of cells, first and last (they may overlap).
    struct CellRange {
        int First = 0, Last = -1;
    };
    // The same after a run that wrote no cells but those in the `count`
    // stretches `ranges`: the machine differs from the base there and where
    // it did before the run.
    uint64_t ScanWritten(uint64_t output, const CellRange *ranges, size_t count);
    // The state last scanned, packed, at the start of out (which it
    // lengthens as needed); returns its length.
    size_t Encode(std::vector<uint8_t> &out);
    // The most bytes a step takes: its numbers at 10 bytes, every process
    // entry and every cell.
    static constexpr size_t StepMax = 8 * 10 + 16 + sizeof(MachineState::DefaultWidths) +
                                      (ProcessMax + 1) * (1 + sizeof(ProcessEntry) + 8) + 2 + 2 +
                                      FileMax * (2 + 5 + 5) + FileMax * (1 + 5) + 10 +
                                      (StackSize + 1) * (sizeof(uint16_t) + sizeof(uint64_t));
    // The state last scanned as a step from the base: its registers, the
    // process entries and the cells where it differs from the base, at the
    // start of out (lengthened as needed); returns its length. A depth-first
    // search keeps its targets so: from the base, each is a few cells and
    // entries, with no pool to look up.
    size_t EncodeStep(std::vector<uint8_t> &out);
    // The state of the step at `step` (from the base) becomes the base, and
    // the machine is brought to it; returns its output hash. `step` must
    // stay in place while it is the base. Ascend goes back to the base
    // before (the machine's cells too, not its registers, which the next
    // Decode or Descend sets), as many times as Descend was called; Begin,
    // Decode of another packed state and Reset go back through them all.
    uint64_t Descend(const uint8_t *step);
    void Ascend();
    // The packed state at `packed` (`length` bytes) without its step
    // counter and current process, which are no part of the state (as in
    // the fingerprint), into out: two packed states
    // are the same state when these agree (entries and parts are numbered
    // once, by their content, in the codec's pools).
    static void Identity(const uint8_t *packed, size_t length, std::vector<uint8_t> &out);
    // The machine as it stands, after a Scan, becomes the mark; Decode(nullptr)
    // brings it back.
    void Mark();
    // The part of the last scan's fingerprint made by the main program's
    // cells alone (the variables the processes share), with the machine
    // as it was scanned.
    uint64_t SharedPart();
    // The machine was changed behind the codec's back (a run).
    void Touched() {
        unknown_ = true;
        onlyEntry_ = AnyEntry;
    }
    // What the last run changed, known after all: of the process table, the
    // entry of process k alone (a run of k's that starts no process, ends
    // none and wakes none); the next scan compares that entry alone.
    void TouchedEntry(size_t k) { onlyEntry_ = k; }
    // What the last run changed, known after all: no cells but those in
    // the `count` (at most 4) stretches `ranges`, besides the ones that
    // differed before it; going back to the base puts back those alone.
    void TouchedWithin(const CellRange *ranges, size_t count);
    size_t Bytes() const {
        return sizeof(*this) + frames_.capacity() * sizeof(Frame) +
               undo_.capacity() * sizeof(undo_[0]) + undoEntries_.capacity() * sizeof(OldEntry) +
               undoFiles_.capacity() * sizeof(DataFiles) + pool_.capacity() * sizeof(ProcessEntry) +
               poolParts_.capacity() * sizeof(poolParts_[0]) +
               poolSlots_.capacity() * sizeof(uint32_t) + partBytes_.capacity() +
               partAt_.capacity() * sizeof(uint64_t) + partSlots_.capacity() * sizeof(uint32_t) +
               texts_.Bytes();
    }

  private:
    // What a state holds besides its cells: its registers (Words), its
    // process table and its data files.
    struct Words {
        int CurrentProcess = 0, ProcessCount = 0, SelectedFile = 0;
        bool CreatingProcesses = false;
        int16_t TimeSlice = 0, OutputColumn = 0;
        RunStatus Status = RunStatus::Running;
        std::array<int16_t, TypeChar + 1> DefaultWidths{};
        uint64_t Steps = 0, Output = 0;
        size_t Input = 0;
    };
    struct Registers : Words {
        std::array<ProcessEntry, ProcessMax + 1> ProcessTable{};
        DataFiles Files; // with data files in memory
        // With `table` false, the process table is not taken: it is the machine's already.
        void Save(uint64_t output, bool files, bool table = true);
        uint64_t Load(bool files) const;
    };
    // The machine's cells back to the base's.
    void RestoreBase();
    // The `count` stretches `ranges` clipped to the stack into out, the
    // empty ones left out; returns how many are left.
    static size_t ClipToStack(const CellRange *ranges, size_t count, CellRange *out);
    // Scan over the stretches, and over the cells of dirty_ when withDirty.
    uint64_t ScanCells(uint64_t output, const CellRange *ranges, size_t count, bool withDirty);
    // The number of entry e in the pool, which takes it in when new.
    uint32_t EntryNumber(const ProcessEntry &e);
    // Pool entry `number`'s part of the fingerprint as the entry of process k.
    uint64_t PoolPart(uint32_t number, size_t k);
    static constexpr uint32_t NoEntry = UINT32_MAX; // an entry as the reference's
    // The same for the packed cells of a part (0 for none).
    uint32_t PartNumber(std::string_view bytes);
    // The packed cells of the part under `number` (empty for 0).
    std::string_view PartBytes(uint32_t number) const;
    // Calls f(index, bits) for each cell of part `part` packed under `number`.
    template <class F> void ForPartCells(uint32_t number, size_t part, F &&f) const;
    // The registers and process table of the packed state at p, its output
    // hash returned, its cells' part in *cellsPart and, unless null, its
    // entries' numbers in the pool in *entries; p is left at its cells.
    uint64_t DecodeRegisters(const uint8_t *&p, uint64_t *cellsPart,
                             std::array<uint32_t, ProcessMax + 1> *entries);

    MachineState ref_;
    uint64_t refCells_ = 0; // the reference's cells' part of the fingerprint
    // The base: its cells in full, those that differ from the reference, its
    // cells' part. Its cells that differ from the reference, its entries'
    // numbers in the pool and its parts' are those of the packed state Begin
    // took, which Encode and SharedPart need: a base that Descend made has none.
    std::array<Cell, StackSize + 1> base_{};
    const uint8_t *basePacked_ = nullptr;
    std::vector<uint16_t> baseIndex_;
    uint64_t baseCells_ = 0;
    Registers baseRegisters_;
    std::array<uint32_t, ProcessMax + 1> baseEntries_{};    // their numbers in the pool
    std::array<uint32_t, ProcessMax + 1> baseParts_{};      // its parts' numbers
    std::array<uint64_t, ProcessMax + 1> baseEntryParts_{}; // their parts of the fingerprint
    std::array<uint64_t, ProcessMax + 1> refEntryParts_{};  // the reference's
    // The bases Descend left, the latest last: what the base was, its
    // cells' old bits from UndoAt on in undo_, its old process entries
    // from EntriesAt on in undoEntries_, and with data files theirs, one a
    // frame, in undoFiles_.
    struct Frame {
        Words Held; // the base's registers but its process table and data files
        uint64_t Cells = 0;
        const uint8_t *Packed = nullptr;
        size_t UndoAt = 0, EntriesAt = 0;
    };
    struct OldEntry {
        size_t Process = 0;
        ProcessEntry Entry;
        uint64_t Part = 0; // its part of the fingerprint
    };
    std::vector<Frame> frames_;
    std::vector<std::pair<uint16_t, uint64_t>> undo_;
    std::vector<OldEntry> undoEntries_;
    std::vector<DataFiles> undoFiles_;
    void AscendAll();
    // The mark: the cells where it differs from the base, and its registers.
    std::vector<uint16_t> markIndex_;
    std::vector<uint64_t> markBits_;
    Registers markRegisters_;
    // The cells where the machine may differ from the base, unless unknown_:
    // those of dirty_ and of the stretches written_.
    std::vector<uint16_t> dirty_;
    bool dirtyDistinct_ = true; // no cell in dirty_ twice
    bool unknown_ = false;
    std::array<CellRange, 4> written_{};
    size_t writtenCount_ = 0;
    static constexpr size_t AnyEntry = SIZE_MAX;
    size_t onlyEntry_ = AnyEntry; // TouchedEntry's, until the next scan
    // The last scan: the cells that differ from the base (in order), its cells' part,
    // output hash and input position.
    std::vector<uint16_t> changed_;
    std::array<uint64_t, ProcessMax + 1> entryParts_{}; // its entries' parts of the fingerprint
    // The pool of process entries, with an open-addressing table of their numbers plus one.
    std::vector<ProcessEntry> pool_;
    // Each pool entry's part of the fingerprint at the place it was last taken for.
    static constexpr uint8_t NoPlace = 0xff;
    std::vector<std::pair<uint64_t, uint8_t>> poolParts_;
    std::vector<uint32_t> poolSlots_;
    // The pool of parts: their bytes one after the other, where each begins
    // (part n from partAt_[n - 1] to partAt_[n]), and a table of their numbers.
    std::vector<uint8_t> partBytes_, partScratch_;
    std::vector<uint64_t> partAt_;
    std::vector<uint32_t> partSlots_;
    // Where the pools are read: the vectors above, or the shared pools.
    SharedPools *shared_ = nullptr;
    const ProcessEntry *entries_ = nullptr;
    const uint8_t *partData_ = nullptr;
    const uint64_t *partEnds_ = nullptr;
    void PointAtPools();
    uint64_t cells_ = 0, output_ = 0;
    // SharedPart of the reference and of the base (when known).
    uint64_t refShared_ = 0, baseShared_ = 0;
    bool baseSharedKnown_ = true;
    size_t input_ = 0;
    // The data files in memory: whether they are, their texts, and their
    // state at the last scan.
    bool dataFiles_ = false;
    TextStore texts_;
    DataFiles files_;
};
