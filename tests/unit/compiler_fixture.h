// Shared set-up of the compiler tests: whole programs compiled through
// Compile from a source file in a temporary folder, and the compiled code
// rendered as readable instructions.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "frontend_fixture.h"
#include "program/tables.h"

class Compiling : public FrontEnd {
  protected:
    // Compiles text as T.PAS with the given options; true when the
    // compilation ended the process (errors, or a full table).
    bool CompileText(const std::string &text, bool dump = false, bool symbols = false) {
        {
            // The inner block ends the stream's life before Compile runs, so the text is flushed
            // and the file closed by the time it is read. Binary mode keeps the line ends exactly
            // as the test wrote them.
            std::ofstream f("T.PAS", std::ios::binary);
            f << text;
        }
        // Resetting has to precede the assignments below, which it would otherwise undo; it also
        // keeps options of an earlier compilation out of this one.
        ResetOptions();
        Options.SourceName = "T.PAS";
        Options.OptDumpTables = dump;
        Options.OptSymbolList = symbols;
        ClearOutput();
        return Ends([] { Compile(); });
    }

    // Compiles a program and expects it to compile cleanly.
    void CompileClean(const std::string &text) {
        // A failed ASSERT leaves only this function, which must return void for that reason; the
        // calling test runs on unless it checks for a fatal failure itself. The output is added to
        // the message to show what the compiler reported.
        ASSERT_FALSE(CompileText(text)) << Output();
        ASSERT_TRUE(Errors.ErrorSet.Empty());
    }

    // The instructions from index from up to CodeTop, disassembled
    // ("LoadAddress 1,5", "LoadConstant 7", "Store").
    static std::vector<std::string> Instructions(int from = 0) {
        std::vector<std::string> v;
        for (int i = from; i < Tables.CodeTop; ++i)
            v.push_back(Disassemble(Tables.CodeTable[static_cast<size_t>(i)]));
        return v;
    }

    // The main program's statement part (it starts after all routines).
    static std::vector<std::string> MainCode() { return Instructions(Tables.IdentTable[35].Adr); }

    // The IdentTable index of the program's identifier name (the last one).
    static int Ident(const std::string &name) {
        // Searching downwards finds the latest entry when a name is declared more than once.
        // Stopping at 36 leaves out the main program's entry 35 and everything before it. The name
        // passes through MakeName10 to be compared in the form the table uses.
        for (int i = Tables.IdentTop; i >= 36; --i)
            if (Tables.IdentTable[static_cast<size_t>(i)].name == MakeName10(name)) return i;
        return -1;
    }
    static const IdentEntry &Entry(const std::string &name) {
        int i = Ident(name);
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
        // miss the test is marked failed but continues, so index 0 stands in for -1 to keep the
        // reference inside the table.
        EXPECT_GE(i, 36) << name;
        return Tables.IdentTable[static_cast<size_t>(i < 0 ? 0 : i)];
    }
};
