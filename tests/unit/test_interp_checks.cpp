// Damaged tables: addresses, levels, code and table indices outside their
// ranges stop the run with a status naming the fault, never reach outside
// the stack or the tables (the sanitizer build watches the accesses).
#include <functional>

#include <gtest/gtest.h>

#include "tests/unit/asm.h"

namespace {

using testasm::Assembler;
using testasm::Global;
using testasm::RunCaptured;

// Runs small hand-assembled programs, each holding one fault, and checks that the interpreter ends
// with the matching RunStatus. A table-driven test pairs a label and a build function with the
// expected status; the function emits code through the Assembler and may then damage the global
// Tables directly. RunCaptured executes the result, and the outcome is read from the global
// Machine. Two further tests cover a fault found before any instruction runs and one raised while
// COBEGIN is creating processes.
struct Case {
    const char *what;
    std::function<void(Assembler &)> build;
    RunStatus status;
};

// For the load instructions x is the level and y the offset; UpdateDisplay takes a level in both.
void Op(Assembler &a, Opcode op, int x, int y) {
    a.Emit(op, x, y);
}

TEST(InterpChecks, DamagedCodeStopsWithItsFault) {
    const Case cases[] = {
        {"level 0", [](Assembler &a) { Op(a, Opcode::LoadValue, 0, 5); }, RunStatus::BadLevel},
        {"level 8", [](Assembler &a) { Op(a, Opcode::LoadAddress, 8, 5); }, RunStatus::BadLevel},
        {"level -1", [](Assembler &a) { Op(a, Opcode::LoadIndirect, -1, 5); }, RunStatus::BadLevel},
        {"load beyond the stack", [](Assembler &a) { Op(a, Opcode::LoadValue, 1, 2201); },
         RunStatus::BadAddress},
        {"load below the stack", [](Assembler &a) { Op(a, Opcode::LoadValue, 1, -3); },
         RunStatus::BadAddress},
        {"indirect through a bad address",
         [](Assembler &a) {
             // 30000 is a legal value to store; it becomes a fault only when LoadIndirect uses it
             // as an address.
             a.Assign(Global(0), 30000);
             Op(a, Opcode::LoadIndirect, 1, Global(0));
         },
         RunStatus::BadAddress},
        {"store to 0",
         [](Assembler &a) {
             // Store takes the address pushed first and the value pushed second, so this writes 1
             // to address 0, which is refused like a negative one.
             a.PushInt(0);
             a.PushInt(1);
             a.EmitY(Opcode::Store, 0);
         },
         RunStatus::BadAddress},
        {"dereference 2201",
         [](Assembler &a) {
             a.PushInt(2201);
             a.EmitY(Opcode::Dereference, 0);
         },
         RunStatus::BadAddress},
        {"wait on 0",
         [](Assembler &a) {
             a.PushInt(0);
             a.EmitY(Opcode::Wait, 0);
         },
         RunStatus::BadAddress},
        {"signal on -1",
         [](Assembler &a) {
             a.PushInt(-1);
             a.EmitY(Opcode::Signal, 0);
         },
         RunStatus::BadAddress},
        {"for variable outside",
         [](Assembler &a) {
             // The loop variable's address comes first, then the bounds 1 and 2; only the address
             // is bad.
             a.PushInt(5000);
             a.PushInt(1);
             a.PushInt(2);
             a.EmitY(Opcode::ForUpInit, 0);
         },
         RunStatus::BadAddress},
        {"load block past the end",
         [](Assembler &a) {
             // The start address is in range, but 5 cells from 2198 reach 2202, beyond the last
             // cell 2200. The check must cover the whole block.
             a.PushInt(2198);
             a.EmitY(Opcode::LoadBlock, 5);
         },
         RunStatus::BadAddress},
        {"copy block past the end",
         [](Assembler &a) {
             a.PushInt(2198);
             a.PushInt(5);
             a.EmitY(Opcode::CopyBlock, 5);
         },
         RunStatus::BadAddress},
        {"int to real below the stack", [](Assembler &a) { a.EmitY(Opcode::IntToReal, 100); },
         RunStatus::BadAddress},
        {"jump far", [](Assembler &a) { a.EmitY(Opcode::Jump, 5000); }, RunStatus::BadCodeIndex},
        {"jump negative", [](Assembler &a) { a.EmitY(Opcode::Jump, -1); }, RunStatus::BadCodeIndex},
        {"run off the code", [](Assembler &a) { a.EmitY(Opcode::Jump, CodeMax + 1); },
         RunStatus::BadCodeIndex},
        {"case table at the end",
         [](Assembler &a) {
             // The label 4 matches the selector pushed below, but it fills the last code cell, so
             // anything after it would have to come from CodeMax + 1.
             Tables.CodeTable[CodeMax] = Instruction{static_cast<int8_t>(Opcode::CaseLabel), 0, 4};
             a.PushInt(4);
             a.EmitY(Opcode::CaseSwitch, CodeMax);
         },
         RunStatus::BadCodeIndex},
        {"case table before the code",
         [](Assembler &a) {
             a.PushInt(4);
             a.EmitY(Opcode::CaseSwitch, -2);
         },
         RunStatus::BadCodeIndex},
        {"index with array 0",
         [](Assembler &a) {
             a.PushInt(5);
             a.PushInt(0);
             a.EmitY(Opcode::IndexUnit, 0);
         },
         RunStatus::BadTableIndex},
        {"index with array 31",
         [](Assembler &a) {
             a.PushInt(5);
             a.PushInt(0);
             a.EmitY(Opcode::IndexScaled, ArrayMax + 1);
         },
         RunStatus::BadTableIndex},
        {"real 0", [](Assembler &a) { a.EmitY(Opcode::LoadReal, 0); }, RunStatus::BadTableIndex},
        {"real 21", [](Assembler &a) { a.EmitY(Opcode::LoadReal, RealMax + 1); },
         RunStatus::BadTableIndex},
        {"mark identifier 101", [](Assembler &a) { a.EmitY(Opcode::MarkStack, IdentMax + 1); },
         RunStatus::BadTableIndex},
        {"mark a routine without a block",
         [](Assembler &a) {
             int R = a.Routine("R", 1);
             // Routine has set up a valid block reference; overwriting it afterwards makes Mark
             // the instruction that meets the bad index.
             Tables.IdentTable[R].Ref = BlockMax + 1;
             a.Mark(R);
         },
         RunStatus::BadTableIndex},
        {"mark a frame smaller than its header",
         [](Assembler &a) {
             int R = a.Routine("R", 1);
             Tables.BlockTable[Tables.IdentTable[R].Ref].Vsze = -30000;
             // The 5 header cells fit, so the mark succeeds; the Call then
             // sets the top to the frame's end far below the stack, which the
             // next fetch finds.
             a.CallNoArgs(R);
             // R's entry is the Halt appended by the loop below. The underflow must be found
             // before that Halt runs, or the run would count as finished.
             a.Body(R);
         },
         RunStatus::StackUnderflow},
        {"call below the stack", [](Assembler &a) { a.EmitY(Opcode::Call, 100); },
         RunStatus::BadAddress},
        {"call a routine of level 7",
         [](Assembler &a) {
             // A routine's body runs one level above its own, as level 1 code reaches its locals
             // through level 2. Level 7 would therefore need level 8.
             int R = a.Routine("R", LevelMax);
             a.CallNoArgs(R);
         },
         RunStatus::BadLevel},
        {"call the main program's entry (level 0)",
         [](Assembler &a) { a.CallNoArgs(testasm::MainEntry); }, RunStatus::BadLevel},
        {"call with a bad routine index",
         [](Assembler &a) {
             int R = a.Routine("R", 1);
             a.Mark(R); // frame at 5: its routine cell is 9
             // The store puts 500, above IdentMax, in the routine cell and pops both operands, so
             // the top is back at the marked frame when the call reads it.
             a.PushInt(9);
             a.PushInt(500);
             a.EmitY(Opcode::Store, 0);
             a.CallR(R);
         },
         RunStatus::BadTableIndex},
        {"update display with equal levels",
         [](Assembler &a) { Op(a, Opcode::UpdateDisplay, 3, 3); }, RunStatus::BadLevel},
        {"update display beyond level 7", [](Assembler &a) { Op(a, Opcode::UpdateDisplay, 2, 8); },
         RunStatus::BadLevel},
        {"damaged dynamic link",
         [](Assembler &a) {
             int R = a.Routine("R", 1);
             a.CallNoArgs(R);
             a.Body(R);
             // Level 2 is R's own frame, so this pushes the address of its dynamic link; the exit
             // then finds 5000 there.
             a.Emit(Opcode::LoadAddress, 2, FrameDynamic);
             a.PushInt(5000);
             a.EmitY(Opcode::Store, 0);
             a.EmitY(Opcode::ExitProcedure, 0);
         },
         RunStatus::BadAddress},
        {"exit from the main program", [](Assembler &a) { a.EmitY(Opcode::ExitProcedure, 0); },
         RunStatus::StackUnderflow},
        {"pops below the stack",
         [](Assembler &a) {
             // Each jump targets the next instruction, so taken or not it only pops one cell. Four
             // pops bring the top from 4 to 0.
             for (int k = 0; k < 4; ++k)
                 a.EmitY(Opcode::JumpIfFalse, a.Here() + 1);
         },
         RunStatus::StackUnderflow},
    };
    for (const Case &c : cases) {
        Assembler a(0);
        c.build(a);
        // Added after the damage, so a fault that goes unnoticed tends to end in a normal finish
        // and fail the status comparison.
        a.Halt();
        RunCaptured();
        EXPECT_EQ(Machine.Status, c.status) << c.what;
        EXPECT_NE(RunStatusText(Machine.Status), std::string("UNKNOWN ERROR"));
    }
}

TEST(InterpChecks, BadMainEntryStopsBeforeTheFirstStep) {
    Assembler a(0);
    a.Halt();
    // The program itself is valid; only this index, above IdentMax, is wrong.
    Tables.BlockTable[1].Last = 500;
    RunCaptured();
    EXPECT_EQ(Machine.Status, RunStatus::BadTableIndex);
    EXPECT_EQ(Machine.StepCount, 0);
}

TEST(InterpChecks, FreshProcessDisplayReachesOnlyTheMainFrame) {
    // Inside COBEGIN, after P is marked, statements run for process 1, whose
    // display holds only level 1 (the others are 0): a read through level 3
    // lands in the main program's frame and is checked like any other.
    Assembler a(1);
    // P needs no body: it is marked but never called, because the run stops first.
    int P = a.Routine("P", 1);
    a.Assign(Global(0), 42);
    a.EmitY(Opcode::ConcurrentBegin, 0);
    a.Mark(P);
    // Level 3 has base 0 here, so this reads the main program's global and pushes 42 on process
    // 1's stack.
    Op(a, Opcode::LoadValue, 3, Global(0));
    int bad = a.Here();
    // Base 0 plus 3000 lies beyond cell 2200, so this load is refused and pushes nothing, which
    // leaves the top at 406 below.
    Op(a, Opcode::LoadValue, 3, 3000);
    a.EmitY(Opcode::ConcurrentEnd, 0);
    a.Halt();
    RunCaptured();
    EXPECT_EQ(Machine.Status, RunStatus::BadAddress);
    EXPECT_EQ(Machine.CurrentProcess, 1);
    // Process 1's area: frame header at 401..405, then the copy of global 0.
    EXPECT_EQ(Machine.ProcessTable[1].top, 406);
    EXPECT_EQ(Machine.DataStack[406].Int(), 42);
    EXPECT_EQ(Machine.ProcessTable[0].pc, bad + 1); // fetched through process 0
}

} // namespace
