// Jumps, case tables, FOR loops, frames and the display, exits, standard
// functions, and the step counter.
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "tests/unit/asm.h"

namespace {

using testasm::Assembler;
using testasm::Global;
using testasm::Main;
using testasm::RunCaptured;
using testasm::S;

// global 0 := global 0 + 1
void Increment(Assembler &a, int addr) {
    a.PushAddr(addr);
    a.PushGlobal(addr);
    a.PushInt(1);
    a.EmitY(Opcode::IntAdd, 0);
    a.EmitY(Opcode::Store, 0);
}

TEST(InterpControl, CaseSwitch) {
    // CASE selector OF 10: g := 1; 20: g := 2; 30: g := 3 END, laid out as
    // the arms, then the table of (CaseLabel, Jump) pairs, then the end.
    struct Case {
        int selector;
        int result; // 0: UNDEFINED CASE
    } cases[] = {{10, 1}, {20, 2}, {30, 3}, {15, 0}, {-10, 0}};
    for (const Case &c : cases) {
        Assembler a(1);
        a.PushInt(c.selector);
        int sw = a.EmitY(Opcode::CaseSwitch, 0);
        int arms[3], exits[3];
        for (int k = 0; k < 3; ++k) {
            arms[k] = a.Here();
            a.Assign(Global(0), k + 1);
            exits[k] = a.EmitY(Opcode::Jump, 0);
        }
        a.PatchY(sw, a.Here());
        for (int k = 0; k < 3; ++k) {
            a.EmitY(Opcode::CaseLabel, 10 * (k + 1));
            a.EmitY(Opcode::Jump, arms[k]);
        }
        for (int e : exits)
            a.PatchY(e, a.Here());
        a.Halt();
        RunCaptured();
        if (c.result == 0) {
            EXPECT_EQ(Machine.Status, RunStatus::UndefinedCase) << c.selector;
            EXPECT_EQ(Main().pc, sw + 1);
            EXPECT_EQ(Main().top, Global(0)); // the selector was popped
        } else {
            EXPECT_EQ(Machine.Status, RunStatus::Finished) << c.selector;
            EXPECT_EQ(S(Global(0)).Int(), c.result);
        }
    }
}

TEST(InterpControl, EmptyCaseTable) {
    for (int selector : {0, 1, -32768}) {
        Assembler a(0);
        a.PushInt(selector);
        a.EmitY(Opcode::CaseSwitch, 2); // names the Halt: no CaseLabel at all
        a.Halt();
        RunCaptured();
        EXPECT_EQ(Machine.Status, RunStatus::UndefinedCase) << selector;
    }
}

TEST(InterpControl, ForLoops) {
    struct Case {
        bool up;
        int first, last, initial;
        int iterations, final;
    } cases[] = {
        {true, 5, 4, 99, 0, 99}, // no iteration, the variable unchanged
        {false, 4, 4, 99, 1, 4},
        {true, 1, 3, 0, 3, 3}, // the variable keeps the last value
        {false, 3, 1, 0, 3, 1},
        {false, 1, 3, 7, 0, 7},
        {true, -32768, -32767, 0, 2, -32767},
        {true, 32765, 32767, 0, 3, 32767}, // ends at the top of the range
        {false, -32766, -32768, 0, 3, -32768},
    };
    for (const Case &c : cases) {
        // globals: 0 the control variable, 1 the iteration count
        Assembler a(2);
        a.Assign(Global(0), c.initial);
        a.PushAddr(Global(0));
        a.PushInt(c.first);
        a.PushInt(c.last);
        int init = a.EmitY(c.up ? Opcode::ForUpInit : Opcode::ForDownInit, 0);
        int body = a.Here();
        Increment(a, Global(1));
        a.EmitY(c.up ? Opcode::ForUpStep : Opcode::ForDownStep, body);
        a.PatchY(init, a.Here());
        a.Halt();
        RunCaptured();
        ASSERT_EQ(Machine.Status, RunStatus::Finished) << c.first << " " << c.last;
        EXPECT_EQ(S(Global(1)).Int(), c.iterations) << c.first << " " << c.last;
        EXPECT_EQ(S(Global(0)).Int(), c.final) << c.first << " " << c.last;
        EXPECT_EQ(Main().top, Global(1)); // the loop's three cells are gone
    }
}

TEST(InterpControl, UpdateDisplayAfterCallToOuterLevel) {
    // A (level 1) calls B (level 2, inside A); B calls Q (level 1), which
    // overwrites display[2]; UpdateDisplay 1,3 after the call restores it, so
    // that B still reaches A's local. A's local a1 := 22, B adds 1, A copies
    // a1 to global 0. Without the restore B would add to Q's dead frame.
    Assembler a(2);
    int A = a.Routine("A", 1, 0, 1);
    int B = a.Routine("B", 2, 0, 1);
    int Q = a.Routine("Q", 1, 0, 1);
    a.CallNoArgs(A);
    a.Halt();

    a.Body(A);
    a.Emit(Opcode::LoadAddress, 2, 5);
    a.PushInt(22);
    a.EmitY(Opcode::Store, 0);
    a.CallNoArgs(B);
    a.PushAddr(Global(0));
    a.Emit(Opcode::LoadValue, 2, 5);
    a.EmitY(Opcode::Store, 0);
    a.EmitY(Opcode::ExitProcedure, 0);

    a.Body(B);
    a.Emit(Opcode::LoadAddress, 3, 5);
    a.PushInt(33);
    a.EmitY(Opcode::Store, 0);
    a.CallNoArgs(Q);
    a.Emit(Opcode::UpdateDisplay, 1, 3);
    a.Emit(Opcode::LoadAddress, 2, 5);
    a.Emit(Opcode::LoadValue, 2, 5);
    a.PushInt(1);
    a.EmitY(Opcode::IntAdd, 0);
    a.EmitY(Opcode::Store, 0);
    a.PushAddr(Global(1));
    a.Emit(Opcode::LoadValue, 3, 5);
    a.EmitY(Opcode::Store, 0);
    a.EmitY(Opcode::ExitProcedure, 0);

    a.Body(Q);
    a.Emit(Opcode::LoadAddress, 2, 5);
    a.PushInt(77);
    a.EmitY(Opcode::Store, 0);
    a.EmitY(Opcode::ExitProcedure, 0);

    RunCaptured();
    ASSERT_EQ(Machine.Status, RunStatus::Finished);
    EXPECT_EQ(S(Global(0)).Int(), 23);
    EXPECT_EQ(S(Global(1)).Int(), 33);
    EXPECT_EQ(Main().top, Global(1));
    EXPECT_EQ(Main().base, 0);
    // A's frame starts at 7 (the cell after the main frame's last global):
    // return address 2 (after the Call at 1), static link 0, dynamic link 0.
    EXPECT_EQ(S(7 + FrameReturn).Int(), 2);
    EXPECT_EQ(S(7 + FrameStatic).Int(), 0);
    EXPECT_EQ(S(7 + FrameDynamic).Int(), 0);
    EXPECT_EQ(S(7 + FrameRoutine).Int(), A);
}

TEST(InterpControl, RecursiveFunction) {
    // FUNCTION F(N): IF N <= 1 THEN F := 1 ELSE F := N * F(N - 1); g := F(n).
    // 7! = 5040; 8! = 40320 wraps to 40320 - 65536.
    for (auto [n, result] : {std::pair{7, 5040}, {8, -25216}, {1, 1}}) {
        Assembler a(1);
        int F = a.Routine("F", 1, 1, 0, ObjFunction);
        a.PushAddr(Global(0));
        a.Mark(F);
        a.PushInt(n);
        a.CallR(F);
        a.EmitY(Opcode::Store, 0);
        a.Halt();

        a.Body(F);
        a.Emit(Opcode::LoadValue, 2, 5);
        a.PushInt(1);
        a.EmitY(Opcode::IntLessEqual, 0);
        int jf = a.EmitY(Opcode::JumpIfFalse, 0);
        a.Emit(Opcode::LoadAddress, 2, 0);
        a.PushInt(1);
        a.EmitY(Opcode::Store, 0);
        a.EmitY(Opcode::ExitFunction, 0);
        a.PatchY(jf, a.Here());
        a.Emit(Opcode::LoadAddress, 2, 0);
        a.Emit(Opcode::LoadValue, 2, 5);
        a.Mark(F);
        a.Emit(Opcode::LoadValue, 2, 5);
        a.PushInt(1);
        a.EmitY(Opcode::IntSubtract, 0);
        a.CallR(F);
        a.Emit(Opcode::UpdateDisplay, 1, 2);
        a.EmitY(Opcode::IntMultiply, 0);
        a.EmitY(Opcode::Store, 0);
        a.EmitY(Opcode::ExitFunction, 0);

        RunCaptured();
        ASSERT_EQ(Machine.Status, RunStatus::Finished) << n;
        EXPECT_EQ(S(Global(0)).Int(), result) << n;
        EXPECT_EQ(Main().top, Global(0));
    }
}

TEST(InterpControl, CallZeroesLocalsAndChecksFrameRoom) {
    // A procedure with 2 parameters and 3 locals: the locals start as 0 even
    // over cells that held values, and the parameters keep theirs.
    Assembler a(0);
    int P = a.Routine("P", 1, 2, 3);
    // Dirty the cells where the frame will lie (5..14) with pushes, then pop.
    for (int k = 0; k < 10; ++k)
        a.PushInt(99);
    for (int k = 0; k < 10; ++k)
        a.EmitY(Opcode::JumpIfFalse, a.Here() + 1);
    a.Mark(P);
    a.PushInt(11);
    a.PushInt(12);
    a.CallR(P);
    a.Halt();
    a.Body(P);
    a.Halt(); // stop inside P to look at its frame
    RunCaptured();
    ASSERT_EQ(Machine.Status, RunStatus::Finished);
    // Frame base 5: header 5..9, parameters 10, 11, locals 12..14.
    EXPECT_EQ(Main().base, 5);
    EXPECT_EQ(Main().top, 14);
    EXPECT_EQ(S(10).Int(), 11);
    EXPECT_EQ(S(11).Int(), 12);
    for (int k = 12; k <= 14; ++k)
        EXPECT_EQ(S(k).Bits, 0u) << k;
    EXPECT_EQ(Main().display[2], 5);

    // MarkStack of a frame that would pass the limit: nothing is written.
    Assembler b(390); // top 394; a frame of 10 cells would end at 404
    int R = b.Routine("R", 1, 0, 5);
    b.Mark(R);
    b.Halt();
    RunCaptured();
    EXPECT_EQ(Machine.Status, RunStatus::StorageOverflow);
    EXPECT_EQ(Main().top, 394);
    EXPECT_EQ(S(395).Bits, 0u);
}

TEST(InterpControl, IntegerStandardFunctions) {
    constexpr int Fault = 99999;
    struct Case {
        int code, arg, result; // Fault: the run stops, argument unchanged
        RunStatus status;
    } cases[] = {
        {FnAbsInt, -5, 5, RunStatus::Finished},
        {FnAbsInt, -32768, -32768, RunStatus::Finished},
        {FnSqrInt, -3, 9, RunStatus::Finished},
        {FnSqrInt, 300, 24464, RunStatus::Finished},
        {FnOdd, -3, 1, RunStatus::Finished},
        {FnOdd, 4, 0, RunStatus::Finished},
        {FnChr, 63, 63, RunStatus::Finished},
        {FnChr, 0, 0, RunStatus::Finished},
        {FnChr, 64, Fault, RunStatus::InvalidIndex},
        {FnChr, -1, Fault, RunStatus::InvalidIndex},
        {FnOrd, 65, 65, RunStatus::Finished},
        {FnSucc, 255, 256, RunStatus::Finished},
        {FnSucc, 32767, -32768, RunStatus::Finished},
        {FnPred, 0, -1, RunStatus::Finished},
        {FnRandom, 0, 0, RunStatus::Finished},
        {FnRandom, -1, 0, RunStatus::Finished},
        {FnRandom, -2, Fault, RunStatus::BadArgument},
        {20, 7, 7, RunStatus::Finished}, // an unknown code does nothing
    };
    for (const Case &c : cases) {
        Assembler a(1);
        a.PushAddr(Global(0));
        a.PushInt(c.arg);
        int at = a.EmitY(Opcode::StandardFunction, c.code);
        a.EmitY(Opcode::Store, 0);
        a.Halt();
        RunCaptured();
        EXPECT_EQ(Machine.Status, c.status) << c.code << " " << c.arg;
        if (c.result == Fault) {
            EXPECT_EQ(Main().pc, at + 1);
            EXPECT_EQ(S(Main().top).Int(), c.arg);
        } else {
            EXPECT_EQ(S(Global(0)).Int(), c.result) << c.code << " " << c.arg;
        }
    }
}

TEST(InterpControl, RealStandardFunctions) {
    const double nan = std::nan("");
    struct Case {
        int code;
        double arg;
        double result; // NaN: the run stops with `status`
        bool intResult;
        RunStatus status;
    } cases[] = {
        {FnAbsReal, -2.5, 2.5, false, RunStatus::Finished},
        {FnSqrReal, 1.5, 2.25, false, RunStatus::Finished},
        {FnSqrReal, 1e20, nan, false, RunStatus::RealOverflow},
        {FnRound, 2.5, 3, true, RunStatus::Finished},
        {FnRound, -2.5, -3, true, RunStatus::Finished},
        {FnRound, 2.4, 2, true, RunStatus::Finished},
        {FnRound, 32767.4, 32767, true, RunStatus::Finished},
        {FnRound, 32767.5, nan, true, RunStatus::BadArgument},
        {FnRound, -32768.5, nan, true, RunStatus::BadArgument},
        {FnRound, 1e30, nan, true, RunStatus::BadArgument},
        {FnTrunc, -2.7, -2, true, RunStatus::Finished},
        {FnTrunc, 32767.9, 32767, true, RunStatus::Finished},
        {FnTrunc, -32768.9, -32768, true, RunStatus::Finished},
        {FnTrunc, -32769.0, nan, true, RunStatus::BadArgument},
        {FnSin, 0.0, 0.0, false, RunStatus::Finished},
        {FnCos, 0.0, 1.0, false, RunStatus::Finished},
        {FnExp, 1.0, std::exp(1.0), false, RunStatus::Finished},
        {FnExp, 100.0, nan, false, RunStatus::RealOverflow}, // e^100 is about 2.7E43
        {FnLn, std::exp(2.0), 2.0, false, RunStatus::Finished},
        {FnLn, 0.0, nan, false, RunStatus::BadArgument},
        {FnLn, -1.0, nan, false, RunStatus::BadArgument},
        {FnSqrt, 2.25, 1.5, false, RunStatus::Finished},
        {FnSqrt, 0.0, 0.0, false, RunStatus::Finished},
        {FnSqrt, -1.0, nan, false, RunStatus::BadArgument},
        {FnArctan, 1.0, std::atan(1.0), false, RunStatus::Finished},
    };
    for (const Case &c : cases) {
        Assembler a(1);
        a.PushAddr(Global(0));
        a.EmitY(Opcode::LoadReal, a.Real(c.arg));
        a.EmitY(Opcode::StandardFunction, c.code);
        a.EmitY(Opcode::Store, 0);
        a.Halt();
        RunCaptured();
        EXPECT_EQ(Machine.Status, c.status) << c.code << " " << c.arg;
        if (std::isnan(c.result))
            EXPECT_EQ(S(Main().top).Real(), c.arg); // the argument stays
        else if (c.intResult)
            EXPECT_EQ(S(Global(0)).Int(), c.result) << c.code << " " << c.arg;
        else
            EXPECT_DOUBLE_EQ(S(Global(0)).Real(), c.result) << c.code << " " << c.arg;
    }
}

TEST(InterpControl, RandomCoversItsRange) {
    // RANDOM(n) over many seeds: only 0..n, each value seen; RANDOM(32767)
    // stays non-negative.
    for (int n : {1, 9, 32767}) {
        std::set<int> seen;
        for (uint64_t seed = 1; seed <= 400; ++seed) {
            Assembler a(1);
            a.PushAddr(Global(0));
            a.PushInt(n);
            a.EmitY(Opcode::StandardFunction, FnRandom);
            a.EmitY(Opcode::Store, 0);
            a.Halt();
            RunCaptured(seed);
            int v = S(Global(0)).Int();
            ASSERT_TRUE(v >= 0 && v <= n) << n << " " << v;
            seen.insert(v);
        }
        if (n < 10)
            EXPECT_EQ(seen.size(), static_cast<size_t>(n + 1));
        else
            EXPECT_GT(seen.size(), 390u);
    }
}

TEST(InterpControl, StepCountWraps) {
    // LoadAddress, LoadConstant, LoadConstant, ForUpInit, then a ForUpStep that
    // jumps to itself runs L times (control values 1..L), then Halt:
    // L + 5 instructions in all.
    for (auto [total, expected] : {std::pair{32767, 32767}, {32768, -32768}, {32770, -32766}}) {
        Assembler a(1);
        int L = total - 5;
        a.PushAddr(Global(0));
        a.PushInt(1);
        a.PushInt(L);
        a.EmitY(Opcode::ForUpInit, 5);
        a.EmitY(Opcode::ForUpStep, 4);
        a.Halt();
        RunCaptured();
        ASSERT_EQ(Machine.Status, RunStatus::Finished);
        EXPECT_EQ(S(Global(0)).Int(), L);
        EXPECT_EQ(Machine.StepCount, expected) << total;
    }
}

TEST(InterpControl, JumpIfFalsePops) {
    // IF TRUE THEN g := 4; IF FALSE THEN g := 8
    Assembler a(1);
    a.PushInt(1);
    int first = a.EmitY(Opcode::JumpIfFalse, 0);
    a.Assign(Global(0), 4);
    a.PatchY(first, a.Here());
    a.PushInt(0);
    int second = a.EmitY(Opcode::JumpIfFalse, 0);
    a.Assign(Global(0), 8);
    a.PatchY(second, a.Here());
    a.Halt();
    RunCaptured();
    ASSERT_EQ(Machine.Status, RunStatus::Finished);
    EXPECT_EQ(S(Global(0)).Int(), 4);
    EXPECT_EQ(Main().top, Global(0));
}

} // namespace

