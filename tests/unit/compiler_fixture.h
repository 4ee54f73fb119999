// Shared set-up of the compiler tests: whole programs compiled through
// Compile from a source file in a temporary folder, and the compiled code
// rendered as readable instructions.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "program/tables.h"
#include "frontend_fixture.h"

class Compiling : public FrontEnd {
  protected:
    // Compiles text as T.PAS with the given options; true when the
    // compilation ended the process (errors, or a full table).
    bool CompileText(const std::string &text, bool dump = false, bool symbols = false) {
        {
            std::ofstream f("T.PAS", std::ios::binary);
            f << text;
        }
        ResetOptions();
        Options.SourceName = "T.PAS";
        Options.OptDumpTables = dump;
        Options.OptSymbolList = symbols;
        ClearOutput();
        return Ends([] { Compile(); });
    }

    // Compiles a program and expects it to compile cleanly.
    void CompileClean(const std::string &text) {
        ASSERT_FALSE(CompileText(text)) << Output();
        ASSERT_TRUE(Errors.ErrorSet.Empty());
    }

    // One instruction as text: its name and the fields the operation uses
    // ("LoadAddress 1,5", "LoadConstant 7", "Store"). Negate shows its y, the
    // kind of the negated operand.
    static std::string Render(const Instruction &c);

    // The instructions from index from up to CodeTop.
    static std::vector<std::string> Instructions(int from = 0) {
        std::vector<std::string> v;
        for (int i = from; i < Tables.CodeTop; ++i)
            v.push_back(Render(Tables.CodeTable[static_cast<size_t>(i)]));
        return v;
    }

    // The main program's statement part (it starts after all routines).
    static std::vector<std::string> MainCode() { return Instructions(Tables.IdentTable[35].Adr); }

    // The IdentTable index of the program's identifier name (the last one).
    static int Ident(const std::string &name) {
        for (int i = Tables.IdentTop; i >= 36; --i)
            if (Tables.IdentTable[static_cast<size_t>(i)].name == MakeName10(name)) return i;
        return -1;
    }
    static const IdentEntry &Entry(const std::string &name) {
        int i = Ident(name);
        EXPECT_GE(i, 36) << name;
        return Tables.IdentTable[static_cast<size_t>(i < 0 ? 0 : i)];
    }
};

inline std::string Compiling::Render(const Instruction &c) {
    static const char *const names[] = {"LoadAddress",
                                        "LoadValue",
                                        "LoadIndirect",
                                        "UpdateDisplay",
                                        "ConcurrentBegin",
                                        "ConcurrentEnd",
                                        "Wait",
                                        "Signal",
                                        "StandardFunction",
                                        "AddOffset",
                                        "Jump",
                                        "JumpIfFalse",
                                        "CaseSwitch",
                                        "CaseLabel",
                                        "ForUpInit",
                                        "ForUpStep",
                                        "ForDownInit",
                                        "ForDownStep",
                                        "MarkStack",
                                        "Call",
                                        "IndexUnit",
                                        "IndexScaled",
                                        "LoadBlock",
                                        "CopyBlock",
                                        "LoadConstant",
                                        "LoadReal",
                                        "IntToReal",
                                        "Read",
                                        "WriteString",
                                        "Write",
                                        "WriteWidth",
                                        "Halt",
                                        "ExitProcedure",
                                        "ExitFunction",
                                        "Dereference",
                                        "Not",
                                        "Negate",
                                        "WriteRealFixed",
                                        "Store",
                                        "RealEqual",
                                        "RealNotEqual",
                                        "RealLess",
                                        "RealLessEqual",
                                        "RealGreater",
                                        "RealGreaterEqual",
                                        "IntEqual",
                                        "IntNotEqual",
                                        "IntLess",
                                        "IntLessEqual",
                                        "IntGreater",
                                        "IntGreaterEqual",
                                        "Or",
                                        "IntAdd",
                                        "IntSubtract",
                                        "RealAdd",
                                        "RealSubtract",
                                        "And",
                                        "IntMultiply",
                                        "IntDivide",
                                        "IntModulo",
                                        "RealMultiply",
                                        "RealDivide",
                                        "ReadLine",
                                        "WriteLine",
                                        "SelectFile",
                                        "FileControl"};
    if (c.op < 0 || c.op > 65) return "op" + std::to_string(c.op);
    std::string s = names[c.op];
    const auto op = static_cast<Opcode>(c.op);
    const bool usesX = c.op <= 3 || op == Opcode::FileControl ||
                       (op == Opcode::StandardFunction && (c.y == FnEof || c.y == FnEoln));
    const bool usesY =
        usesX || (c.op >= 8 && c.op <= 30) || op == Opcode::SelectFile || op == Opcode::Negate;
    if (usesX)
        s += " " + std::to_string(c.x) + "," + std::to_string(c.y);
    else if (usesY)
        s += " " + std::to_string(c.y);
    return s;
}
