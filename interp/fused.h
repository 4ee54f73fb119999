// The fused operations, one row each: X(name, length, guard, parts...).
//
// The parts are the plain decoded operations that the fused one stands for,
// in order; length is their number. The guard is a condition on the parts'
// operands, checked by the decoder on `m` (a FusedMatch, decode.cpp), that the
// pattern alone does not express. The decoder makes the first row whose parts
// and guard match at a code index, so the row order is the match priority: a
// longer pattern comes before a shorter one that begins the same way.
//
// The run loop's handler of each row (fused_cases.h) runs the parts at once
// when none of them can fail or end the grant, and otherwise runs the first
// part alone; the matcher, the handlers' labels, FusedLength and the tests'
// shape check all come from these rows.
//
// Operand parts: Const is PushInt, Global LoadGlobal, Local LoadValueAt.
//
// A row stays only where it pays on ordinary programs: the decoder makes it
// for some program outside the benchmarks (the examples, the programs of
// tests/cases, bench/corpus; the test fused-census checks this), and taking
// it out raises the host instructions that callgrind counts for one of them.
#pragma once

#define HALVIC_FUSED(X)                                                                            \
    /* Assignments to a global variable: s[a] := ... */                                            \
    X(AssignAddConst, 5, m.PushesAddress(), PushInt, LoadGlobal, PushInt, IntAdd, Store)           \
    X(AssignSubtractConst, 5, m.PushesAddress(), PushInt, LoadGlobal, PushInt, IntSubtract, Store) \
    X(AssignConst, 3, m.PushesAddress(), PushInt, PushInt, Store)                                  \
    /* Array elements indexed by a global variable */                                              \
    X(PushIndexGlobalLoad, 4, true, PushInt, LoadGlobal, IndexIn, Dereference)                     \
    X(PushIndexGlobal, 3, true, PushInt, LoadGlobal, IndexIn)                                      \
    X(IndexGlobal, 2, true, LoadGlobal, IndexIn)                                                   \
    /* s[display[x] + a] := s[display[y] + c], then perhaps a jump */                              \
    X(AssignLocalJump, 4, true, LoadAddressAt, LoadValueAt, Store, JumpTo)                         \
    X(AssignLocal, 3, true, LoadAddressAt, LoadValueAt, Store)                                     \
    /* A variable compared with a constant, and the branch on it */                                \
    X(GlobalConstIntEqualJump, 4, true, LoadGlobal, PushInt, IntEqual, JumpIfFalseTo)              \
    X(LocalConstIntEqualJump, 4, true, LoadValueAt, PushInt, IntEqual, JumpIfFalseTo)              \
    X(LocalConstIntNotEqualJump, 4, true, LoadValueAt, PushInt, IntNotEqual, JumpIfFalseTo)        \
    X(LocalConstIntLessJump, 4, true, LoadValueAt, PushInt, IntLess, JumpIfFalseTo)                \
    X(GlobalConstIntLessEqualJump, 4, true, LoadGlobal, PushInt, IntLessEqual, JumpIfFalseTo)      \
    X(GlobalConstIntGreaterJump, 4, true, LoadGlobal, PushInt, IntGreater, JumpIfFalseTo)          \
    X(LocalConstIntGreaterJump, 4, true, LoadValueAt, PushInt, IntGreater, JumpIfFalseTo)          \
    X(GlobalConstIntGreaterEqualJump, 4, true, LoadGlobal, PushInt, IntGreaterEqual,               \
      JumpIfFalseTo)                                                                               \
    /* A local variable and a constant in an integer operation */                                  \
    X(LocalConstIntAdd, 3, true, LoadValueAt, PushInt, IntAdd)                                     \
    X(LocalConstIntSubtract, 3, true, LoadValueAt, PushInt, IntSubtract)                           \
    /* An operand and an integer operation on it and the top cell; the branch */                   \
    /* on a comparison comes before the comparison alone */                                        \
    X(ConstIntAdd, 2, true, PushInt, IntAdd)                                                       \
    X(GlobalIntAdd, 2, true, LoadGlobal, IntAdd)                                                   \
    X(LocalIntAdd, 2, true, LoadValueAt, IntAdd)                                                   \
    X(ConstIntSubtract, 2, true, PushInt, IntSubtract)                                             \
    X(LocalIntSubtract, 2, true, LoadValueAt, IntSubtract)                                         \
    X(ConstIntMultiply, 2, true, PushInt, IntMultiply)                                             \
    X(ConstIntDivide, 2, true, PushInt, IntDivide)                                                 \
    X(ConstIntModulo, 2, true, PushInt, IntModulo)                                                 \
    X(LocalIntModulo, 2, true, LoadValueAt, IntModulo)                                             \
    X(ConstIntEqualJump, 3, true, PushInt, IntEqual, JumpIfFalseTo)                                \
    X(ConstIntEqual, 2, true, PushInt, IntEqual)                                                   \
    X(LocalIntEqualJump, 3, true, LoadValueAt, IntEqual, JumpIfFalseTo)                            \
    X(ConstIntNotEqualJump, 3, true, PushInt, IntNotEqual, JumpIfFalseTo)                          \
    X(LocalIntNotEqualJump, 3, true, LoadValueAt, IntNotEqual, JumpIfFalseTo)                      \
    X(ConstIntLess, 2, true, PushInt, IntLess)                                                     \
    X(LocalIntLessJump, 3, true, LoadValueAt, IntLess, JumpIfFalseTo)                              \
    X(LocalIntLessEqualJump, 3, true, LoadValueAt, IntLessEqual, JumpIfFalseTo)                    \
    X(LocalIntLessEqual, 2, true, LoadValueAt, IntLessEqual)                                       \
    X(ConstIntGreaterJump, 3, true, PushInt, IntGreater, JumpIfFalseTo)                            \
    X(LocalIntGreaterJump, 3, true, LoadValueAt, IntGreater, JumpIfFalseTo)                        \
    /* A global real operand and a real operation on it and the top cell */                        \
    X(GlobalRealAdd, 2, true, LoadGlobal, RealAdd)                                                 \
    X(GlobalRealMultiply, 2, true, LoadGlobal, RealMultiply)                                       \
    /* A comparison of the two top cells and the branch on it */                                   \
    X(IntNotEqualJump, 2, true, IntNotEqual, JumpIfFalseTo)                                        \
    X(IntGreaterJump, 2, true, IntGreater, JumpIfFalseTo)                                          \
    /* Two pushes */                                                                               \
    X(PushIntGlobal, 2, true, PushInt, LoadGlobal)                                                 \
    /* A call with one argument cell or none: the Call enters the frame just */                    \
    /* marked, of a routine whose facts are usable */                                              \
    X(MarkCall, 2, m.CallsMarked(0), MarkFrame, Call)                                              \
    X(MarkCallLocalConstIntAdd, 5, m.CallsMarked(1), MarkFrame, LoadValueAt, PushInt, IntAdd,      \
      Call)                                                                                        \
    X(MarkCallLocalConstIntSubtract, 5, m.CallsMarked(1), MarkFrame, LoadValueAt, PushInt,         \
      IntSubtract, Call)                                                                           \
    X(MarkCallGlobal, 3, m.CallsMarked(1), MarkFrame, LoadGlobal, Call)                            \
    /* A Call through the RoutineFacts of its frame's routine */                                   \
    X(CallKnown, 1, true, Call)
