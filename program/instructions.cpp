// The disassembler: an instruction as its name and the operands it reads.
#include <cstdio>

#include "program/instructions.h"

std::string Disassemble(const Instruction &ins) {
    char text[48];
    const InstructionInfo *info = FindInstruction(ins.op);
    if (info == nullptr)
        std::snprintf(text, sizeof text, "op %d", ins.op);
    else if (info->Form == OperandForm::None)
        std::snprintf(text, sizeof text, "%s", info->Name);
    else if (info->Form == OperandForm::Y)
        std::snprintf(text, sizeof text, "%s %d", info->Name, ins.y);
    else
        std::snprintf(text, sizeof text, "%s %d,%d", info->Name, ins.x, ins.y);
    return text;
}