namespace {

TEST(InterpControl, StartUpAndStepsLine) {
    // Option "*": a line end, the count and " STEPS", a line end, then the
    // process table (printed by the post-mortem code).
    testasm::Assembler a(0);
    a.PushInt(1);
    a.Halt();
    Options.OptDumpTables = true;
    std::string out = testasm::RunCaptured();
    EXPECT_EQ(out.substr(0, 9), "\n2 STEPS\n");
    EXPECT_EQ(Machine.Status, RunStatus::Finished);
    // The main program's entry is named for the displays; its frame header.
    EXPECT_EQ(Name10Text(Tables.IdentTable[testasm::MainEntry].name), "main      ");
    EXPECT_EQ(Machine.DataStack[FrameDynamic].Int(), -1);
    EXPECT_EQ(Machine.DataStack[FrameRoutine].Int(), testasm::MainEntry);
    for (int k = 1; k <= ProcessMax; ++k) {
        const ProcessEntry &p = Machine.ProcessTable[k];
        EXPECT_EQ(p.base, 401 + 200 * (k - 1));
        EXPECT_EQ(p.limit, p.base + 199);
        EXPECT_EQ(p.top, p.base - 1);
    }
    EXPECT_EQ(Machine.ProcessTable[0].limit, 400);
}

} // namespace
