// The run loop's own form of the code table, made once before a run: every
// instruction becomes a decoded operation whose operands are resolved as far
// as the tables allow (a global variable's absolute address, an array's
// bounds, a routine's frame size, a jump target known to lie in the code),
// and common short sequences become one fused operation.
//
// The decoded code has one entry per code index, so a code index and its
// entry are the same number: a fused operation stands at the index of its
// first instruction, and the entries after it keep the plain form of their
// own instructions, so that a jump into the middle of a sequence, or a fused
// operation that cannot run at once, goes on step by step. A fused operation
// reads the operands of its parts from its own entry and the entries that
// follow it.
//
// Every operation named here is a case of the run loop (interpret.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "program/tables.h"

// The operation codes that keep their form: A = y, B = x, every check at run
// time. Call also has C = its own code index + 1, the return address.
#define HALVIC_PLAIN_OPERATIONS(X)                                                                 \
    X(ConcurrentBegin)                                                                             \
    X(ConcurrentEnd)                                                                               \
    X(Wait)                                                                                        \
    X(Signal)                                                                                      \
    X(StandardFunction)                                                                            \
    X(AddOffset)                                                                                   \
    X(CaseSwitch)                                                                                  \
    X(Call)                                                                                        \
    X(LoadBlock)                                                                                   \
    X(CopyBlock)                                                                                   \
    X(IntToReal)                                                                                   \
    X(Read)                                                                                        \
    X(WriteString)                                                                                 \
    X(Write)                                                                                       \
    X(WriteWidth)                                                                                  \
    X(Halt)                                                                                        \
    X(ExitProcedure)                                                                               \
    X(ExitFunction)                                                                                \
    X(Dereference)                                                                                 \
    X(Not)                                                                                         \
    X(Negate)                                                                                      \
    X(WriteRealFixed)                                                                              \
    X(Store)                                                                                       \
    X(RealEqual)                                                                                   \
    X(RealNotEqual)                                                                                \
    X(RealLess)                                                                                    \
    X(RealLessEqual)                                                                               \
    X(RealGreater)                                                                                 \
    X(RealGreaterEqual)                                                                            \
    X(IntEqual)                                                                                    \
    X(IntNotEqual)                                                                                 \
    X(IntLess)                                                                                     \
    X(IntLessEqual)                                                                                \
    X(IntGreater)                                                                                  \
    X(IntGreaterEqual)                                                                             \
    X(Or)                                                                                          \
    X(IntAdd)                                                                                      \
    X(IntSubtract)                                                                                 \
    X(RealAdd)                                                                                     \
    X(RealSubtract)                                                                                \
    X(And)                                                                                         \
    X(IntMultiply)                                                                                 \
    X(IntDivide)                                                                                   \
    X(IntModulo)                                                                                   \
    X(RealMultiply)                                                                                \
    X(RealDivide)                                                                                  \
    X(ReadLine)                                                                                    \
    X(WriteLine)                                                                                   \
    X(SelectFile)                                                                                  \
    X(FileControl)

