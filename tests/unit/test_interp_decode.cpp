// The decoder and the fast run loop: operands resolved before the run, fused
// sequences, and their failure paths. The run loop's reference mode (no fused
// operations, every step a full step of the main loop) is the oracle: every
// program must leave the same output and the same machine (status, step
// counts, registers, every cell) in both modes.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "driver/halvic.h"
#include "interp/compare.h"
#include "interp/decode.h"
#include "platform/process.h"
#include "tests/unit/asm.h"
#include "tests/unit/temp_folder.h"

namespace {

using testasm::Assembler;
using testasm::Global;
using D = DecodedOp;

constexpr RunTuning Fast{true, true};
constexpr RunTuning Reference{false, false};

// Everything a run leaves that a user or a later instruction can see.
struct Outcome {
    std::string output;
    MachineState machine;
};

void ExpectSame(const Outcome &fast, const Outcome &reference, const std::string &what) {
    EXPECT_EQ(fast.output, reference.output) << what;
    EXPECT_TRUE(fast.machine == reference.machine)
        << what << "\n"
        << DescribeDifferences(fast.machine, reference.machine, "fast", "reference");
}

// Runs the tables as they are in both modes (tables restored in between).
Outcome RunTables(RunTuning tuning, uint64_t seed) {
    ProgramTables saved = Tables;
    SetRunTuning(tuning);
    Outcome o{testasm::RunCaptured(seed), Machine};
    SetRunTuning(Fast);
    Tables = saved;
    return o;
}

Outcome CheckBothModes(const std::string &what, uint64_t seed = 1) {
    Outcome reference = RunTables(Reference, seed);
    Outcome fast = RunTables(Fast, seed);
    ExpectSame(fast, reference, what);
    return fast;
}

// ---- The decoder -----------------------------------------------------------------

DecodedProgram Decoded;

D CodeOp(int k) {
    return OpOf(Decoded.Code[static_cast<size_t>(k)]);
}
D PlainOp(int k) {
    return OpOf(Decoded.Plain[static_cast<size_t>(k)]);
}

// A fused operation expected at a code index, with the number of parts it
// covers; the plain entries from there must be the parts of its row.
struct FusedAt {
    int at;
    D op;
    int length;
};

void ExpectFused(const std::vector<FusedAt> &expected) {
    for (const FusedAt &e : expected) {
        EXPECT_EQ(CodeOp(e.at), e.op) << e.at << " " << DecodedName(CodeOp(e.at));
        EXPECT_EQ(FusedLength(e.op), e.length) << e.at;
        if (const FusedRow *row = FindFused(e.op)) {
            for (int k = 0; k < row->Length; ++k)
                EXPECT_EQ(PlainOp(e.at + k), row->Parts[static_cast<size_t>(k)])
                    << e.at << " part " << k;
        }
    }
}

TEST(Decoder, ResolvesOperandsFixedInTheCode) {
    Assembler a(3);
    int arr = a.Array(2, 9, 3);
    int real = a.Real(2.5);
    int R = a.Routine("R", 1, 0, 4);
    a.Emit(Opcode::LoadAddress, 1, Global(1)); // 0
    a.Emit(Opcode::LoadValue, 1, Global(2));   // 1
    a.Emit(Opcode::LoadValue, 1, 2201);        // 2: beyond the stack, checked at run time
    a.Emit(Opcode::LoadValue, 2, 5);           // 3
    a.Emit(Opcode::LoadIndirect, 0, 5);        // 4
    a.EmitY(Opcode::LoadConstant, -7);         // 5
    a.EmitY(Opcode::Jump, 3);                  // 6
    a.EmitY(Opcode::Jump, CodeMax + 1);        // 7
    a.EmitY(Opcode::IndexScaled, arr);         // 8
    a.EmitY(Opcode::IndexUnit, 0);             // 9
    a.EmitY(Opcode::LoadReal, real);           // 10
    a.EmitY(Opcode::LoadReal, 0);              // 11
    a.Mark(R);                                 // 12
    a.EmitY(Opcode::MarkStack, IdentMax + 1);  // 13
    a.EmitY(Opcode::CaseLabel, 4);             // 14
    a.EmitRaw(70, 0, 0);                       // 15
    a.EmitY(Opcode::Halt, 0);                  // 16
    DecodeProgram(Decoded, false);

    const struct {
        int at;
        D op;
        int A;
    } expected[] = {
        {0, D::PushInt, Global(1)},
        {1, D::LoadGlobal, Global(2)},
        {2, D::LoadValueAt, 2201},
        {3, D::LoadValueAt, 5},
        {4, D::LoadIndirect, 0}, // level 0: kept plain, stops at run time
        {5, D::PushInt, 0xFFF9}, // the bits of -7
        {6, D::JumpTo, 3},
        {7, D::Jump, CodeMax + 1},
        {8, D::IndexIn, 3}, // scaled by Elsz
        {9, D::IndexUnit, 0},
        {10, D::PushReal, real},
        {11, D::LoadReal, 0},
        {12, D::MarkFrame, FrameHeaderSize + 4},
        {13, D::MarkStack, 0},
        {14, D::CaseLabel, 0},
        {15, D::Nop, 0},
        {16, D::Halt, 0},
    };
    for (const auto &e : expected) {
        EXPECT_EQ(PlainOp(e.at), e.op) << e.at;
        EXPECT_EQ(CodeOp(e.at), e.op) << e.at; // no fusion asked for
        if (e.A != 0) {
            EXPECT_EQ(Decoded.Plain[static_cast<size_t>(e.at)].A, e.A) << e.at;
        }
    }
    EXPECT_EQ(Decoded.Plain[8].B, 2);
    EXPECT_EQ(Decoded.Plain[8].C, 9);
    EXPECT_EQ(Decoded.Plain[12].B, R);
    // Unused code entries are zero instructions (LoadAddress 0,0), and the
    // entry after the last code index stops the run.
    EXPECT_EQ(PlainOp(17), D::LoadAddress);
    EXPECT_EQ(PlainOp(DecodedEnd), D::OffTheCode);
}

TEST(Decoder, LevelOneStaysRelativeWhenTheDisplayCanChangeIt) {
    // An UpdateDisplay from level 0 rewrites display[1], so level 1 addresses
    // are no longer absolute anywhere in the code.
    Assembler a(2);
    a.Emit(Opcode::LoadAddress, 1, Global(0));
    a.Emit(Opcode::LoadValue, 1, Global(0));
    a.Emit(Opcode::UpdateDisplay, 0, 1);
    DecodeProgram(Decoded);
    EXPECT_EQ(PlainOp(0), D::LoadAddressAt);
    EXPECT_EQ(PlainOp(1), D::LoadValueAt);
}

TEST(Decoder, FusesCommonSequencesAndKeepsTheirParts) {
    Assembler a(4);
    int arr = a.Array(1, 10);
    // 0..4: g0 := g1 + 1
    a.PushAddr(Global(0));
    a.PushGlobal(Global(1));
    a.PushInt(1);
    a.EmitY(Opcode::IntAdd, 0);
    a.EmitY(Opcode::Store, 0);
    // 5..8: WHILE g2 <= 300 DO (the jump to 12)
    a.PushGlobal(Global(2));
    a.PushInt(300);
    a.EmitY(Opcode::IntLessEqual, 0);
    a.EmitY(Opcode::JumpIfFalse, 12);
    // 9..12: push the element arr[g3]
    a.PushAddr(Global(3));
    a.PushGlobal(Global(3));
    a.EmitY(Opcode::IndexUnit, arr);
    a.EmitY(Opcode::Dereference, 0);
    a.Halt();
    DecodeProgram(Decoded);
    const std::vector<FusedAt> expected = {
        {0, D::AssignAddConst, 5}, {1, D::LoadGlobal, 1},    {2, D::ConstIntAdd, 2},
        {3, D::IntAdd, 1},         {4, D::Store, 1},         {5, D::GlobalConstIntLessEqualJump, 4},
        {6, D::PushInt, 1}, // no row for a constant, <= and the branch
        {7, D::IntLessEqual, 1},   {8, D::JumpIfFalseTo, 1}, {9, D::PushIndexGlobalLoad, 4},
        {10, D::IndexGlobal, 2},   {11, D::IndexIn, 1},      {12, D::Dereference, 1},
    };
    ExpectFused(expected);
    for (const auto &e : expected) {
        // A fused entry keeps the operands of its first part.
        EXPECT_EQ(Decoded.Code[static_cast<size_t>(e.at)].A,
                  Decoded.Plain[static_cast<size_t>(e.at)].A)
            << e.at;
    }
    DecodeProgram(Decoded, false);
    for (const auto &e : expected)
        EXPECT_EQ(CodeOp(e.at), PlainOp(e.at)) << e.at;
}

TEST(Decoder, RoutineFactsForCalls) {
    // Call finds a routine's entry and level in the facts when both are
    // usable: a level of 1..6 (Call writes display[level + 1]) and an entry
    // in the code.
    Assembler a(0);
    int p = a.Routine("P", 2), top = a.Routine("TOP", LevelMax), zero = a.Routine("ZERO", 0),
        away = a.Routine("AWAY", 1);
    a.CallNoArgs(p); // 0, 1
    a.Halt();        // 2
    a.Body(p);       // 3
    a.Body(top);
    a.Body(zero);
    a.EmitY(Opcode::ExitProcedure, 0);
    Tables.IdentTable[away].Adr = CodeMax + 1;
    DecodeProgram(Decoded);
    EXPECT_EQ(Decoded.Routines[p].Level, 2);
    EXPECT_EQ(Decoded.Routines[p].Entry, 3);
    for (int id : {top, zero, away})
        EXPECT_EQ(Decoded.Routines[id].Level, 0) << id;
    // The Call carries its return address; only the fused code uses the facts.
    EXPECT_EQ(PlainOp(1), D::Call);
    EXPECT_EQ(Decoded.Plain[1].C, 2);
    EXPECT_EQ(CodeOp(1), D::CallKnown);
    DecodeProgram(Decoded, false);
    EXPECT_EQ(CodeOp(1), D::Call);
}

TEST(Decoder, FusesPushesAndLocals) {
    Assembler a(3);
    a.PushInt(3);                          // 0
    a.PushGlobal(Global(1));               // 1
    a.PushAddr(Global(0));                 // 2: g0 := g1 as a real
    a.PushGlobal(Global(1));               // 3
    a.EmitY(Opcode::IntToReal, 0);         // 4
    a.EmitY(Opcode::Store, 0);             // 5
    a.PushAddr(Global(0));                 // 6: IntToReal 1 converts the
    a.PushGlobal(Global(1));               // 7  address below
    a.EmitY(Opcode::IntToReal, 1);         // 8
    a.EmitY(Opcode::Store, 0);             // 9
    a.Emit(Opcode::LoadValue, 2, 5);       // 10: a local less a constant
    a.PushInt(1);                          // 11
    a.EmitY(Opcode::IntSubtract, 0);       // 12
    for (int k = 0; k < 2; ++k) {          // 13..15, 16..19: a local
        a.Emit(Opcode::LoadAddress, 2, 6); // assigned a local, then
        a.Emit(Opcode::LoadValue, 3, 5);   // the same and a jump
        a.EmitY(Opcode::Store, 0);
    }
    a.EmitY(Opcode::Jump, 0);
    DecodeProgram(Decoded);
    EXPECT_EQ(CodeOp(13), D::AssignLocal);
    EXPECT_EQ(FusedLength(D::AssignLocal), 3);
    EXPECT_EQ(CodeOp(16), D::AssignLocalJump);
    EXPECT_EQ(FusedLength(D::AssignLocalJump), 4);
    EXPECT_EQ(CodeOp(10), D::LocalConstIntSubtract);
    EXPECT_EQ(FusedLength(D::LocalConstIntSubtract), 3);
    EXPECT_EQ(CodeOp(0), D::PushIntGlobal);
    EXPECT_EQ(FusedLength(D::PushIntGlobal), 2);
    // The real of an integer has no row of its own: the two pushes fuse.
    EXPECT_EQ(CodeOp(2), D::PushIntGlobal);
    EXPECT_EQ(CodeOp(6), D::PushIntGlobal);
}

TEST(Decoder, FusesCallsWithOneArgumentOrNone) {
    // MarkStack, the argument, Call: fused when the Call's y counts the
    // header and the one argument cell (or none) and the routine's facts are
    // usable with a frame of at least the header.
    Assembler a(1);
    int p0 = a.Routine("P0", 1), p1 = a.Routine("P1", 1, 1), top = a.Routine("TOP", LevelMax, 1);
    a.CallNoArgs(p0);                // 0, 1
    a.Mark(p1);                      // 2
    a.PushInt(4);                    // 3
    a.CallR(p1);                     // 4
    a.Mark(p1);                      // 5
    a.PushGlobal(Global(0));         // 6
    a.CallR(p1);                     // 7
    a.Mark(p1);                      // 8
    a.Emit(Opcode::LoadValue, 2, 5); // 9
    a.CallR(p1);                     // 10
    a.Mark(p1);                      // 11
    a.Emit(Opcode::LoadValue, 2, 5); // 12
    a.PushInt(1);                    // 13
    a.EmitY(Opcode::IntAdd, 0);      // 14
    a.CallR(p1);                     // 15
    a.Mark(p1);                      // 16: y not the one argument cell
    a.PushInt(4);                    // 17
    a.EmitY(Opcode::Call, 4);        // 18
    a.Mark(top);                     // 19: no display entry above level 7
    a.PushInt(4);                    // 20
    a.CallR(top);                    // 21
    a.Mark(p1);                      // 22: two argument cells
    a.PushInt(4);                    // 23
    a.PushInt(5);                    // 24
    a.EmitY(Opcode::Call, 6);        // 25
    a.Halt();
    a.Body(p0);
    a.Body(p1);
    a.Body(top);
    a.EmitY(Opcode::ExitProcedure, 0);
    DecodeProgram(Decoded);
    ExpectFused({
        {0, D::MarkCall, 2},
        {2, D::MarkFrame, 1}, // a constant argument alone has no row
        {5, D::MarkCallGlobal, 3},
        {8, D::MarkFrame, 1}, // nor a local one
        {11, D::MarkCallLocalConstIntAdd, 5},
        {16, D::MarkFrame, 1},
        {19, D::MarkFrame, 1},
        {22, D::MarkFrame, 1},
    });
}

// ---- Fused sequences that cannot run whole -----------------------------------------

struct Case {
    const char *what;
    std::function<void(Assembler &)> build;
    RunStatus status;
    int pc;      // after the failing instruction (derived from the code built)
    int globals; // the main program's variables: its top starts at 4 + globals
};

// A main program whose top starts at 400 - room, so that the pushes after the
// room is used up overflow the main program's area (limit 400).
constexpr int Globals(int room) {
    return MainStorageMax - room - (FrameHeaderSize - 1);
}

TEST(FusedSequences, StopWhereTheirPartsStop) {
    const Case cases[] = {
        // PushInt a; LoadGlobal b; PushInt c; IntAdd; Store with room for
        // two pushes: the third (index 2) overflows.
        {"assignment, third push overflows",
         [](Assembler &a) {
             a.PushAddr(Global(0));
             a.PushGlobal(Global(1));
             a.PushInt(1);
             a.EmitY(Opcode::IntAdd, 0);
             a.EmitY(Opcode::Store, 0);
         },
         RunStatus::StorageOverflow, 3, Globals(2)},
        // PushInt a; LoadGlobal i; IndexIn; Dereference, i = 0 below Low 1:
        // the IndexIn at index 2 fails.
        {"element, index below the bounds",
         [](Assembler &a) {
             int arr = a.Array(1, 3);
             a.PushAddr(Global(5));
             a.PushGlobal(Global(0));
             a.EmitY(Opcode::IndexUnit, arr);
             a.EmitY(Opcode::Dereference, 0);
         },
         RunStatus::InvalidIndex, 3, Globals(2)},
        // The element's address 2200 + 30 lies beyond the stack: the
        // Dereference at index 2 fails.
        {"element beyond the stack",
         [](Assembler &a) {
             int arr = a.Array(0, 100);
             a.PushInt(2200);
             a.Emit(Opcode::LoadValue, 1, Global(1)); // 30, set below
             a.EmitY(Opcode::IndexUnit, arr);
             a.EmitY(Opcode::Dereference, 0);
         },
         RunStatus::BadAddress, 4, Globals(2)},
        // PushInt c; Store into address 0, which is no data address.
        {"store of a constant to address 0",
         [](Assembler &a) {
             a.PushInt(0);
             a.PushInt(7);
             a.EmitY(Opcode::Store, 0);
         },
         RunStatus::BadAddress, 3, Globals(2)},
        // A local operand whose address lies beyond the stack: display[3]
        // is 0, so LoadValue 3,2500 fails at index 1.
        {"local operand beyond the stack",
         [](Assembler &a) {
             a.PushInt(1);
             a.Emit(Opcode::LoadValue, 3, 2500);
             a.EmitY(Opcode::IntAdd, 0);
         },
         RunStatus::BadAddress, 2, Globals(2)},
        // After a push that leaves room for one more, PushInt c; LoadGlobal v
        // at index 1: the LoadGlobal at index 2 overflows.
        {"two pushes, the second overflows",
         [](Assembler &a) {
             a.PushInt(0);
             a.PushInt(3);
             a.PushGlobal(Global(1));
         },
         RunStatus::StorageOverflow, 3, Globals(2)},
        // The same room before g0 := g1 as a real: the LoadGlobal at index
        // 2 overflows.
        {"real of an integer, the second push overflows",
         [](Assembler &a) {
             a.PushInt(0);
             a.PushAddr(Global(0));
             a.PushGlobal(Global(1));
             a.EmitY(Opcode::IntToReal, 0);
             a.EmitY(Opcode::Store, 0);
         },
         RunStatus::StorageOverflow, 3, Globals(2)},
        // A local, a constant and a subtraction: the local lies beyond the
        // stack (display[3] is 0), so the LoadValue at index 0 fails ...
        {"local and constant, the local beyond the stack",
         [](Assembler &a) {
             a.Emit(Opcode::LoadValue, 3, 2500);
             a.PushInt(1);
             a.EmitY(Opcode::IntSubtract, 0);
         },
         RunStatus::BadAddress, 1, Globals(2)},
        // ... and after a push that leaves room for one more, the constant
        // at index 2 overflows.
        {"local and constant, the constant overflows",
         [](Assembler &a) {
             a.PushInt(0);
             a.Emit(Opcode::LoadValue, 2, Global(1));
             a.PushInt(1);
             a.EmitY(Opcode::IntSubtract, 0);
         },
         RunStatus::StorageOverflow, 3, Globals(2)},
        // A local assigned a local (display[2] and display[3] are 0): a
        // source beyond the stack stops the LoadValue at index 1 ...
        {"local assignment, the source beyond the stack",
         [](Assembler &a) {
             a.Emit(Opcode::LoadAddress, 2, Global(0));
             a.Emit(Opcode::LoadValue, 3, 2500);
             a.EmitY(Opcode::Store, 0);
         },
         RunStatus::BadAddress, 2, Globals(2)},
        // ... a destination beyond the stack the Store at index 2 ...
        {"local assignment, the destination beyond the stack",
         [](Assembler &a) {
             a.Emit(Opcode::LoadAddress, 2, 2500);
             a.Emit(Opcode::LoadValue, 3, Global(1));
             a.EmitY(Opcode::Store, 0);
         },
         RunStatus::BadAddress, 3, Globals(2)},
        // ... and with room for one push, the LoadValue at index 1 overflows.
        {"local assignment, the second push overflows",
         [](Assembler &a) {
             a.PushInt(0);
             a.Emit(Opcode::LoadAddress, 2, Global(0));
             a.Emit(Opcode::LoadValue, 3, Global(1));
             a.EmitY(Opcode::Store, 0);
             a.EmitY(Opcode::Jump, 5);
         },
         RunStatus::StorageOverflow, 3, Globals(2)},
        // From top 4, a comparison and its branch leave it at 2, which is
        // fine; the next comparison leaves 1, so the fetch of the branch at
        // index 3 stops.
        {"comparison and branch below the stack",
         [](Assembler &a) {
             a.EmitY(Opcode::IntEqual, 0);
             a.EmitY(Opcode::JumpIfFalse, 2);
             a.EmitY(Opcode::IntEqual, 0);
             a.EmitY(Opcode::JumpIfFalse, 4);
         },
         RunStatus::StackUnderflow, 3, 0},
    };
    for (const Case &c : cases) {
        Assembler a(c.globals);
        c.build(a);
        a.Halt();
        // Global 1 holds 30 (the index of the "beyond the stack" case); the
        // other cells are 0.
        int set = a.Here();
        a.Assign(Global(1), 30);
        a.EmitY(Opcode::Jump, 0);
        a.MainStartsAt(set);
        Outcome o = CheckBothModes(c.what);
        EXPECT_EQ(o.machine.Status, c.status) << c.what;
        EXPECT_EQ(o.machine.ProcessTable[0].pc, c.pc) << c.what;
    }
}

// The expected result of integer operation op on l and r, by the rules:
// 16-bit wrapping arithmetic, DIV and MOD truncating toward zero, comparisons
// giving 1 or 0.
int Expected(Opcode op, int l, int r) {
    switch (op) {
        case Opcode::IntAdd: return Wrap16(l + r);
        case Opcode::IntSubtract: return Wrap16(l - r);
        case Opcode::IntMultiply: return Wrap16(l * r);
        case Opcode::IntDivide: return Wrap16(l / r);
        case Opcode::IntModulo: return Wrap16(l % r);
        case Opcode::IntEqual: return l == r;
        case Opcode::IntNotEqual: return l != r;
        case Opcode::IntLess: return l < r;
        case Opcode::IntLessEqual: return l <= r;
        case Opcode::IntGreater: return l > r;
        default: return l >= r;
    }
}

TEST(FusedSequences, EveryOperandFamilyComputesAsItsParts) {
    // g0 op operand, with g0 read as a global or through level 2 (display[2]
    // is 0 in the main program, so LoadValue 2,a reads cell a), and the
    // operand a constant, the global g1, g1 through level 2, or computed (0 +
    // g1); for the comparisons also the branch on it (1 on the top for TRUE,
    // 0 for FALSE). The run halts right after, so the cells above the top are
    // still those the parts left.
    const Opcode ops[] = {Opcode::IntAdd,      Opcode::IntSubtract,    Opcode::IntMultiply,
                          Opcode::IntDivide,   Opcode::IntModulo,      Opcode::IntEqual,
                          Opcode::IntNotEqual, Opcode::IntLess,        Opcode::IntLessEqual,
                          Opcode::IntGreater,  Opcode::IntGreaterEqual};
    const int values[][2] = {{3, 3}, {-5, 7}, {7, -5}, {-32768, 1}, {300, 300}, {9, 0}};
    for (Opcode op : ops) {
        bool compare = op >= Opcode::IntEqual && op <= Opcode::IntGreaterEqual;
        bool divide = op == Opcode::IntDivide || op == Opcode::IntModulo;
        for (const auto &v : values) {
            for (int first = 0; first < 2; ++first) {
                for (int kind = 0; kind < 4; ++kind) {
                    for (bool branch : {false, true}) {
                        if (branch && !compare) continue;
                        Assembler a(3);
                        a.Assign(Global(0), v[0]);
                        a.Assign(Global(1), v[1]);
                        if (first == 0) a.PushGlobal(Global(0));
                        if (first == 1) a.Emit(Opcode::LoadValue, 2, Global(0));
                        if (kind == 0) a.PushInt(v[1]);
                        if (kind == 1) a.PushGlobal(Global(1));
                        if (kind == 2) a.Emit(Opcode::LoadValue, 2, Global(1));
                        if (kind == 3) {
                            a.PushInt(0);
                            a.PushGlobal(Global(1));
                            a.EmitY(Opcode::IntAdd, 0);
                        }
                        a.EmitY(op, 0);
                        if (branch) {
                            int jump = a.EmitY(Opcode::JumpIfFalse, 0);
                            a.PushInt(1);
                            a.Halt();
                            a.PatchY(jump, a.Here());
                            a.PushInt(0);
                        }
                        a.Halt();
                        std::string what = std::string(OpcodeName(op)) + " first " +
                                           std::to_string(first) + " kind " + std::to_string(kind) +
                                           (branch ? " branch " : " ") + std::to_string(v[0]) +
                                           "," + std::to_string(v[1]);
                        Outcome o = CheckBothModes(what);
                        const ProcessEntry &p = o.machine.ProcessTable[0];
                        if (divide && v[1] == 0) {
                            // The operands stay, the top on the left one.
                            EXPECT_EQ(o.machine.Status, RunStatus::DivideByZero) << what;
                            EXPECT_EQ(p.top, 8) << what;
                            continue;
                        }
                        ASSERT_EQ(o.machine.Status, RunStatus::Finished) << what;
                        // The main program's variables end at 7; the result
                        // is the one cell above them.
                        EXPECT_EQ(p.top, 8) << what;
                        EXPECT_EQ(o.machine.DataStack[8].Int(), Expected(op, v[0], v[1])) << what;
                    }
                }
            }
        }
    }
}

TEST(FusedSequences, RealOperandsStopWhereTheirPartsStop) {
    // g1 := 1E30 * g0 with g0 = 1E30, 2.5, 0: the product 1E60 is beyond
    // the range of reals; 1E30 / g0 with g0 = 0 divides by zero.
    const struct {
        double g0;
        Opcode op;
        RunStatus status;
        double result;
    } cases[] = {
        {1e30, Opcode::RealMultiply, RunStatus::RealOverflow, 0},
        {2.5, Opcode::RealMultiply, RunStatus::Finished, 1e30 * 2.5},
        {0, Opcode::RealDivide, RunStatus::DivideByZero, 0},
        {2.5, Opcode::RealDivide, RunStatus::Finished, 1e30 / 2.5},
        {2.5, Opcode::RealAdd, RunStatus::Finished, 1e30 + 2.5},
        {2.5, Opcode::RealSubtract, RunStatus::Finished, 1e30 - 2.5},
    };
    for (const auto &c : cases) {
        Assembler a(2);
        int g0 = a.Real(c.g0), big = a.Real(1e30);
        a.PushAddr(Global(0));
        a.EmitY(Opcode::LoadReal, g0);
        a.EmitY(Opcode::Store, 0);
        a.PushAddr(Global(1));
        a.EmitY(Opcode::LoadReal, big);
        a.PushGlobal(Global(0));
        int at = a.EmitY(c.op, 0);
        a.EmitY(Opcode::Store, 0);
        a.Halt();
        std::string what = std::to_string(static_cast<int>(c.op)) + " " + std::to_string(c.g0);
        Outcome o = CheckBothModes(what);
        EXPECT_EQ(o.machine.Status, c.status) << what;
        if (c.status == RunStatus::Finished) {
            EXPECT_EQ(o.machine.DataStack[Global(1)].Real(), c.result) << what;
        } else {
            EXPECT_EQ(o.machine.ProcessTable[0].pc, at + 1) << what;
        }
    }
}

TEST(FusedSequences, ArrayAndAssignmentShapes) {
    // m[g0, g1] := 7 and g2 := m[g0, g1] + 5 - g0 for a 3 by 4 matrix m at
    // global 10 with bounds 1..3 and 1..4, g0 = 2, g1 = 3: the element is
    // at 10 + (2 - 1) * 4 + (3 - 1) = 16; g2 = 7 + 5 - 2 = 10.
    Assembler a(30);
    int rows = a.Array(1, 3, 4), cols = a.Array(1, 4);
    a.Assign(Global(0), 2);
    a.Assign(Global(1), 3);
    a.PushAddr(Global(10));
    a.PushGlobal(Global(0));
    a.EmitY(Opcode::IndexScaled, rows);
    a.PushGlobal(Global(1));
    a.EmitY(Opcode::IndexUnit, cols);
    a.PushInt(7);
    a.EmitY(Opcode::Store, 0);
    a.PushAddr(Global(2));
    a.PushAddr(Global(10));
    a.PushGlobal(Global(0));
    a.EmitY(Opcode::IndexScaled, rows);
    a.PushGlobal(Global(1));
    a.EmitY(Opcode::IndexUnit, cols);
    a.EmitY(Opcode::Dereference, 0);
    a.PushInt(5);
    a.EmitY(Opcode::IntAdd, 0);
    a.PushGlobal(Global(0));
    a.EmitY(Opcode::IntSubtract, 0);
    a.EmitY(Opcode::Store, 0);
    // g4 := 9, g3 := g3 - g0, g3 := g3 + g1 (from 0: -2 + 3 = 1); the halt
    // right after leaves the cells above the top as the last parts left them.
    a.Assign(Global(4), 9);
    for (Opcode op : {Opcode::IntSubtract, Opcode::IntAdd}) {
        a.PushAddr(Global(3));
        a.PushGlobal(Global(3));
        a.PushGlobal(Global(op == Opcode::IntAdd ? 1 : 0));
        a.EmitY(op, 0);
        a.EmitY(Opcode::Store, 0);
    }
    a.Halt();
    Outcome o = CheckBothModes("array and assignment shapes");
    ASSERT_EQ(o.machine.Status, RunStatus::Finished);
    EXPECT_EQ(o.machine.DataStack[Global(16)].Int(), 7);
    EXPECT_EQ(o.machine.DataStack[Global(2)].Int(), 10);
    EXPECT_EQ(o.machine.DataStack[Global(3)].Int(), 1);
    EXPECT_EQ(o.machine.DataStack[Global(4)].Int(), 9);
}

TEST(FusedSequences, RealOfAnInteger) {
    // g0 := g1 as a real for g1 = -7, then g2 := g0 * g0 = 49.
    Assembler a(3);
    a.Assign(Global(1), -7);
    a.PushAddr(Global(0));
    a.PushGlobal(Global(1));
    a.EmitY(Opcode::IntToReal, 0);
    a.EmitY(Opcode::Store, 0);
    a.PushAddr(Global(2));
    a.PushGlobal(Global(0));
    a.PushGlobal(Global(0));
    a.EmitY(Opcode::RealMultiply, 0);
    a.EmitY(Opcode::Store, 0);
    a.Halt();
    Outcome o = CheckBothModes("real of an integer");
    ASSERT_EQ(o.machine.Status, RunStatus::Finished);
    EXPECT_EQ(o.machine.DataStack[Global(0)].Real(), -7.0);
    EXPECT_EQ(o.machine.DataStack[Global(2)].Real(), 49.0);
}

TEST(FusedSequences, CallsWithUnusualFramesTakeTheCheckedWay) {
    // The main program has 2 globals, so its top is 6 and MarkStack builds
    // the frame at base 7: s[10] holds the frame size less one and s[11]
    // the routine's index until Call. Between MarkStack and Call the
    // program rewrites one of them (an address fixed in the code); Call
    // must then stop, or go on, as the checked form does.
    constexpr int SizeCell = 10, RoutineCell = 11;
    struct CallCase {
        const char *what;
        int cell, value; // the rewrite; cell 0: none
        RunStatus status;
        int pc;
    };
    // P (level 1, one local) is at index 35 + 1 = 36; TOP is declared at
    // level 7, which leaves no display entry above it. The Call is at index
    // 4 (after the MarkStack and the three instructions of the rewrite).
    const CallCase cases[] = {
        {"a routine index beyond the table", RoutineCell, IdentMax + 1, RunStatus::BadTableIndex,
         5},
        {"a routine at level 7", RoutineCell, 37, RunStatus::BadLevel, 5},
        {"a frame beyond the limit", SizeCell, MainStorageMax, RunStatus::StorageOverflow, 5},
        // newTop = 7 - 8 = -1: the call is made, the next fetch finds the
        // top below the stack (pc the body's first instruction, 6).
        {"a frame that ends below the stack", SizeCell, -8, RunStatus::StackUnderflow, 6},
        // P's entry lies beyond the code: the fetch after the call stops.
        {"an entry beyond the code", 0, 0, RunStatus::BadCodeIndex, CodeMax + 1},
        {"an ordinary call", 0, 0, RunStatus::Finished, 6},
    };
    for (const CallCase &c : cases) {
        Assembler a(2);
        int p = a.Routine("P", 1, 0, 1);
        a.Routine("TOP", LevelMax);
        a.Mark(p); // 0
        if (c.cell != 0) {
            a.Assign(c.cell, c.value); // 1..3
        } else {
            for (int k = 0; k < 3; ++k)
                a.EmitRaw(13, 0, 0); // CaseLabel: does nothing
        }
        a.CallR(p); // 4
        a.Halt();   // 5
        a.Body(p);  // 6
        // P's local (cell 12) starts as 0 at every call; the body leaves 9
        // in it and returns.
        a.Emit(Opcode::LoadAddress, 2, 5);
        a.PushInt(9);
        a.EmitY(Opcode::Store, 0);
        a.EmitY(Opcode::ExitProcedure, 0);
        if (std::string(c.what) == "an entry beyond the code")
            Tables.IdentTable[p].Adr = CodeMax + 1;
        Outcome o = CheckBothModes(c.what);
        EXPECT_EQ(o.machine.Status, c.status) << c.what;
        EXPECT_EQ(o.machine.ProcessTable[0].pc, c.pc) << c.what;
    }
}

TEST(FusedSequences, ReturnsThroughUnusualFramesTakeTheCheckedWay) {
    // P (a procedure or a function) is called from index 0 with its frame at
    // base 7 (the main program has 2 globals): s[8] is the return address 2
    // and s[10] the link 0. P's body rewrites one of them before it returns.
    constexpr int ReturnCell = 8, LinkCell = 10;
    struct ReturnCase {
        const char *what;
        int cell, value;
        RunStatus status;
        int pc;
    };
    const ReturnCase cases[] = {
        // The return goes to the address; the fetch there stops.
        {"a return address beyond the code", ReturnCell, CodeMax + 1, RunStatus::BadCodeIndex,
         CodeMax + 1},
        {"a negative return address", ReturnCell, -3, RunStatus::BadCodeIndex, -3},
        // The link is no frame base: the return stops with pc the address.
        {"a link beyond the stack", LinkCell, StackSize, RunStatus::BadAddress, 2},
        {"an ordinary return", 0, 0, RunStatus::Finished, 3},
    };
    for (ObjKind kind : {ObjProcedure, ObjFunction}) {
        for (const ReturnCase &c : cases) {
            Assembler a(2);
            int p = a.Routine("P", 1, 0, 0, kind);
            a.CallNoArgs(p); // 0, 1
            a.Halt();        // 2
            a.Body(p);
            if (c.cell != 0) a.Assign(c.cell, c.value);
            a.EmitY(kind == ObjFunction ? Opcode::ExitFunction : Opcode::ExitProcedure, 0);
            std::string what = std::string(c.what) + (kind == ObjFunction ? " (function)" : "");
            Outcome o = CheckBothModes(what);
            EXPECT_EQ(o.machine.Status, c.status) << what;
            EXPECT_EQ(o.machine.ProcessTable[0].pc, c.pc) << what;
        }
    }
}

TEST(FusedSequences, CallsWithAnArgumentStopWhereTheirPartsStop) {
    // P(argument), P at level 1 with one parameter, which it stores in g0
    // (cell 5). With 2 globals P's frame has base 7: MarkStack writes s[10]
    // and s[11] (the frame size less one, and P's index 36) before the
    // argument is pushed into s[12]. With more globals the main program's
    // top (4 + globals) comes near its limit 400: P's frame (6 cells) fits
    // from a top of 394 down; a local and a constant need 7 cells.
    struct ArgCase {
        const char *what;
        std::function<void(Assembler &)> argument;
        int globals, vsze; // P's frame size, 6 unless the table is changed
        RunStatus status;
        int pc, g0;
    };
    auto local = [](int a) { return [a](Assembler &as) { as.Emit(Opcode::LoadValue, 2, a); }; };
    auto localPlusOne = [](int a) {
        return [a](Assembler &as) {
            as.Emit(Opcode::LoadValue, 2, a);
            as.PushInt(1);
            as.EmitY(Opcode::IntAdd, 0);
        };
    };
    const ArgCase cases[] = {
        // The argument reads the cell that MarkStack has just written
        // (display[2] is 0 before the call).
        {"a global argument read from the header", [](Assembler &a) { a.PushGlobal(11); }, 2, 6,
         RunStatus::Finished, 4, 36},
        {"a local and a constant read from the header", localPlusOne(11), 2, 6, RunStatus::Finished,
         6, 37},
        {"a local beyond the stack", local(2500), 2, 6, RunStatus::BadAddress, 2, 0},
        {"a local and a constant beyond the stack", localPlusOne(2500), 2, 6, RunStatus::BadAddress,
         2, 0},
        {"a frame that does not fit", [](Assembler &a) { a.PushInt(7); }, 391, 6,
         RunStatus::StorageOverflow, 1, 0},
        // A frame size of 5 in the tables: MarkStack fits, the argument not.
        {"an argument beyond a short frame", [](Assembler &a) { a.PushInt(7); }, 391, 5,
         RunStatus::StorageOverflow, 2, 0},
        {"a constant after a local that overflows", localPlusOne(Global(1)), 390, 6,
         RunStatus::StorageOverflow, 3, 0},
        // From a top of 391 the body's two pushes fit too.
        {"a local and a constant that fit", localPlusOne(Global(1)), 387, 6, RunStatus::Finished, 6,
         1},
    };
    for (const ArgCase &c : cases) {
        Assembler a(c.globals);
        int p = a.Routine("P", 1, 1);
        Tables.BlockTable[Tables.IdentTable[p].Ref].Vsze = static_cast<int16_t>(c.vsze);
        a.Mark(p);
        c.argument(a);
        a.CallR(p);
        a.Halt();
        a.Body(p);
        a.PushAddr(Global(0));
        a.Emit(Opcode::LoadValue, 2, 5);
        a.EmitY(Opcode::Store, 0);
        a.EmitY(Opcode::ExitProcedure, 0);
        Outcome o = CheckBothModes(c.what);
        EXPECT_EQ(o.machine.Status, c.status) << c.what;
        EXPECT_EQ(o.machine.ProcessTable[0].pc, c.pc) << c.what;
        EXPECT_EQ(o.machine.DataStack[Global(0)].Int(), c.g0) << c.what;
    }
}

TEST(FusedSequences, CallsZeroTheLocals) {
    // P has a parameter and two locals; it adds the parameter to both
    // locals and stores their sum in g0. Called twice, with 4 and then 5,
    // it must find its locals 0 again: g0 = 2 * 5 = 10, not 18.
    Assembler a(1);
    int p = a.Routine("P", 1, 1, 2);
    for (int arg : {4, 5}) {
        a.Mark(p);
        a.PushInt(arg);
        a.CallR(p);
    }
    a.Halt();
    a.Body(p);
    for (int local : {6, 7}) {
        a.Emit(Opcode::LoadAddress, 2, local);
        a.Emit(Opcode::LoadValue, 2, local);
        a.Emit(Opcode::LoadValue, 2, 5);
        a.EmitY(Opcode::IntAdd, 0);
        a.EmitY(Opcode::Store, 0);
    }
    a.PushAddr(Global(0));
    a.Emit(Opcode::LoadValue, 2, 6);
    a.Emit(Opcode::LoadValue, 2, 7);
    a.EmitY(Opcode::IntAdd, 0);
    a.EmitY(Opcode::Store, 0);
    a.EmitY(Opcode::ExitProcedure, 0);
    Outcome o = CheckBothModes("locals start as 0");
    ASSERT_EQ(o.machine.Status, RunStatus::Finished);
    EXPECT_EQ(o.machine.DataStack[Global(0)].Int(), 10);
}

TEST(FusedSequences, AtTheEndOfTheCode) {
    // A fused operation in the last two code entries: the operand and the
    // addition run; the fetch after code index 800 stops.
    Assembler a(0);
    a.EmitY(Opcode::Jump, CodeMax - 1);
    while (a.Here() < CodeMax - 1)
        a.Halt();
    a.PushInt(5);
    a.EmitY(Opcode::IntAdd, 0);
    Outcome o = CheckBothModes("end of the code");
    EXPECT_EQ(o.machine.Status, RunStatus::BadCodeIndex);
    EXPECT_EQ(o.machine.ProcessTable[0].pc, CodeMax + 1);
    EXPECT_EQ(o.machine.StepCount, 3);
}

TEST(FusedSequences, JumpIntoTheMiddleRunsThePartsThatFollow) {
    // g0 := g0 + g1 is fused at index 3; the loop comes back to index 4 (its
    // LoadGlobal g0), with the address pushed at index 18. So the loop adds
    // g1 = 4 to g0 three times.
    Assembler a(3);
    a.Assign(Global(1), 4); // 0..2 is not the loop
    int loop = a.Here();    // 3
    a.PushAddr(Global(0));
    int middle = a.Here();
    a.PushGlobal(Global(0));
    a.PushGlobal(Global(1));
    a.EmitY(Opcode::IntAdd, 0);
    a.EmitY(Opcode::Store, 0);
    // g2 := g2 + 1; IF g2 < 3 THEN jump to the middle (with the address pushed)
    a.PushAddr(Global(2));
    a.PushGlobal(Global(2));
    a.PushInt(1);
    a.EmitY(Opcode::IntAdd, 0);
    a.EmitY(Opcode::Store, 0);
    a.PushGlobal(Global(2));
    a.PushInt(3);
    a.EmitY(Opcode::IntGreaterEqual, 0);
    int exit = a.EmitY(Opcode::JumpIfFalse, 0);
    a.Halt();
    a.PatchY(exit, a.Here());
    a.PushAddr(Global(0));
    a.EmitY(Opcode::Jump, middle);
    ASSERT_EQ(loop, 3);
    Outcome o = CheckBothModes("jump into a fused sequence");
    EXPECT_EQ(o.machine.Status, RunStatus::Finished);
    EXPECT_EQ(o.machine.DataStack[Global(0)].Int(), 12);
}

TEST(FusedSequences, GrantEndsInsideAFusedSequence) {
    // A loop of 9 instructions (two fused operations among them) that runs
    // past several keyboard polls, so that grants end at every position of
    // the sequences; both modes must count every step.
    Assembler a(2);
    int loop = a.Here();
    a.PushAddr(Global(0));
    a.PushGlobal(Global(0));
    a.PushInt(1);
    a.EmitY(Opcode::IntAdd, 0);
    a.EmitY(Opcode::Store, 0);
    a.PushGlobal(Global(0));
    a.PushInt(3001);
    a.EmitY(Opcode::IntLess, 0);
    int exit = a.EmitY(Opcode::JumpIfFalse, 0);
    a.EmitY(Opcode::Jump, loop);
    a.PatchY(exit, a.Here());
    a.Halt();
    Outcome o = CheckBothModes("a loop across polls");
    EXPECT_EQ(o.machine.Status, RunStatus::Finished);
    // 3001 passes of 10 instructions less the last Jump, and the Halt.
    EXPECT_EQ(o.machine.Steps, 3001u * 10 - 1 + 1);
}

// ---- Whole programs in both modes ------------------------------------------------------

class BothModes : public ::testing::Test {
  protected:
    void TearDown() override {
        SetRunTuning(Fast);
        platform::ConUseStandardStreams();
    }

