// Process creation, WAIT and SIGNAL, deadlock, and the random scheduler.
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/asm.h"

namespace {

using testasm::Assembler;
using testasm::Global;
using testasm::Proc;
using testasm::RunCaptured;
using testasm::S;

int AreaBase(int k) {
    return 401 + 200 * (k - 1);
}

// PROCEDURE P(ID): global[ID] := ID. Level 1, one parameter at offset 5.
int SetById(Assembler &a) {
    int P = a.Routine("P", 1, 1);
    a.Body(P);
    a.PushAddr(Global(0));
    a.Emit(Opcode::LoadValue, 2, 5);
    a.EmitY(Opcode::IntAdd, 0);
    a.Emit(Opcode::LoadValue, 2, 5);
    a.EmitY(Opcode::Store, 0);
    a.EmitY(Opcode::ExitProcedure, 0);
    return P;
}

// COBEGIN P(ids[0]); P(ids[1]); ... COEND
void Cobegin(Assembler &a, int P, std::initializer_list<int> ids) {
    a.EmitY(Opcode::ConcurrentBegin, 0);
    for (int id : ids) {
        a.Mark(P);
        a.PushInt(id);
        a.CallR(P);
    }
    a.EmitY(Opcode::ConcurrentEnd, 0);
}

// global `into` := sum of globals from..to
void Sum(Assembler &a, int into, int from, int to) {
    a.PushAddr(Global(into));
    a.PushInt(0);
    for (int k = from; k <= to; ++k) {
        a.PushGlobal(Global(k));
        a.EmitY(Opcode::IntAdd, 0);
    }
    a.EmitY(Opcode::Store, 0);
}

TEST(InterpConcurrency, CobeginOfThreeCalls) {
    for (uint64_t seed = 1; seed <= 50; ++seed) {
        Assembler a(5);
        int start = a.Here();
        a.Emit(Opcode::Jump, 0, 0);
        int P = SetById(a);
        a.PatchY(start, a.Here());
        Cobegin(a, P, {1, 2, 3});
        Sum(a, 4, 1, 3); // runs only after all three have returned
        a.Halt();
        RunCaptured(seed);
        ASSERT_EQ(Machine.Status, RunStatus::Finished) << seed;
        EXPECT_EQ(S(Global(4)).Int(), 6) << seed;
        EXPECT_EQ(Machine.ProcessCount, 0);
        EXPECT_FALSE(Machine.CreatingProcesses);
        EXPECT_TRUE(Proc(0).active);
        for (int k = 1; k <= 3; ++k) {
            int f = AreaBase(k); // each frame starts its process's area
            EXPECT_EQ(S(Global(k)).Int(), k);
            EXPECT_FALSE(Proc(k).active);
            EXPECT_EQ(Proc(k).pc, 0);
            EXPECT_EQ(Proc(k).top, f - 1);
            EXPECT_EQ(S(f + FrameReturn).Int(), 0);
            EXPECT_EQ(S(f + FrameDynamic).Int(), 0); // process 0's base
            EXPECT_EQ(S(f + FrameRoutine).Int(), P);
            EXPECT_EQ(S(f + FrameHeaderSize).Int(), k); // the parameter
        }
        EXPECT_EQ(Proc(4).pc, 0);
        EXPECT_EQ(S(AreaBase(4) + FrameRoutine).Int(), 0); // never started
    }
}

TEST(InterpConcurrency, LaterCobeginRenumbersFromOne) {
    Assembler a(4);
    int start = a.Emit(Opcode::Jump, 0, 0);
    int P = SetById(a);
    a.PatchY(start, a.Here());
    Cobegin(a, P, {1, 2});
    Cobegin(a, P, {3});
    a.Halt();
    RunCaptured(7);
    ASSERT_EQ(Machine.Status, RunStatus::Finished);
    EXPECT_EQ(S(Global(3)).Int(), 3);
    // P(3) ran as process 1 again: its parameter lies in process 1's frame.
    EXPECT_EQ(S(AreaBase(1) + FrameHeaderSize).Int(), 3);
    EXPECT_EQ(S(AreaBase(2) + FrameHeaderSize).Int(), 2);
}

TEST(InterpConcurrency, NineProcessesFitATenthStops) {
    for (int n : {9, 10}) {
        Assembler a(11);
        int start = a.Emit(Opcode::Jump, 0, 0);
        int P = SetById(a);
        a.PatchY(start, a.Here());
        a.EmitY(Opcode::ConcurrentBegin, 0);
        int lastMark = 0;
        for (int id = 1; id <= n; ++id) {
            lastMark = a.Here();
            a.Mark(P);
            a.PushInt(id);
            a.CallR(P);
        }
        a.EmitY(Opcode::ConcurrentEnd, 0);
        a.Halt();
        RunCaptured(3);
        if (n == 9) {
            ASSERT_EQ(Machine.Status, RunStatus::Finished);
            EXPECT_EQ(S(Global(9)).Int(), 9);
        } else {
            EXPECT_EQ(Machine.Status, RunStatus::TooManyProcesses);
            EXPECT_EQ(Machine.CurrentProcess, 0);
            EXPECT_EQ(Proc(0).pc, lastMark + 1);
            EXPECT_EQ(Machine.ProcessCount, 9);
        }
    }
}

TEST(InterpConcurrency, EmptyCobeginDeadlocks) {
    Assembler a(0);
    a.EmitY(Opcode::ConcurrentBegin, 0);
    a.EmitY(Opcode::ConcurrentEnd, 0);
    a.Halt();
    RunCaptured();
    EXPECT_EQ(Machine.Status, RunStatus::Deadlock);
    EXPECT_EQ(Machine.StepCount, 2); // the deadlock step fetches nothing
    EXPECT_EQ(Machine.CurrentProcess, 0);
    EXPECT_EQ(Proc(0).pc, 2);
    EXPECT_FALSE(Proc(0).active);
}

// Routines for the semaphore tests: WAIT(global a) or SIGNAL(global a), then
// global `mark` := 1 (0: no mark), then return.
int SemRoutine(Assembler &a, const char *name, Opcode op, int sem, int mark) {
    int R = a.Routine(name, 1);
    a.Body(R);
    a.PushAddr(Global(sem));
    a.EmitY(op, 0);
    if (mark) a.Assign(Global(mark), 1);
    a.EmitY(Opcode::ExitProcedure, 0);
    return R;
}

TEST(InterpConcurrency, WaitBlocksUntilSignal) {
    // S := 1; COBEGIN W1; W2; SG COEND where W1 and W2 wait on S and then set
    // their mark, SG signals S. Whatever the order, both get through once and
    // S ends at 0: the first WAIT takes the unit, SIGNAL either releases the
    // blocked waiter (S stays 0) or adds the unit the second WAIT takes.
    for (uint64_t seed = 1; seed <= 100; ++seed) {
        Assembler a(3);
        int start = a.Emit(Opcode::Jump, 0, 0);
        int W1 = SemRoutine(a, "W1", Opcode::Wait, 0, 1);
        int W2 = SemRoutine(a, "W2", Opcode::Wait, 0, 2);
        int SG = SemRoutine(a, "SG", Opcode::Signal, 0, 0);
        a.PatchY(start, a.Here());
        a.Assign(Global(0), 1);
        a.EmitY(Opcode::ConcurrentBegin, 0);
        for (int r : {W1, W2, SG})
            a.CallNoArgs(r);
        a.EmitY(Opcode::ConcurrentEnd, 0);
        a.Halt();
        RunCaptured(seed);
        ASSERT_EQ(Machine.Status, RunStatus::Finished) << seed;
        EXPECT_EQ(S(Global(0)).Int(), 0) << seed;
        EXPECT_EQ(S(Global(1)).Int(), 1) << seed;
        EXPECT_EQ(S(Global(2)).Int(), 1) << seed;
        for (int k = 0; k <= 3; ++k)
            EXPECT_EQ(Proc(k).suspend, 0);
    }
}

TEST(InterpConcurrency, CrossedWaitsDeadlock) {
    // A: WAIT(S1); SIGNAL(S2). B: WAIT(S2); SIGNAL(S1). Both start at 0.
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        Assembler a(2);
        int start = a.Emit(Opcode::Jump, 0, 0);
        int A = a.Routine("A", 1);
        a.Body(A);
        a.PushAddr(Global(0));
        a.EmitY(Opcode::Wait, 0);
        a.PushAddr(Global(1));
        a.EmitY(Opcode::Signal, 0);
        a.EmitY(Opcode::ExitProcedure, 0);
        int B = a.Routine("B", 1);
        a.Body(B);
        a.PushAddr(Global(1));
        a.EmitY(Opcode::Wait, 0);
        a.PushAddr(Global(0));
        a.EmitY(Opcode::Signal, 0);
        a.EmitY(Opcode::ExitProcedure, 0);
        a.PatchY(start, a.Here());
        a.EmitY(Opcode::ConcurrentBegin, 0);
        a.CallNoArgs(A);
        a.CallNoArgs(B);
        a.EmitY(Opcode::ConcurrentEnd, 0);
        a.Halt();
        RunCaptured(seed);
        ASSERT_EQ(Machine.Status, RunStatus::Deadlock) << seed;
        EXPECT_EQ(Proc(1).suspend, Global(0));
        EXPECT_EQ(Proc(2).suspend, Global(1));
        EXPECT_TRUE(Proc(1).active && Proc(2).active);
        int cur = Machine.CurrentProcess;
        ASSERT_TRUE(cur == 1 || cur == 2);
        // The one that ran last stands after its WAIT (second instruction).
        EXPECT_EQ(Proc(cur).pc, Tables.IdentTable[cur == 1 ? A : B].Adr + 2);
    }
}

