// The post-mortem report and the process-table listing, on programs placed in
// the tables with the identifiers the report reads for names and offsets.
#include <gtest/gtest.h>

#include "interp/interpret.h"
#include "interp/machine.h"
#include "platform/console.h"
#include "tests/unit/asm.h"
#include "tests/unit/capture.h"

namespace {

using testasm::Assembler;
using testasm::Global;
using testasm::MainBlock;

// Enters a variable as the compiler does: the next IdentTable entry, linked
// into the chain of `block` when block is not 0.
int Variable(const char *name, TypeKind typ, int lev, int adr, int block, bool nrm = true) {
    int id = ++Tables.IdentTop;
    IdentEntry &e = Tables.IdentTable[static_cast<size_t>(id)];
    e = IdentEntry{};
    e.name = MakeName10(name);
    e.Obj = ObjVariable;
    e.Typ = typ;
    e.NRM = nrm;
    e.Lev = static_cast<uint8_t>(lev);
    e.Adr = static_cast<int16_t>(adr);
    if (block != 0) {
        e.Link = Tables.BlockTable[static_cast<size_t>(block)].Last;
        Tables.BlockTable[static_cast<size_t>(block)].Last = static_cast<int16_t>(id);
    }
    return id;
}

// The process table with main's pc and every process not started.
std::string ProcessTable(int mainPc) {
    std::string s = "\n PROCESS  ACTIVE  SUSPEND PC\n-----------------------------\n";
    s += "  main     TRUE     0" + std::string(7 - std::to_string(mainPc).size(), ' ') +
         std::to_string(mainPc) + "\n";
    for (int i = 1; i <= 9; ++i)
        s += "   " + std::to_string(i) + "      FALSE     0      0\n";
    return s + "\n";
}

void DivideByZero(Assembler &a) {
    a.PushInt(1);
    a.PushInt(0);
    a.EmitY(Opcode::IntDivide, 0);
}

TEST(PostMortem, GlobalsThenTheMainFrameInReverse) {
    Assembler a(5 + 3);
    Variable("I", TypeInt, 1, Global(0), MainBlock);  // entry 36
    Variable("C", TypeChar, 1, Global(1), MainBlock); // 37
    Variable("B", TypeBool, 1, Global(2), MainBlock); // 38
    // A record type's field (entry 39) ends the global section: R and A follow it.
    int rec = ++Tables.BlockTop;
    Variable("X", TypeInt, 2, 0, rec);
    Variable("R", TypeReal, 1, Global(3), MainBlock);  // 40
    Variable("A", TypeArray, 1, Global(4), MainBlock); // 41: no line
    a.Assign(Global(0), 5);                            // 0..2
    a.Assign(Global(1), 'A');                          // 3..5
    a.Assign(Global(2), 1);                            // 6..8
    a.PushAddr(Global(3));                             // 9
    a.EmitY(Opcode::LoadReal, a.Real(1.5));            // 10
    a.EmitY(Opcode::Store, 0);                         // 11
    DivideByZero(a);                                   // 12..14
    a.Halt();
    std::string expected = "\nHALT at 15 in process  0 because of DIVIDE BY 0\n" +
                           ProcessTable(15) +
                           "-* Data Space *-\n"
                           "------------------------\n"
                           "I          = 5\n"
                           "C          = 65 ASCII\n"
                           "B          = TRUE\n"
                           "\n"
                           "R          =  1.5000000000E+00\n"
                           "B          = TRUE\n"
                           "C          = 65 ASCII\n"
                           "I          = 5\n";
    EXPECT_EQ(RunCaptured(), expected);
}

// P(VAR V; D) calls itself with D - 1 until D = 0, then divides by zero; the
// main program calls it with G (7) and 19, so 20 frames are active.
TEST(PostMortem, DeepRecursionListsNineFramesThenMainAndVarParametersShowTheActual) {
    Assembler a(1);
    Variable("G", TypeInt, 1, Global(0), MainBlock); // 36
    int p = a.Routine("P", 1, 2);                    // 37, block 3
    Tables.IdentTable[p].Link = Tables.BlockTable[MainBlock].Last;
    Tables.BlockTable[MainBlock].Last = static_cast<int16_t>(p);
    int block = Tables.IdentTable[p].Ref;
    Variable("V", TypeInt, 2, 5, block, false); // 38: VAR parameter
    Variable("D", TypeInt, 2, 6, block);        // 39
    a.Body(p);
    a.Emit(Opcode::LoadValue, 2, 6); // 0
    a.PushInt(0);                    // 1
    a.EmitY(Opcode::IntEqual, 0);    // 2
    a.EmitY(Opcode::JumpIfFalse, 8); // 3
    DivideByZero(a);                 // 4..6: HALT at 7
    a.EmitY(Opcode::ExitProcedure, 0);
    a.Mark(p);                       // 8
    a.Emit(Opcode::LoadValue, 2, 5); // the address V holds
    a.Emit(Opcode::LoadValue, 2, 6);
    a.PushInt(1);
    a.EmitY(Opcode::IntSubtract, 0);
    a.CallR(p);                          // 13: returns to 14
    a.Emit(Opcode::UpdateDisplay, 1, 2); // 14
    a.EmitY(Opcode::ExitProcedure, 0);
    a.MainStartsAt(a.Here()); // 16
    a.Assign(Global(0), 7);
    a.Mark(p);
    a.PushAddr(Global(0));
    a.PushInt(19);
    a.CallR(p);
    a.Halt();
    std::string expected = "\nHALT at 7 in process  0 because of DIVIDE BY 0\n" + ProcessTable(7) +
                           "-* Data Space *-\n"
                           "------------------------\n"
                           "G          = 7\n"; // P is no variable; its parameter V ends the section
    // Innermost first, the last declared (D) before the first (V).
    for (int d = 0; d < 9; ++d)
        expected += "\n P          CALLED AT   14\nD          = " + std::to_string(d) +
                    "\nV          = 7\n";
    expected += "\nG          = 7\n";
    EXPECT_EQ(RunCaptured(), expected);
}

// Process 1 (Q) only returns; process 2 (R) divides by zero in the instruction
// at code index 57.
TEST(PostMortem, AProcessStopsWithItsNumberAndItsFrameLeadsToTheMain) {
    Assembler a;
    int q = a.Routine("Q", 1);
    int r = a.Routine("R", 1);
    a.Body(q);
    a.EmitY(Opcode::ExitProcedure, 0); // 0
    a.Body(r);                         // 1
    while (a.Here() < 55)
        a.EmitY(Opcode::CaseLabel, 0);
    DivideByZero(a); // 55, 56, 57
    a.EmitY(Opcode::ExitProcedure, 0);
    a.MainStartsAt(a.Here());
    a.EmitY(Opcode::ConcurrentBegin, 0);
    a.CallNoArgs(q);
    a.CallNoArgs(r);
    a.EmitY(Opcode::ConcurrentEnd, 0);
    a.Halt();
    std::string out = RunCaptured();
    std::string halt = "\nHALT at 58 in process  2 because of DIVIDE BY 0\n";
    EXPECT_EQ(out.substr(0, halt.size()), halt);
    // R's frame (its return address is 0: the process's end), then the main
    // program's frame, which has no variables.
    std::string tail = "------------------------\n\n R          CALLED AT    0\n\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(PostMortem, OptionStarListsTheProcessTableAfterANormalEnd) {
    Assembler a;
    a.Halt();
    Options.OptDumpTables = true;
    EXPECT_EQ(RunCaptured(), "\n1 STEPS\n" + ProcessTable(1));
}

TEST(PostMortem, WaitsForOneLineOfInput) {
    // The report reads one line; an Enter is consumed, the rest of the input stays.
    Assembler a;
    DivideByZero(a);
    a.Halt();
    std::string out;
    platform::ConUseStrings("\nnext\n", &out);
    Interpret();
    std::string rest;
    EXPECT_TRUE(platform::ConReadLine(rest));
    EXPECT_EQ(rest, "next");
    platform::ConUseStandardStreams();
}

TEST(PostMortem, ADamagedFrameChainEndsTheReport) {
    // The main program's dynamic link points back at the main frame itself:
    // the listing still ends after the main program's frame.
    Assembler a(1);
    Variable("K", TypeInt, 1, Global(0), MainBlock);
    a.Assign(3, 0); // s[3], the main frame's dynamic link, := 0
    a.Assign(Global(0), 4);
    DivideByZero(a);
    a.Halt();
    std::string out = RunCaptured();
    std::string tail = "K          = 4\n\nK          = 4\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

} // namespace