    // Mode R on NAME.PAS in the current folder.
    static Outcome RunSource(const std::string &name, RunTuning tuning, uint64_t seed,
                             const std::string &input) {
        const char *args[] = {"halvic", name.c_str(), "-r*"};
        Outcome o;
        platform::ConUseStrings(input, &o.output);
        SetRunTuning(tuning);
        FixRandomSeed(seed);
        try {
            RunHalvic(3, args);
        } catch (const platform::ProcessEnd &) {
        }
        platform::ConFlush();
        platform::ConUseStandardStreams();
        ClockRandomSeed();
        o.machine = Machine;
        return o;
    }

    // Every program in the folder, from a fresh copy of its files for each run.
    void CheckFolder(const std::filesystem::path &from, const std::string &input,
                     const std::vector<std::pair<std::string, std::string>> &resize = {}) {
        int checked = 0;
        for (const auto &entry : std::filesystem::directory_iterator(from)) {
            if (entry.path().extension() != ".PAS") continue;
            std::string name = entry.path().stem().string();
            for (uint64_t seed : {1, 2, 3}) {
                Outcome runs[2];
                for (int m = 0; m < 2; ++m) {
                    for (const auto &f : std::filesystem::directory_iterator(from))
                        if (f.is_regular_file())
                            std::filesystem::copy_file(
                                f.path(), f.path().filename(),
                                std::filesystem::copy_options::overwrite_existing);
                    for (const auto &[old, small] : resize)
                        Replace(name + ".PAS", old, small);
                    runs[m] = RunSource(name + ".PAS", m == 0 ? Reference : Fast, seed, input);
                }
                ExpectSame(runs[1], runs[0], name + " seed " + std::to_string(seed));
                EXPECT_GT(runs[1].machine.Steps, 0u) << name;
            }
            ++checked;
        }
        EXPECT_GT(checked, 4) << from;
    }