TEST(InterpConcurrency, MainProgramKeepsRunningAfterWait) {
    Assembler a(2);
    a.PushAddr(Global(0)); // S = 0
    a.EmitY(Opcode::Wait, 0);
    a.Assign(Global(1), 5);
    a.Halt();
    RunCaptured();
    ASSERT_EQ(Machine.Status, RunStatus::Finished);
    EXPECT_EQ(S(Global(1)).Int(), 5);
    EXPECT_EQ(Proc(0).suspend, Global(0));
    EXPECT_EQ(S(Global(0)).Int(), 0);
}

// Machine state for the direct scheduler and SIGNAL tests.
void FreshMachine() {
    ResetOptions();
    ResetMachine();
}

TEST(InterpConcurrency, SignalReleasesOrCounts) {
    constexpr int Sem = 50;
    struct Case {
        int value;
        int waiter; // -1: nobody waits
        int valueAfter;
        bool released;
    } cases[] = {
        {0, -1, 1, false},  {3, -1, 4, false},
        {0, 4, 0, true},    {0, 0, 0, true}, // process 0 is looked at too
        {-2, 3, -1, false},                  // a negative value grows even with a waiter
    };
    for (const Case &c : cases) {
        for (uint64_t seed = 1; seed <= 20; ++seed) {
            FreshMachine();
            SeedRandom(seed);
            S(Sem).SetInt(c.value);
            if (c.waiter >= 0) Proc(c.waiter).suspend = Sem;
            Proc(7).suspend = Sem + 1; // waits on another semaphore
            SignalSemaphore(Sem);
            EXPECT_EQ(S(Sem).Int(), c.valueAfter) << c.value << " " << c.waiter;
            if (c.waiter >= 0) {
                EXPECT_EQ(Proc(c.waiter).suspend, c.released ? 0 : Sem);
            }
            EXPECT_EQ(Proc(7).suspend, Sem + 1);
        }
    }
}