// X(name) for every decoded operation.
#define HALVIC_OPERATIONS(X)                                                                       \
    HALVIC_PLAIN_OPERATIONS(X)                                                                     \
    /* CaseLabel reached in the flow of control, codes outside 0..65 */                            \
    X(Nop)                                                                                         \
    /* the entry after the last code index: the fetch finds no code there */                       \
    X(OffTheCode)                                                                                  \
    /* an operand fixed in the code that fails the instruction's first check */                    \
    X(FailLevel)                                                                                   \
    X(FailTableIndex)                                                                              \
    /* resolved forms; A is the operand named */                                                   \
    X(PushInt)        /* LoadConstant, LoadAddress at level 1: A = the cell's bits */              \
    X(LoadGlobal)     /* LoadValue at level 1: A = the address, valid */                           \
    X(LoadAddressAt)  /* LoadAddress at level x (valid): B = x, A = y */                           \
    X(LoadValueAt)    /* LoadValue at level x (valid): B = x, A = y */                             \
    X(LoadIndirectAt) /* LoadIndirect at level x (valid): B = x, A = y */                          \
    /* UpdateDisplay other than from one level to the next: A = y, B = x */                        \
    X(UpdateDisplay)                                                                               \
    /* Jump, JumpIfFalse and the FOR operations: A = y, a target outside the code */               \
    X(Jump)                                                                                        \
    X(JumpIfFalse)                                                                                 \
    X(ForUpInit)                                                                                   \
    X(ForUpStep)                                                                                   \
    X(ForDownInit)                                                                                 \
    X(ForDownStep)                                                                                 \
    X(JumpTo)        /* Jump, target in the code: A = target */                                    \
    X(JumpIfFalseTo) /* JumpIfFalse, target in the code: A = target */                             \
    X(ForUpInitTo)   /* the FOR operations, target in the code: A = target */                      \
    X(ForUpStepTo)                                                                                 \
    X(ForDownInitTo)                                                                               \
    X(ForDownStepTo)                                                                               \
    X(UpdateDisplayOne) /* UpdateDisplay x, x + 1 (valid levels): A = y */                         \
    X(MarkFrame) /* MarkStack: A = frame size (at least the header), B = routine, C = Vsze */      \
    X(CallKnown) /* Call through the RoutineFacts of its frame's routine; operands as Call */      \
    X(IndexIn)   /* IndexUnit, IndexScaled: A = scale (1 or Elsz), B = Low, C = High */            \
    X(PushReal)  /* LoadReal: A = the RealTable index, valid */                                    \
    /* fused sequences; the parts' operands stay in their own entries */                           \
    X(StoreConst)           /* PushInt c; Store: s[s[t]] := c */                                   \
    X(AssignConst)          /* PushInt a; PushInt c; Store: s[a] := c */                           \
    X(AssignAddConst)       /* PushInt a; LoadGlobal b; PushInt c; IntAdd; Store */                \
    X(AssignAddGlobal)      /* PushInt a; LoadGlobal b; LoadGlobal c; IntAdd; Store */             \
    X(AssignSubtractConst)  /* PushInt a; LoadGlobal b; PushInt c; IntSubtract; Store */           \
    X(AssignSubtractGlobal) /* PushInt a; LoadGlobal b; LoadGlobal c; IntSubtract; Store */        \
    X(IndexGlobal)          /* LoadGlobal i; IndexIn */                                            \
    X(IndexGlobalLoad)      /* LoadGlobal i; IndexIn; Dereference */                               \
    X(PushIndexGlobal)      /* PushInt a; LoadGlobal i; IndexIn */                                 \
    X(PushIndexGlobalLoad)  /* PushInt a; LoadGlobal i; IndexIn; Dereference */                    \
    X(PushIntGlobal)        /* PushInt c; LoadGlobal v: two pushes */                              \
    X(AssignRealOfGlobal)   /* PushInt a; LoadGlobal v; IntToReal 0; Store: s[a] := real(s[v]) */  \
    X(AssignLocal)          /* LoadAddressAt x,a; LoadValueAt y,c; Store */                        \
    X(AssignLocalJump)      /* the same and JumpTo */                                              \
    /* MarkFrame, one argument or none, Call, where the Call enters the frame */                   \
    /* just marked with the facts of its routine usable: MarkCall, then the */                     \
    /* argument as PushInt, LoadGlobal, LoadValueAt, or a local and a constant */                  \
    X(MarkCall)                                                                                    \
    X(MarkCallConst)                                                                               \
    X(MarkCallGlobal)                                                                              \
    X(MarkCallLocal)                                                                               \
    X(MarkCallLocalConstIntAdd)                                                                    \
    X(MarkCallLocalConstIntSubtract)                                                               \
    /* an operand (Const: PushInt, Global: LoadGlobal, Local: LoadValueAt) and an */               \
    /* integer operation on it and the top cell; with Jump, then JumpIfFalseTo */                  \
    HALVIC_OPERAND_FAMILY(X, IntAdd)                                                               \
    HALVIC_OPERAND_FAMILY(X, IntSubtract)                                                          \
    HALVIC_OPERAND_FAMILY(X, IntMultiply)                                                          \
    /* LoadValueAt v; PushInt c; the operation on v and c */                                       \
    X(LocalConstIntAdd)                                                                            \
    X(LocalConstIntSubtract)                                                                       \
    X(LocalConstIntMultiply)                                                                       \
    HALVIC_OPERAND_FAMILY(X, IntDivide)                                                            \
    HALVIC_OPERAND_FAMILY(X, IntModulo)                                                            \
    HALVIC_COMPARISONS(HALVIC_COMPARE_FAMILY, X)                                                   \
    /* a global real operand and a real operation on it and the top cell */                        \
    X(GlobalRealAdd)                                                                               \
    X(GlobalRealSubtract)                                                                          \
    X(GlobalRealMultiply)                                                                          \
    X(GlobalRealDivide)