    static void Replace(const std::string &file, const std::string &old, const std::string &now) {
        std::string text;
        {
            std::ifstream f(file, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        auto at = text.find(old);
        if (at == std::string::npos) return;
        text.replace(at, old.size(), now);
        std::ofstream(file, std::ios::binary) << text;
    }

  private:
    TempWorkingFolder folder_;
};

TEST_F(BothModes, Examples) {
    CheckFolder(std::filesystem::path(HALVIC_SOURCE_DIR) / "examples", "3\n4\n5\n");
}

TEST_F(BothModes, Benchmarks) {
    // The workloads at a small size.
    CheckFolder(std::filesystem::path(HALVIC_SOURCE_DIR) / "bench", "",
                {{"ROUNDS = 80;", "ROUNDS = 1;"},
                 {"FOR Q := 1 TO 1000", "FOR Q := 1 TO 3"},
                 {"ROUNDS = 360;", "ROUNDS = 1;"},
                 {"OUTER(23)", "OUTER(12)"},
                 {"ROUNDS = 30000;", "ROUNDS = 5;"},
                 {"ROUNDS = 1200;", "ROUNDS = 1;"},
                 {"TO 30000 DO", "TO 3000 DO"},
                 {"ROUNDS = 40;", "ROUNDS = 1;"},
                 {"FOR K := 1 TO 20000", "FOR K := 1 TO 300"}});
}

TEST_F(BothModes, Corpus) {
    // The ordinary programs of the benchmarks' corpus, one round each.
    std::vector<std::pair<std::string, std::string>> oneRound;
    for (int rounds : {300, 600, 800, 900, 1000, 1500, 15000, 16000, 20000, 24000})
        oneRound.push_back({"ROUNDS = " + std::to_string(rounds) + ";", "ROUNDS = 1;"});
    CheckFolder(std::filesystem::path(HALVIC_SOURCE_DIR) / "bench" / "corpus", "", oneRound);
}

} // namespace