TEST(InterpConcurrency, SignalReleasesTheFirstWaiterFromARandomStart) {
    // SIGNAL looks at the processes start, start + 1, ... (mod 10), with the
    // start drawn uniformly from 0..9, and releases the first waiter it meets.
    // A waiter is therefore released from the starts after the waiter before
    // it (going round) up to itself, and its share of the releases is the
    // number of those starts in tenths. Waiters 1 and 2: process 2 only from
    // start 2, process 1 from the other nine. Waiters 8 and 9: process 9 only
    // from start 9. Waiters 0 and 9: process 0 only from start 0. Waiters 3
    // and 7: process 7 from starts 4..7, process 3 from 8, 9, 0..3. All ten
    // waiting: the start itself, each process a tenth of the time. A start
    // that never reaches 9 never releases process 9 from waiters 8 and 9 or
    // from all ten.
    constexpr int Sem = 50, Seeds = 20000, Processes = 10;
    struct Case {
        std::vector<int> waiters;
        std::array<int, Processes> tenths; // expected share of each process
    } cases[] = {
        {{1, 2}, {0, 9, 1, 0, 0, 0, 0, 0, 0, 0}},
        {{3, 7}, {0, 0, 0, 6, 0, 0, 0, 4, 0, 0}},
        {{8, 9}, {0, 0, 0, 0, 0, 0, 0, 0, 9, 1}},
        {{0, 9}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.waiters));
        FreshMachine();
        std::array<int, Processes> released{};
        for (uint64_t seed = 1; seed <= Seeds; ++seed) {
            for (int k = 0; k < Processes; ++k)
                Proc(k).suspend = 0;
            for (int w : c.waiters)
                Proc(w).suspend = Sem;
            SeedRandom(seed);
            const int k = SignalSemaphore(Sem);
            ASSERT_GE(k, 0) << seed;
            ASSERT_LT(k, Processes) << seed;
            ASSERT_EQ(Proc(k).suspend, 0) << seed;
            int stillWaiting = 0;
            for (int j = 0; j < Processes; ++j)
                stillWaiting += Proc(j).suspend == Sem;
            ASSERT_EQ(stillWaiting, static_cast<int>(c.waiters.size()) - 1) << seed;
            ASSERT_EQ(S(Sem).Int(), 0) << seed; // a release leaves the value alone
            ++released[static_cast<size_t>(k)];
        }
        for (int k = 0; k < Processes; ++k) {
            // Binomial(Seeds, p): within five standard deviations of its mean
            // (for p = 0.1, 2000 +- 212), and exactly 0 where p is 0.
            const double p = c.tenths[static_cast<size_t>(k)] / 10.0;
            const double mean = Seeds * p;
            const double tolerance = 5 * std::sqrt(Seeds * p * (1 - p));
            if (p > 0) {
                EXPECT_GT(released[static_cast<size_t>(k)], 0) << "process " << k;
            }
            EXPECT_NEAR(released[static_cast<size_t>(k)], mean, tolerance) << "process " << k;
        }
    }
}

