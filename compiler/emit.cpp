/*
 * Appends instructions to the code table and later fills in their jump targets. An instruction
 * lands in the slot CodeTop names just before the emitter is called, so a caller that will patch a
 * jump must save that index first.
 */
#include "compiler/emit.h"

#include "compiler/source.h"

namespace {

// Stores op (and the given fields) into the next slot.
Instruction &Append(Opcode op) {
    if (Tables.CodeTop >= CodeMax) FatalTableOverflow(TableCode);
    Instruction &slot = Tables.CodeTable[Tables.CodeTop];
    slot.op = static_cast<int8_t>(op);
    ++Tables.CodeTop;
    return slot;
}

} // namespace

void EmitOp(Opcode op) {
    Append(op);
}

void EmitOpY(Opcode op, int y) {
    Append(op).y = static_cast<int16_t>(y);
}

void EmitOpXY(Opcode op, int x, int y) {
    Instruction &slot = Append(op);
    slot.x = static_cast<int8_t>(x);
    slot.y = static_cast<int16_t>(y);
}

void PatchToHere(int k) {
    // The target is the next instruction to be emitted: with CodeTop at 40, slot k gets y = 40.
    Tables.CodeTable[k].y = static_cast<int16_t>(Tables.CodeTop);
}

void EmitAddressLoad(int i) {
    const IdentEntry &v = Tables.IdentTable[i];
    EmitOpXY(v.NRM ? Opcode::LoadAddress : Opcode::LoadValue, v.Lev, v.Adr);
}

const ArrayEntry &ArrayAt(int ref) {
    return Tables.ArrayTable[ref >= 1 && ref <= Tables.ArrayTop ? ref : 0];
}

const BlockEntry &BlockAt(int ref) {
    return Tables.BlockTable[ref >= 1 && ref <= Tables.BlockTop ? ref : 0];
}