// The integer comparisons, with the C++ operator of each.
#define HALVIC_COMPARISONS(Y, X)                                                                   \
    Y(X, IntEqual, ==)                                                                             \
    Y(X, IntNotEqual, !=)                                                                          \
    Y(X, IntLess, <)                                                                               \
    Y(X, IntLessEqual, <=)                                                                         \
    Y(X, IntGreater, >)                                                                            \
    Y(X, IntGreaterEqual, >=)

#define HALVIC_OPERAND_FAMILY(X, op) X(Const##op) X(Global##op) X(Local##op)
// A comparison with an operand, the same and JumpIfFalseTo, the comparison of
// the two top cells and JumpIfFalseTo, and LoadGlobal|LoadValueAt v; PushInt c;
// the comparison of v and c; JumpIfFalseTo.
#define HALVIC_COMPARE_FAMILY(X, op, sym)                                                          \
    HALVIC_OPERAND_FAMILY(X, op)                                                                   \
    HALVIC_OPERAND_FAMILY(X, op##Jump) X(op##Jump) X(GlobalConst##op##Jump) X(LocalConst##op##Jump)

enum class DecodedOp : uint8_t {
#define HALVIC_ENUM_ENTRY(name) name,
    HALVIC_OPERATIONS(HALVIC_ENUM_ENTRY)
#undef HALVIC_ENUM_ENTRY
};

// One decoded instruction. Handler holds the DecodedOp when the decoder
// leaves it; a run loop with threaded dispatch replaces it by the address of
// the operation's code.
struct DecodedInstruction {
    uintptr_t Handler;
    int32_t A;
    int16_t B;
    int16_t C;
};

// Entries 0..CodeMax are the code table; CodeMax + 1 is OffTheCode; the run
// loop uses the last two entries for an instruction that executes with the
// program counter of another process (process creation) and its end.
constexpr int DecodedEnd = CodeMax + 1;
constexpr int DecodedScratch = CodeMax + 2;
constexpr int DecodedSize = CodeMax + 4;

// What a Call needs of the routine that a frame names, resolved before the
// run for every IdentTable index: the code index of its first instruction and
// its static level, when the level leaves room for the display entry above it
// (1..6) and the entry lies in the code; Level 0 otherwise, and Call then
// makes all its checks at run time.
struct RoutineFacts {
    int16_t Entry = 0;
    uint8_t Level = 0;
};

struct DecodedProgram {
    std::array<DecodedInstruction, DecodedSize> Code;
    std::array<DecodedInstruction, DecodedSize> Plain; // the same without fused operations
    std::array<RoutineFacts, IdentMax + 1> Routines;
};

// Decodes the program tables' code; with fuse false no fused operation is made
// (Code equals Plain).
void DecodeProgram(DecodedProgram &program, bool fuse = true);

inline DecodedOp OpOf(const DecodedInstruction &d) {
    return static_cast<DecodedOp>(d.Handler);
}

// The number of instructions a fused operation stands for (1 for the others).
int FusedLength(DecodedOp op);
