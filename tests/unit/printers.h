// How failure messages show the program tables' values: an instruction
// disassembled ("LoadValue 1,5"), an operation by its name.
#pragma once

#include <ostream>

#include "program/tables.h"

inline void PrintTo(const Instruction &ins, std::ostream *os) {
    *os << Disassemble(ins);
}
inline void PrintTo(Opcode op, std::ostream *os) {
    *os << OpcodeName(op);
}