TEST(InterpConcurrency, ChooseProcessCandidates) {
    FreshMachine();
    Proc(0).active = true; // never a candidate
    Proc(3).active = true;
    Proc(3).suspend = 9; // waiting
    Proc(5).active = true;
    Machine.CurrentProcess = 2;
    SeedRandom(1);
    for (int i = 0; i < 50; ++i) {
        ChooseProcess();
        ASSERT_EQ(Machine.Status, RunStatus::Running);
        EXPECT_EQ(Machine.CurrentProcess, 5);
    }
    Proc(5).active = false;
    Machine.CurrentProcess = 5;
    Machine.TimeSlice = 0;
    ChooseProcess();
    EXPECT_EQ(Machine.Status, RunStatus::Deadlock);
    EXPECT_EQ(Machine.CurrentProcess, 5); // the one that ran last
}

TEST(InterpConcurrency, ChooseProcessIsUniform) {
    // Three ready processes: each chosen about a third of the time; slices of
    // 1..8 each about an eighth.
    constexpr int Trials = 24000;
    FreshMachine();
    for (int k : {2, 5, 9})
        Proc(k).active = true;
    SeedRandom(99);
    std::array<int, 10> chosen{};
    std::array<int, 9> slices{};
    for (int i = 0; i < Trials; ++i) {
        ChooseProcess();
        ++chosen[Machine.CurrentProcess];
        ASSERT_GE(Machine.TimeSlice, 1);
        ASSERT_LE(Machine.TimeSlice, 8);
        ++slices[Machine.TimeSlice];
    }
    // 8000 expected, standard deviation about 73.
    for (int k : {2, 5, 9})
        EXPECT_NEAR(chosen[k], 8000, 400) << k;
    EXPECT_EQ(chosen[2] + chosen[5] + chosen[9], Trials);
    // 3000 expected, standard deviation about 51.
    for (int s = 1; s <= 8; ++s)
        EXPECT_NEAR(slices[s], 3000, 300) << s;
}

TEST(InterpConcurrency, TurnIsTimeSlicePlusOneInstructions) {
    // Process 1 counts one per instruction: its body is a ForUpStep that jumps
    // to itself, with the loop cells passed as its three parameters. Process 2
    // halts at its first instruction. So the count at the end is the number of
    // instructions process 1 ran before process 2 was first chosen. Each
    // decision draws the slice k (1..8) and then one of the ready processes
    // [1, 2]; a turn of process 1 is k + 1 instructions.
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        Assembler a(1);
        int start = a.Emit(Opcode::Jump, 0, 0);
        int Counter = a.Routine("COUNTER", 1, 3);
        a.Body(Counter);
        a.EmitY(Opcode::ForUpStep, a.Here());
        int Stopper = a.Routine("STOPPER", 1);
        a.Body(Stopper);
        a.Halt();
        a.PatchY(start, a.Here());
        a.EmitY(Opcode::ConcurrentBegin, 0);
        a.Mark(Counter);
        a.PushAddr(Global(0));
        a.PushInt(0);
        a.PushInt(32000);
        a.CallR(Counter);
        a.CallNoArgs(Stopper);
        a.EmitY(Opcode::ConcurrentEnd, 0);
        a.Halt();
        RunCaptured(seed);
        ASSERT_EQ(Machine.Status, RunStatus::Finished);

        SeedRandom(seed);
        int expected = 0;
        for (;;) {
            int k = 1 + RandomBelow(8);
            if (RandomBelow(2) == 1) break; // process 2
            expected += k + 1;
        }
        EXPECT_EQ(S(Global(0)).Int(), expected) << seed;
        // 10 instructions in the main program (Jump and the COBEGIN block),
        // then process 1's and process 2's Halt.
        EXPECT_EQ(Machine.StepCount, 10 + expected + 1) << seed;
        EXPECT_EQ(Machine.CurrentProcess, 2);
    }
}

} // namespace
