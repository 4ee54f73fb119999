// Code emission: the three emitters that append instructions to the code
// table, back-patching of forward jumps, and the operand descriptor that the
// expression parsers pass to one another.
#pragma once

#include <cstdint>

#include "program/tables.h"

// The static type of an operand or expression result. Ref is an ArrayTable
// index for arrays, a BlockTable index for records and 0 otherwise; TypeNone
// marks an operand whose type is unknown after an error.
struct TypeDesc {
    TypeKind Typ = TypeNone;
    int16_t Ref = 0;
};

// Each appends one instruction at CodeTop; a full code table stops the
// compilation. Fields a form does not set keep the slot's previous content.
void EmitOp(Opcode op);
void EmitOpY(Opcode op, int y);
void EmitOpXY(Opcode op, int x, int y);

// Points the jump-like instruction at slot k to the current end of the code.
void PatchToHere(int k);

// Pushes the address of a variable entry: LoadAddress for an ordinary
// variable, LoadValue for a VAR parameter (whose cell holds the address).
void EmitAddressLoad(int i);

// Bounded access to the entries a descriptor's Ref designates; an index out of
// range yields the unused entry 0, so a corrupted Ref never reads outside.
const ArrayEntry &ArrayAt(int ref);
const BlockEntry &BlockAt(int ref);
