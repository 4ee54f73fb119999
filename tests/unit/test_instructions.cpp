// The instruction table and what is built from it: the disassembler, the
// tests' assembler, and the operand forms against the code the compiler emits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/unit/asm.h"
#include "tests/unit/compiler_fixture.h"

namespace {

Instruction Ins(int op, int x, int y) {
    return Instruction{static_cast<int8_t>(op), static_cast<int8_t>(x), static_cast<int16_t>(y)};
}

TEST(Instructions, DisassemblyShowsTheOperandsTheOperationReads) {
    struct Case {
        Instruction ins;
        const char *text;
    } cases[] = {
        {Ins(1, 1, 5), "LoadValue 1,5"},
        {Ins(10, 3, 12), "Jump 12"}, // x is not read
        {Ins(24, 0, -32768), "LoadConstant -32768"},
        {Ins(31, 2, 9), "Halt"},
        {Ins(36, 0, 2), "Negate 2"}, // y: the kind of the operand
        {Ins(8, 0, 17), "StandardFunction 0,17"},
        {Ins(65, 1, 8), "FileControl 1,8"},
        {Ins(64, 0, 3), "SelectFile 3"},
        {Ins(66, 1, 2), "op 66"},
        {Ins(-1, 0, 0), "op -1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Disassemble(c.ins), c.text);
}

TEST(Instructions, EveryOperationAssemblesFromItsDisassembly) {
    for (const InstructionInfo &info : InstructionSet) {
        EXPECT_EQ(FindInstruction(info.Name), &info) << info.Name; // names are unique
        const Instruction ins =
            Ins(static_cast<int>(info.Code), info.Form == OperandForm::XY ? 3 : 0,
                info.Form == OperandForm::None ? 0 : -7);
        testasm::Assembler a;
        const int at = a.Emit(Disassemble(ins));
        EXPECT_EQ(Tables.CodeTable[static_cast<size_t>(at)], ins);
    }
}

TEST(Instructions, AssemblerRefusesOperandsTheOperationDoesNotRead) {
    for (const char *text : {"Nothing", "Halt 1", "Store 0", "LoadValue 5", "LoadValue 1,",
                             "LoadValue ,5", "Jump", "Jump 1,2", "Jump x", "Jump 12 ", "jump 12"}) {
        testasm::Assembler a;
        EXPECT_THROW(a.Emit(std::string_view(text)), std::invalid_argument) << text;
    }
    testasm::Assembler a;
    EXPECT_THROW(a.Emit(Opcode::Store, 0, 3), std::invalid_argument);
    EXPECT_THROW(a.Emit(Opcode::Jump, 1, 3), std::invalid_argument);
    EXPECT_NO_THROW(a.Emit(Opcode::FileControl, 1, 8));
    EXPECT_EQ(a.Here(), 1);
}

// The compiler leaves 0 in every field that an operation does not read, so an
// operand form that leaves out a field the compiler fills shows here.
class CompiledPrograms : public Compiling {
  protected:
    // Compiles the program and checks each instruction's unread fields.
    void Check(const std::string &what, const std::string &text) {
        if (CompileText(text)) return; // a program with errors
        ++compiled;
        for (int i = 0; i < Tables.CodeTop; ++i) {
            const Instruction &c = Tables.CodeTable[static_cast<size_t>(i)];
            const InstructionInfo *info = FindInstruction(c.op);
            ASSERT_NE(info, nullptr) << what << " " << i;
            const bool readsX = info->Form == OperandForm::XY;
            const bool readsY = info->Form != OperandForm::None;
            EXPECT_TRUE((readsX || c.x == 0) && (readsY || c.y == 0))
                << what << " " << i << ": " << Disassemble(c) << " x=" << int{c.x} << " y=" << c.y;
        }
    }
    int compiled = 0;
};

TEST_F(CompiledPrograms, FillOnlyTheFieldsOfTheirOperandForms) {
    // The shapes that carry operands in fields other than the usual ones,
    // beside the programs of the repository.
    Check("shapes", "PROGRAM SHAPES(INPUT, OUTPUT, F);\n"
                    "VAR I : INTEGER; R : REAL; B : BOOLEAN;\n"
                    "BEGIN\n"
                    "  I := 3; R := 2.5; I := -I; R := -R; R := -R * I; I := ABS(-I);\n"
                    "  REWRITE(F); WRITELN(F, I:3, R:8:2); CLOSE(F);\n"
                    "  RESET(F); B := EOF(F) OR EOLN(F); READLN(F, I); CLOSE(F);\n"
                    "  B := EOF(INPUT); WRITE(-R:6:1, I:4)\n"
                    "END.\n");
    ASSERT_EQ(compiled, 1) << Output();
    const std::filesystem::path root(HALVIC_SOURCE_DIR);
    for (const auto &folder : {root / "examples", root / "tests" / "cases", root / "bench"}) {
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
            std::string ext = entry.path().extension().string();
            if (ext != ".PAS" && ext != ".pas") continue;
            std::ifstream f(entry.path(), std::ios::binary);
            Check(entry.path().string(), std::string{std::istreambuf_iterator<char>(f), {}});
        }
    }
    EXPECT_GT(compiled, 20);
}

} // namespace
