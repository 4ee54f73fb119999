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
// Every operation named here is a case of the run loop (interpret.cpp), the
// fused ones in fused_cases.h.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "interp/fused.h"
#include "program/instructions.h"
#include "program/tables.h"

// The decoded operations: first every operation of the instruction set under
// its own name and code (instructions.h), in its plain form: A = y, B = x,
// every check at run time; Call also has C = its own code index + 1, the
// return address. The decoder keeps an operation plain unless a resolved form
// below replaces it; an operation that is always resolved stays plain only
// when an operand fixed in the code fails its first check (a level outside
// the display, a table index outside its table), and its plain form then
// stops the run there. Then the resolved forms, X(name):
#define HALVIC_RESOLVED(X)                                                                         \
    /* codes outside the instruction set */                                                        \
    X(Nop)                                                                                         \
    /* the entry after the last code index: the fetch finds no code there */                       \
    X(OffTheCode)                                                                                  \
    /* A is the operand named */                                                                   \
    X(PushInt)        /* LoadConstant, LoadAddress at level 1: A = the cell's bits */              \
    X(LoadGlobal)     /* LoadValue at level 1: A = the address, valid */                           \
    X(LoadAddressAt)  /* LoadAddress at level x (valid): B = x, A = y */                           \
    X(LoadValueAt)    /* LoadValue at level x (valid): B = x, A = y */                             \
    X(LoadIndirectAt) /* LoadIndirect at level x (valid): B = x, A = y */                          \
    X(JumpTo)         /* Jump, target in the code: A = target */                                   \
    X(JumpIfFalseTo)  /* JumpIfFalse, target in the code: A = target */                            \
    X(ForUpInitTo)    /* the FOR operations, target in the code: A = target */                     \
    X(ForUpStepTo)                                                                                 \
    X(ForDownInitTo)                                                                               \
    X(ForDownStepTo)                                                                               \
    X(UpdateDisplayOne) /* UpdateDisplay x, x + 1 (valid levels): A = y */                         \
    X(MarkFrame) /* MarkStack: A = frame size (at least the header), B = routine, C = Vsze */      \
    X(IndexIn)   /* IndexUnit, IndexScaled: A = scale (1 or Elsz), B = Low, C = High */            \
    X(PushReal)  /* LoadReal: A = the RealTable index, valid */
// ... and last the fused operations (fused.h).

// X(name, ...) for every decoded operation, in the order of DecodedOp.
#define HALVIC_OPERATIONS(X) HALVIC_INSTRUCTIONS(X) HALVIC_RESOLVED(X) HALVIC_FUSED(X)

enum class DecodedOp : uint8_t {
#define HALVIC_ENUM_ENTRY(name, ...) name,
    HALVIC_OPERATIONS(HALVIC_ENUM_ENTRY)
#undef HALVIC_ENUM_ENTRY
};

#define HALVIC_SAME_CODE(name, code, ...)                                                          \
    static_assert(static_cast<int>(DecodedOp::name) == (code));
HALVIC_INSTRUCTIONS(HALVIC_SAME_CODE)
#undef HALVIC_SAME_CODE

// The plain form of an operation of the instruction set.
constexpr DecodedOp PlainForm(Opcode op) {
    return static_cast<DecodedOp>(op);
}

// A fused operation's row: its parts, Length of them.
constexpr int FusedPartsMax = 5;
struct FusedRow {
    DecodedOp Op;
    int Length;
    std::array<DecodedOp, FusedPartsMax> Parts;
};

constexpr FusedRow MakeFusedRow(DecodedOp op, int length, std::initializer_list<DecodedOp> parts) {
    FusedRow row{op, length, {}};
    int k = 0;
    for (DecodedOp part : parts)
        if (k < FusedPartsMax) row.Parts[static_cast<size_t>(k++)] = part;
    return row;
}

// The rows in their order of priority.
inline constexpr auto FusedRows = [] {
    using enum DecodedOp;
    return std::array{
#define HALVIC_ROW_ENTRY(name, length, guard, ...) MakeFusedRow(name, length, {__VA_ARGS__}),
        HALVIC_FUSED(HALVIC_ROW_ENTRY)
#undef HALVIC_ROW_ENTRY
    };
}();

// Every row's length is the number of its parts.
static_assert([] {
    using enum DecodedOp;
#define HALVIC_COUNT_ENTRY(name, length, guard, ...)                                               \
    &&std::initializer_list<DecodedOp>{__VA_ARGS__}.size() == (length) && (length) <= FusedPartsMax
    return true HALVIC_FUSED(HALVIC_COUNT_ENTRY);
#undef HALVIC_COUNT_ENTRY
}());

// The row of a fused operation, or nullptr for the others.
inline const FusedRow *FindFused(DecodedOp op) {
    for (const FusedRow &row : FusedRows)
        if (row.Op == op) return &row;
    return nullptr;
}

// The number of instructions a fused operation stands for (1 for the others).
constexpr int FusedLength(DecodedOp op) {
    switch (op) {
#define HALVIC_LENGTH_ENTRY(name, length, ...)                                                     \
    case DecodedOp::name: return length;
        HALVIC_FUSED(HALVIC_LENGTH_ENTRY)
#undef HALVIC_LENGTH_ENTRY
        default: return 1;
    }
}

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

// The operation's name as the enumeration spells it.
const char *DecodedName(DecodedOp op);
