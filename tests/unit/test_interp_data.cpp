// Addressing, data movement, arithmetic and comparisons.
#include <gtest/gtest.h>

#include "tests/unit/asm.h"

namespace {

using testasm::Assembler;
using testasm::Global;
using testasm::Main;
using testasm::RunCaptured;
using testasm::S;

// Each case runs as its own small program that does global 0 := l op r. The operator leaves one
// cell, Store writes it to the global, and the test reads it back from there, so a pass also shows
// that the operator left its result directly above the address.
TEST(InterpData, IntegerOperationsWrapIn16Bits) {
    struct Case {
        Opcode op;
        // The operands are host ints but must lie in -32768..32767, because PushInt puts them into
        // 16-bit cells. The result column holds the value after wrapping.
        int l, r, result;
    } cases[] = {
        {Opcode::IntAdd, 32767, 1, -32768},
        {Opcode::IntSubtract, -32768, 1, 32767},
        {Opcode::IntMultiply, 256, 256, 0},
        {Opcode::IntMultiply, 300, 300, 24464}, // 90000 - 65536
        {Opcode::IntMultiply, -32768, -1, -32768},
        {Opcode::IntDivide, -7, 2, -3}, // toward zero
        {Opcode::IntDivide, 7, -2, -3},
        {Opcode::IntDivide, -7, -2, 3},
        {Opcode::IntDivide, -32768, -1, -32768}, // 32768 wraps
        {Opcode::IntModulo, -7, 2, -1},          // sign of the left operand
        {Opcode::IntModulo, 7, -2, 1},
        {Opcode::IntModulo, -32768, -1, 0},
        {Opcode::IntLess, -1, 1, 1}, // signed
        {Opcode::IntLess, 1, -1, 0},
        {Opcode::IntLessEqual, 5, 5, 1},
        {Opcode::IntGreater, -32768, 32767, 0},
        {Opcode::IntGreaterEqual, 5, 5, 1},
        {Opcode::IntEqual, 1, 1, 1},
        {Opcode::IntNotEqual, 1, 1, 0},
        {Opcode::Or, 0, 0, 0},
        {Opcode::Or, 0, 1, 1},
        {Opcode::And, 1, 0, 0},
        {Opcode::And, 1, 1, 1},
    };
    for (const Case &c : cases) {
        Assembler a(1);
        // The destination address is pushed before the value because Store expects the address in
        // the cell beneath the value.
        a.PushAddr(Global(0));
        a.PushInt(c.l);
        a.PushInt(c.r);
        a.EmitY(c.op, 0);
        a.EmitY(Opcode::Store, 0);
        a.Halt();
        RunCaptured();
        // EXPECT rather than ASSERT, so one failing row still lets the later rows run.
        EXPECT_EQ(Machine.Status, RunStatus::Finished);
        EXPECT_EQ(S(Global(0)).Int(), c.result) << OpcodeName(c.op) << " " << c.l << " " << c.r;
        EXPECT_EQ(Main().top, Global(0)); // everything popped: top is the last global
    }
}

// A division fault must leave the machine readable afterwards: pc is one past the failing
// instruction, top is on the left operand, and both operands are still in their cells.
TEST(InterpData, DivisionByZeroKeepsOperands) {
    for (Opcode op : {Opcode::IntDivide, Opcode::IntModulo}) {
        Assembler a(0);
        a.PushInt(9);
        a.PushInt(0);
        // EmitY returns the code index of the instruction, here 2 after the two pushes, so the
        // expected pc is 3.
        int at = a.EmitY(op, 0);
        a.Halt();
        RunCaptured();
        EXPECT_EQ(Machine.Status, RunStatus::DivideByZero);
        EXPECT_EQ(Main().pc, at + 1);
        // The main frame's header is s[0..4], so the operands went to 5 and 6.
        EXPECT_EQ(Main().top, 5);
        EXPECT_EQ(S(5).Int(), 9);
        // Cell 6 is above top by now, so this checks that the fault did not clear or overwrite the
        // right operand.
        EXPECT_EQ(S(6).Int(), 0);
    }
}

// The arithmetic operands and results are exactly representable in binary (3.75, -0.75, 0.25),
// which is why plain equality is enough and no tolerance is used.
TEST(InterpData, RealOperations) {
    struct Case {
        Opcode op;
        double l, r;
        double result; // reals; comparisons give 0/1 as integers
        bool isCompare;
    } cases[] = {
        {Opcode::RealAdd, 1.5, 2.25, 3.75, false},
        {Opcode::RealSubtract, 1.5, 2.25, -0.75, false},
        {Opcode::RealMultiply, 1.5, -2.0, -3.0, false},
        {Opcode::RealDivide, 1.0, 4.0, 0.25, false},
        {Opcode::RealEqual, 2.5, 2.5, 1, true},
        {Opcode::RealNotEqual, 2.5, 2.5, 0, true},
        {Opcode::RealLess, -1.5, 1.0, 1, true},
        {Opcode::RealLessEqual, 1.0, 1.0, 1, true},
        {Opcode::RealGreater, 1.0, 1.0, 0, true},
        {Opcode::RealGreaterEqual, 1.0, 2.0, 0, true},
    };
    for (const Case &c : cases) {
        Assembler a(1);
        a.PushAddr(Global(0));
        // LoadReal takes an index into the table of real constants, not the value itself; a.Real
        // enters the constant and returns that index.
        a.EmitY(Opcode::LoadReal, a.Real(c.l));
        a.EmitY(Opcode::LoadReal, a.Real(c.r));
        a.EmitY(c.op, 0);
        a.EmitY(Opcode::Store, 0);
        a.Halt();
        RunCaptured();
        // ASSERT leaves the whole test at the first failure, so the global is not read after a run
        // that stopped early.
        ASSERT_EQ(Machine.Status, RunStatus::Finished);
        // A comparison leaves an integer cell, so its result has to be read with Int(); 0 and 1
        // convert exactly for the check against the double.
        if (c.isCompare)
            EXPECT_EQ(S(Global(0)).Int(), c.result) << OpcodeName(c.op);
        else
            EXPECT_EQ(S(Global(0)).Real(), c.result) << OpcodeName(c.op);
    }
}

// The overflowing results, such as 1e39 or 3.4e38, still fit a host double. The fault must
// therefore come from the machine's own range check and cannot be found by looking for infinity.
TEST(InterpData, RealFaults) {
    struct Case {
        Opcode op;
        double l, r;
        RunStatus status;
    } cases[] = {
        {Opcode::RealDivide, 1.0, 0.0, RunStatus::DivideByZero},
        {Opcode::RealMultiply, 1e38, 10.0, RunStatus::RealOverflow},
        {Opcode::RealAdd, 1.7e38, 1.7e38, RunStatus::RealOverflow},
        {Opcode::RealSubtract, -1.7e38, 1.7e38, RunStatus::RealOverflow},
        {Opcode::RealDivide, 1e38, 1e-38, RunStatus::RealOverflow},
    };
    for (const Case &c : cases) {
        Assembler a(0);
        a.EmitY(Opcode::LoadReal, a.Real(c.l));
        a.EmitY(Opcode::LoadReal, a.Real(c.r));
        a.EmitY(c.op, 0);
        a.Halt();
        RunCaptured();
        EXPECT_EQ(Machine.Status, c.status) << OpcodeName(c.op);
        // Both operands stay; top is the left one.
        EXPECT_EQ(Main().top, 5);
        // The comparison is exact, so a cell must keep the double it was given. 1e38 rounded to
        // single precision would already fail here.
        EXPECT_EQ(S(5).Real(), c.l);
        EXPECT_EQ(S(6).Real(), c.r);
    }
}

TEST(InterpData, NegateByOperandKind) {
    Assembler a(2);
    a.PushAddr(Global(0));
    a.EmitY(Opcode::LoadReal, a.Real(-2.5));
    // The operand of Negate selects how the cell is treated, real here and integer below.
    a.EmitY(Opcode::Negate, TypeReal);
    a.EmitY(Opcode::Store, 0);
    a.PushAddr(Global(1));
    a.PushInt(-32768);
    // Negating -32768 gives 32768, which wraps back to -32768 in 16 bits.
    a.EmitY(Opcode::Negate, TypeInt);
    a.EmitY(Opcode::Store, 0);
    a.Halt();
    RunCaptured();
    ASSERT_EQ(Machine.Status, RunStatus::Finished);
    EXPECT_EQ(S(Global(0)).Real(), 2.5);
    EXPECT_EQ(S(Global(1)).Int(), -32768);
}

TEST(InterpData, IntToRealAndZeroCells) {
    // 7 + 3 as reals: IntToReal 1 converts the cell below the top, IntToReal 0
    // the top. A never-written cell (the integer 0) reads as the real 0.0.
    Assembler a(3);
    // With three globals top starts at 7, so the address goes to cell 8, the 7 to cell 9 and the 3
    // to cell 10. Both integers must be converted before RealAdd.
    a.PushAddr(Global(0));
    a.PushInt(7);
    a.PushInt(3);
    a.EmitY(Opcode::IntToReal, 1);
    a.EmitY(Opcode::IntToReal, 0);
    a.EmitY(Opcode::RealAdd, 0);
    a.EmitY(Opcode::Store, 0);
    a.PushAddr(Global(1));
    a.PushGlobal(Global(2)); // never written
    a.EmitY(Opcode::LoadReal, a.Real(0.0));
    a.EmitY(Opcode::RealEqual, 0);
    a.EmitY(Opcode::Store, 0);
    a.Halt();
    RunCaptured();
    ASSERT_EQ(Machine.Status, RunStatus::Finished);
    EXPECT_EQ(S(Global(0)).Real(), 10.0);
    EXPECT_EQ(S(Global(1)).Int(), 1);
    EXPECT_EQ(Main().top, Global(2));
}

TEST(InterpData, IndexBounds) {
    struct Case {
        int low, high, elsz, index;
        bool scaled;
        int offset; // -1: INVALID INDEX
    } cases[] = {
        {1, 10, 1, 1, false, 0},   {1, 10, 1, 10, false, 9}, {1, 10, 1, 0, false, -1},
        {1, 10, 1, 11, false, -1}, {-2, 2, 3, 1, true, 9}, // (1 - -2) * 3
        {-2, 2, 3, -3, true, -1},
    };
    for (const Case &c : cases) {
        Assembler a(1);
        int arr = a.Array(c.low, c.high, c.elsz);
        a.PushAddr(Global(0));
        // The 100 need not be the address of a real array, since indexing only adds to it and the
        // program does not dereference the sum.
        a.PushInt(100); // the array's address
        a.PushInt(c.index);
        // The unscaled cases all have an element size of 1. For bounds -2..2, size 3 and index 1,
        // the scaled form gives 100 + 9 = 109.
        a.EmitY(c.scaled ? Opcode::IndexScaled : Opcode::IndexUnit, arr);
        a.EmitY(Opcode::Store, 0);
        a.Halt();
        RunCaptured();
        if (c.offset < 0) {
            EXPECT_EQ(Machine.Status, RunStatus::InvalidIndex) << c.index;
            // Unlike a division fault, an index fault does not lower top: the destination is in
            // cell 6, the array address in 7 and the rejected index in 8, where top stays.
            EXPECT_EQ(Main().top, Global(0) + 3); // address and index stay
            EXPECT_EQ(S(Main().top).Int(), c.index);
        } else {
            EXPECT_EQ(Machine.Status, RunStatus::Finished) << c.index;
            EXPECT_EQ(S(Global(0)).Int(), 100 + c.offset);
        }
    }
}

TEST(InterpData, LoadBlockAndCopyBlock) {
    // Globals 0..9 at addresses 5..14. A 3-cell block at 5 holds 1, 2.5, 3;
    // LoadBlock leaves the copies where the address was.
    Assembler a(10);
    a.Assign(5, 1);
    a.PushAddr(6);
    a.EmitY(Opcode::LoadReal, a.Real(2.5));
    a.EmitY(Opcode::Store, 0);
    a.Assign(7, 3);
    a.PushAddr(5);
    // The address was pushed into cell 15 and the first copied cell replaces it, so three cells
    // raise top from 14 to 17. This runs before the copies below, so cells 15 to 17 keep the
    // original values.
    a.EmitY(Opcode::LoadBlock, 3);
    // Overlapping copy from 5 to 6 of 3 cells, front to back: 5,6,7,8 all get
    // the first cell's value.
    a.PushAddr(10);
    a.PushInt(7);
    a.EmitY(Opcode::Store, 0);
    // CopyBlock takes the destination beneath the source, so this copies cell 10 to cell 11.
    a.PushAddr(11);
    a.PushAddr(10);
    a.EmitY(Opcode::CopyBlock, 1); // a plain one-cell copy first
    a.PushAddr(6);
    a.PushAddr(5);
    // The order of copying matters: 5 goes to 6, then the new 6 to 7, then the new 7 to 8. A copy
    // that preserved the source would leave 2.5 in 7 and 3 in 8.
    a.EmitY(Opcode::CopyBlock, 3);
    a.Halt();
    RunCaptured();
    ASSERT_EQ(Machine.Status, RunStatus::Finished);
    // The loaded copies sit at 15, 16, 17 (top was 14).
    EXPECT_EQ(Main().top, 17);
    EXPECT_EQ(S(15).Int(), 1);
    EXPECT_EQ(S(16).Real(), 2.5);
    EXPECT_EQ(S(17).Int(), 3);
    EXPECT_EQ(S(11).Int(), 7);
    for (int k = 5; k <= 8; ++k)
        EXPECT_EQ(S(k).Int(), 1) << k;
}

TEST(InterpData, StorageOverflow) {
    // Process 0's limit is 400; top starts at Vsze - 1.
    struct Case {
        int vsze, pushesBeforeFault;
    } cases[] = {{399, 2}, {400, 1}, {401, 0}, {402, 0}};
    for (const Case &c : cases) {
        // Subtracting the header makes the whole main frame vsze cells. For 399, top starts at
        // 398, the pushes into 399 and 400 succeed, and the third raises top to 401 and stops with
        // pc 3.
        Assembler a(c.vsze - FrameHeaderSize);
        // Three pushes are enough to reach the fault even in the case with the most room, which
        // allows two.
        for (int k = 0; k < 3; ++k)
            a.PushInt(k + 1);
        a.Halt();
        RunCaptured();
        EXPECT_EQ(Machine.Status, RunStatus::StorageOverflow) << c.vsze;
        EXPECT_EQ(Main().pc, c.pushesBeforeFault + 1);
        EXPECT_EQ(Main().top, c.vsze + c.pushesBeforeFault); // increased by the failed push
    }
    // LoadBlock beyond the limit copies nothing.
    Assembler a(394); // top 398
    a.PushAddr(5);
    // The address takes cell 399, and three cells from there would end at 401, one past the limit.
    // Here top ends below the address, not raised as after a failed push.
    a.EmitY(Opcode::LoadBlock, 3);
    a.Halt();
    RunCaptured();
    EXPECT_EQ(Machine.Status, RunStatus::StorageOverflow);
    EXPECT_EQ(Main().top, 398);
}

TEST(InterpData, CopiesThroughAddresses) {
    // Dereference, LoadIndirect and Store copy whole cells, reals included.
    Assembler a(4);
    a.PushAddr(Global(0));
    a.EmitY(Opcode::LoadReal, a.Real(6.25));
    a.EmitY(Opcode::Store, 0);
    a.Assign(Global(1), Global(0)); // global 1 holds the address of global 0
    a.PushAddr(Global(2));
    // LoadIndirect reads global 1, takes its value 5 as an address and pushes the cell found
    // there, which is the real 6.25.
    a.Emit(Opcode::LoadIndirect, 1, Global(1));
    a.EmitY(Opcode::Store, 0);
    a.PushAddr(Global(3));
    // An address is an ordinary integer, so pushing the number 5 works as well as PushAddr for the
    // Dereference that follows.
    a.PushInt(Global(0));
    a.EmitY(Opcode::Dereference, 0);
    a.EmitY(Opcode::Store, 0);
    a.Halt();
    RunCaptured();
    ASSERT_EQ(Machine.Status, RunStatus::Finished);
    EXPECT_EQ(S(Global(2)).Real(), 6.25);
    EXPECT_EQ(S(Global(3)).Real(), 6.25);
}

TEST(InterpData, NotAndAddOffset) {
    Assembler a(3);
    a.PushAddr(Global(0));
    a.PushInt(0);
    a.EmitY(Opcode::Not, 0);
    a.EmitY(Opcode::Store, 0);
    a.PushAddr(Global(1));
    a.PushInt(2); // any non-zero value is TRUE
    a.EmitY(Opcode::Not, 0);
    a.EmitY(Opcode::Store, 0);
    a.PushAddr(Global(2));
    a.PushInt(32767);
    // Address offsets wrap like other integers: 32767 + 2 = 32769, which reads as -32767.
    a.EmitY(Opcode::AddOffset, 2);
    a.EmitY(Opcode::Store, 0);
    a.Halt();
    RunCaptured();
    ASSERT_EQ(Machine.Status, RunStatus::Finished);
    EXPECT_EQ(S(Global(0)).Int(), 1);
    EXPECT_EQ(S(Global(1)).Int(), 0);
    EXPECT_EQ(S(Global(2)).Int(), -32767);
}

TEST(InterpData, OtherCodesDoNothing) {
    for (int op : {13, 66, 127, -1, -128}) {
        Assembler a(1);
        a.Assign(Global(0), 7);
        // The operands are non-zero so that an instruction which wrongly used them would be more
        // likely to disturb the global, top or the step count.
        a.EmitRaw(op, 5, 1234);
        a.Halt();
        RunCaptured();
        EXPECT_EQ(Machine.Status, RunStatus::Finished) << op;
        EXPECT_EQ(S(Global(0)).Int(), 7);
        EXPECT_EQ(Main().top, Global(0));
        EXPECT_EQ(Machine.StepCount, 5); // 3 + the no-op + Halt
    }
}

} // namespace
