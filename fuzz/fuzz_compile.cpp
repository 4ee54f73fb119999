// Fuzz target: the compiler on arbitrary source bytes, in mode R with the
// tables dump and the symbol list; a program that compiles is then run within
// a step budget. Every case must end through ProcessEnd or by returning,
// without a sanitizer report or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/compile.h"
#include "compiler/source.h"
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::EnterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::RunCase("", [&] {
        ResetTables();
        ResetOptions();
        Options.SourceName = "FUZZ.PAS";
        Options.OptDumpTables = true;
        Options.OptSymbolList = true;
        UseSourceText(std::string(reinterpret_cast<const char *>(data), size));
        CompileOpenedSource();
        fuzz::InterpretBounded();
    });
    return 0;
}
