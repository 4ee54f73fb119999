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
#pragma once

// An operand and an integer operation on it and the top cell.
#define HALVIC_OPERAND_ROWS(X, op)                                                                 \
    X(Const##op, 2, true, PushInt, op)                                                             \
    X(Global##op, 2, true, LoadGlobal, op)                                                         \
    X(Local##op, 2, true, LoadValueAt, op)
// The same for a comparison, each first with the branch on it.
#define HALVIC_OPERAND_COMPARE_ROWS(X, op)                                                         \
    X(Const##op##Jump, 3, true, PushInt, op, JumpIfFalseTo)                                        \
    X(Const##op, 2, true, PushInt, op)                                                             \
    X(Global##op##Jump, 3, true, LoadGlobal, op, JumpIfFalseTo)                                    \
    X(Global##op, 2, true, LoadGlobal, op)                                                         \
    X(Local##op##Jump, 3, true, LoadValueAt, op, JumpIfFalseTo)                                    \
    X(Local##op, 2, true, LoadValueAt, op)
// A variable compared with a constant, and the branch on it.
#define HALVIC_VARIABLE_CONST_JUMP_ROWS(X, op)                                                     \
    X(GlobalConst##op##Jump, 4, true, LoadGlobal, PushInt, op, JumpIfFalseTo)                      \
    X(LocalConst##op##Jump, 4, true, LoadValueAt, PushInt, op, JumpIfFalseTo)
#define HALVIC_FOR_COMPARISONS(X, ROWS)                                                            \
    ROWS(X, IntEqual)                                                                              \
    ROWS(X, IntNotEqual)                                                                           \
    ROWS(X, IntLess)                                                                               \
    ROWS(X, IntLessEqual)                                                                          \
    ROWS(X, IntGreater)                                                                            \
    ROWS(X, IntGreaterEqual)

#define HALVIC_FUSED(X)                                                                            \
    /* Assignments to a global variable: s[a] := ... */                                            \
    X(AssignAddConst, 5, m.PushesAddress(), PushInt, LoadGlobal, PushInt, IntAdd, Store)           \
    X(AssignAddGlobal, 5, m.PushesAddress(), PushInt, LoadGlobal, LoadGlobal, IntAdd, Store)       \
    X(AssignSubtractConst, 5, m.PushesAddress(), PushInt, LoadGlobal, PushInt, IntSubtract, Store) \
    X(AssignSubtractGlobal, 5, m.PushesAddress(), PushInt, LoadGlobal, LoadGlobal, IntSubtract,    \
      Store)                                                                                       \
    X(AssignConst, 3, m.PushesAddress(), PushInt, PushInt, Store)                                  \
    /* Array elements indexed by a global variable */                                              \
    X(PushIndexGlobalLoad, 4, true, PushInt, LoadGlobal, IndexIn, Dereference)                     \
    X(PushIndexGlobal, 3, true, PushInt, LoadGlobal, IndexIn)                                      \
    X(IndexGlobalLoad, 3, true, LoadGlobal, IndexIn, Dereference)                                  \
    X(IndexGlobal, 2, true, LoadGlobal, IndexIn)                                                   \
    /* s[s[t]] := c */                                                                             \
    X(StoreConst, 2, true, PushInt, Store)                                                         \
    /* s[display[x] + a] := s[display[y] + c], then perhaps a jump */                              \
    X(AssignLocalJump, 4, true, LoadAddressAt, LoadValueAt, Store, JumpTo)                         \
    X(AssignLocal, 3, true, LoadAddressAt, LoadValueAt, Store)                                     \
    /* s[a] := real(s[v]); IntToReal 0 converts the top */                                         \
    X(AssignRealOfGlobal, 4, m.PushesAddress() && m.A(2) == 0, PushInt, LoadGlobal, IntToReal,     \
      Store)                                                                                       \
    HALVIC_FOR_COMPARISONS(X, HALVIC_VARIABLE_CONST_JUMP_ROWS)                                     \
    /* A local variable and a constant in an integer operation */                                  \
    X(LocalConstIntAdd, 3, true, LoadValueAt, PushInt, IntAdd)                                     \
    X(LocalConstIntSubtract, 3, true, LoadValueAt, PushInt, IntSubtract)                           \
    X(LocalConstIntMultiply, 3, true, LoadValueAt, PushInt, IntMultiply)                           \
    HALVIC_OPERAND_ROWS(X, IntAdd)                                                                 \
    HALVIC_OPERAND_ROWS(X, IntSubtract)                                                            \
    HALVIC_OPERAND_ROWS(X, IntMultiply)                                                            \
    HALVIC_OPERAND_ROWS(X, IntDivide)                                                              \
    HALVIC_OPERAND_ROWS(X, IntModulo)                                                              \
    HALVIC_FOR_COMPARISONS(X, HALVIC_OPERAND_COMPARE_ROWS)                                         \
    /* A global real operand and a real operation on it and the top cell */                        \
    X(GlobalRealAdd, 2, true, LoadGlobal, RealAdd)                                                 \
    X(GlobalRealSubtract, 2, true, LoadGlobal, RealSubtract)                                       \
    X(GlobalRealMultiply, 2, true, LoadGlobal, RealMultiply)                                       \
    X(GlobalRealDivide, 2, true, LoadGlobal, RealDivide)                                           \
    /* A comparison of the two top cells and the branch on it */                                   \
    X(IntEqualJump, 2, true, IntEqual, JumpIfFalseTo)                                              \
    X(IntNotEqualJump, 2, true, IntNotEqual, JumpIfFalseTo)                                        \
    X(IntLessJump, 2, true, IntLess, JumpIfFalseTo)                                                \
    X(IntLessEqualJump, 2, true, IntLessEqual, JumpIfFalseTo)                                      \
    X(IntGreaterJump, 2, true, IntGreater, JumpIfFalseTo)                                          \
    X(IntGreaterEqualJump, 2, true, IntGreaterEqual, JumpIfFalseTo)                                \
    /* Two pushes */                                                                               \
    X(PushIntGlobal, 2, true, PushInt, LoadGlobal)                                                 \
    /* A call with one argument cell or none: the Call enters the frame just */                    \
    /* marked, of a routine whose facts are usable */                                              \
    X(MarkCall, 2, m.CallsMarked(0), MarkFrame, Call)                                              \
    X(MarkCallLocalConstIntAdd, 5, m.CallsMarked(1), MarkFrame, LoadValueAt, PushInt, IntAdd,      \
      Call)                                                                                        \
    X(MarkCallLocalConstIntSubtract, 5, m.CallsMarked(1), MarkFrame, LoadValueAt, PushInt,         \
      IntSubtract, Call)                                                                           \
    X(MarkCallConst, 3, m.CallsMarked(1), MarkFrame, PushInt, Call)                                \
    X(MarkCallGlobal, 3, m.CallsMarked(1), MarkFrame, LoadGlobal, Call)                            \
    X(MarkCallLocal, 3, m.CallsMarked(1), MarkFrame, LoadValueAt, Call)                            \
    /* A Call through the RoutineFacts of its frame's routine */                                   \
    X(CallKnown, 1, true, Call)
