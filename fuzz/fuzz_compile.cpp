// Fuzz target: the compiler on arbitrary source bytes, with the tables dump
// and the symbol list. A program that compiles goes through its object image
// as in mode C and then E: the loader must accept what the writer wrote, and
// give back the same image; the program then runs within a step budget, in
// the fast and in the reference mode, which must agree (differential.h).
// Every case must end through ProcessEnd or by returning, without a sanitizer
// report or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/source.h"
#include "differential.h"
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::EnterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    bool loaded = false;
    fuzz::RunCase("", [&] {
        ResetTables();
        ResetOptions();
        Options.SourceName = "FUZZ.PAS";
        Options.OptDumpTables = true;
        Options.OptSymbolList = true;
        UseSourceText(std::string(reinterpret_cast<const char *>(data), size));
        CompileOpenedSource();
        const std::vector<uint8_t> image = EncodeObject(Tables, Options.SourceName);
        ResetTables();
        std::string name, error;
        if (!DecodeObject(image.data(), image.size(), Tables, &name, &error)) {
            std::fprintf(stderr, "a compiled program's object is refused: %s\n", error.c_str());
            std::abort();
        }
        if (EncodeObject(Tables, name) != image) std::abort(); // the loader changed the tables
        loaded = true;
    });
    if (loaded) fuzz::RunBothModes("");
    fuzz::TidyScratchFolder();
    return 0;
}
