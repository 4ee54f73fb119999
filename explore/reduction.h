// The search's reduction: which instructions need no interleaving.
//
// An instruction that reads and writes only cells of its process's own stack
// area (and its registers) commutes with every instruction of the other
// processes, as long as no other process touches that area. A switch to
// another process just before it gives the same states as a switch after
// it, so the search lets a process run on through such instructions and
// offers a switch only after an instruction that is not of that kind (a
// cell outside the area, WAIT, SIGNAL, input, output, RANDOM, process start
// and end) or after the second instruction of a turn (the earliest switch
// the scheduler can make). This keeps every deadlock, run-time error,
// output and endless cycle: moving a switch back over such instructions
// and running them at the start of the process's next turn changes no
// other process's view, and every turn keeps its two instructions at least.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "interp/machine.h"
#include "program/instructions.h"

struct AreaCheck {
    bool OwnOnly = false; // the instruction touches only its own area
    bool Foreign = false; // it touches another process's area (1..9)
    bool operator==(const AreaCheck &) const = default;
};

// Process p's next instruction (p in 1..9, its registers in the table).
AreaCheck CheckNextInstruction(const MachineState &m, int p);

// The cells an instruction may write: those from its process's top less 3
// up to `Above` cells over the top (the stack top and the frames it
// pushes) and a few blocks elsewhere, each `Cells` cells from `First`.
// Unknown for an instruction that may write more (process creation and
// files) or whose operands do not name valid cells.
struct WriteSet {
    struct Block {
        int First = 0, Cells = 0;
        bool operator==(const Block &) const = default;
    };
    bool Known = false;
    int Above = 1;
    int Count = 0; // blocks in use
    std::array<Block, 2> Blocks{};

    void Add(int first, int cells) { Blocks[static_cast<size_t>(Count++)] = {first, cells}; }
    // The blocks past Count are as made: two sets agree when written alike.
    bool operator==(const WriteSet &) const = default;
};

// What process p's next instruction may write (p in 0..9).
WriteSet NextWrites(const MachineState &m, int p);

// How many instructions from process p's next one (at most `most`) are of
// its own area: loads of constants, of addresses and of variables its
// display places in its area, operations on the stack top alone, and stores
// to its area through an address the stretch knows (pushed by it as a
// constant or an address, or in the machine's cells below the top it
// starts from); a jump is followed, and a loop's step whose values are
// known; any other conditional jump ends the stretch. 0
// when the next one is not of that kind. The cells they may write lie from
// `first` to `last`.
//
// With `end`, what is known of the instruction the stretch stops at, when it
// is a load from another area or a store there through a known address: as
// CheckNextInstruction and NextWrites would find it after the stretch; so
// that the stretch and that instruction can run as one. So also for a WAIT
// or a SIGNAL through a known address (which writes its semaphore), and for
// the return that ends the process, but the last one's (which writes no
// cell); `MayChoose` for the SIGNAL and the return, as MayChoose says of
// them: a SIGNAL with a waiter asks whom to wake, and is not run as one
// with its stretch then (the return asks for nothing: the main program
// runs on only after the last one). Whether known or not, the index of
// the instruction where the stretch stops (-1 after a conditional jump)
// and the top it meets there.
struct StretchEnd {
    bool Known = false, MayChoose = false;
    AreaCheck Check;
    WriteSet Writes;
    int Pc = 0, Top = 0;
    bool operator==(const StretchEnd &) const = default;
};
// With `reads`, the machine's cells whose values decided the stretch (an
// address it stores, waits or signals through, a loop's variable and
// limit, the return address of the frame it leaves), as they were:
// where the registers and those cells are the same, so is the stretch.
struct StretchReads {
    std::array<std::pair<int, uint64_t>, 4> Cells{}; // index and bits
    size_t Count = 0;
    bool Overflow = false; // more than Cells holds
    void Use(int cell, uint64_t bits);
};
int OwnStretch(const MachineState &m, int p, int most, int &first, int &last,
               StretchEnd *end = nullptr, StretchReads *reads = nullptr);

// OwnStretch's answers kept, each with the registers and the cells that
// decided it: a process meets the same stretches again and again, in
// states that differ elsewhere (the other processes, its own data).
class StretchMemo {
  public:
    // OwnStretch(m, p, most, first, last, &end), kept or made.
    int Find(const MachineState &m, int p, int most, int &first, int &last, StretchEnd &end);
    uint64_t Kept() const { return kept_; } // answers that were kept

  private:
    // The process, `most`, whether it is the last process and the
    // registers the stretch reads (pc, top, limit, display, base), packed.
    using Key = std::array<uint64_t, 3>;
    struct Plan {
        Key For{};
        StretchReads Reads;
        int Stretch = 0, First = 0, Last = 0;
        StretchEnd End;
    };
    static constexpr size_t BucketPlans = 8;
    std::array<std::vector<Plan>, 256> buckets_;
    size_t next_ = 0;
    uint64_t kept_ = 0;
};

// Whether the program's code holds an instruction with opcode op (and, unless
// y < 0, operand y).
bool ProgramHas(Opcode op, int y = -1);
