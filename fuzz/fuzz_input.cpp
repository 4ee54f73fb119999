// Fuzz target: the interpreter's input reading. Each case runs one of a few
// fixed programs that read integers, reals, characters and lines, with EOF
// and EOLN, from the console and from the data file DATA.DAT, and write back
// what they read. The first byte of a case picks the program; the rest is
// split at its first zero byte into the console input and the contents of
// DATA.DAT (without a zero byte both get the whole rest).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "compiler/source.h"
#include "harness.h"

namespace {

// Each program reads from the console and from DATA and copies what it read
// to the console and to the file COPY.
constexpr std::array<std::string_view, 4> Programs{
    // Integers, line by line.
    R"(PROGRAM RDINT(INPUT, OUTPUT, DATA, COPY);
VAR N, S : INTEGER;
BEGIN
  S := 0; REWRITE(COPY);
  WHILE NOT EOF(INPUT) DO
    IF EOLN(INPUT) THEN READLN
    ELSE BEGIN READ(N); S := S + N; WRITELN(N:7) END;
  RESET(DATA);
  WHILE NOT EOF(DATA) DO
  BEGIN READ(DATA, N); WRITELN(COPY, N:1, ' ', N) END;
  CLOSE(DATA); CLOSE(COPY); WRITELN(S)
END.
)",
    // Reals in both notations.
    R"(PROGRAM RDREAL(INPUT, OUTPUT, DATA, COPY);
VAR X : REAL;
BEGIN
  REWRITE(COPY);
  WHILE NOT EOF(INPUT) DO
  BEGIN READ(X); WRITELN(X, X:12:3, X:5) END;
  RESET(DATA);
  WHILE NOT EOF(DATA) DO
  BEGIN READLN(DATA, X); WRITELN(COPY, X:30:10) END
END.
)",
    // Characters, with the line structure kept.
    R"(PROGRAM RDCHAR(INPUT, OUTPUT, DATA, COPY);
VAR C : CHAR; K : INTEGER;
BEGIN
  REWRITE(COPY); K := 0;
  WHILE NOT EOF(INPUT) DO
  BEGIN
    WHILE NOT EOLN(INPUT) DO BEGIN READ(C); WRITE(C); K := K + 1 END;
    READLN; WRITELN
  END;
  RESET(DATA);
  WHILE NOT EOF(DATA) DO
  BEGIN
    READ(DATA, C);
    IF EOLN(DATA) THEN WRITELN(COPY, ORD(C)) ELSE WRITE(COPY, C)
  END;
  WRITELN(K)
END.
)",
    // Mixed reads that may run past the end of a line or of the file.
    R"(PROGRAM RDMIX(INPUT, OUTPUT, DATA, COPY);
VAR N : INTEGER; X : REAL; C : CHAR;
BEGIN
  REWRITE(COPY); RESET(DATA);
  REPEAT
    READ(N, C, X); WRITELN(N, C, X:9:2);
    READ(DATA, C, N); READLN(DATA, X); WRITELN(COPY, C, N, X);
    READLN
  UNTIL FALSE
END.
)",
};

std::vector<std::vector<uint8_t>> Images;

// Compiles each program and keeps its object image.
void CompilePrograms() {
    for (std::string_view text : Programs) {
        std::string out;
        platform::ConUseStrings("", &out);
        ResetTables();
        ResetOptions();
        UseSourceText(std::string(text));
        try {
            CompileOpenedSource();
        } catch (const platform::ProcessEnd &) {
            platform::ConUseStandardStreams();
            std::fputs(out.c_str(), stderr); // a fixed program must compile
            std::abort();
        }
        platform::ConUseStandardStreams();
        Images.push_back(EncodeObject(Tables, "FUZZ.PAS"));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::EnterScratchFolder();
    CompilePrograms();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::vector<uint8_t> &image = Images[data[0] % Images.size()];
    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    size_t zero = rest.find('\0');
    std::string console = zero == std::string::npos ? rest : rest.substr(0, zero);
    std::string file = zero == std::string::npos ? rest : rest.substr(zero + 1);
    {
        std::ofstream f("DATA.DAT", std::ios::binary | std::ios::trunc);
        f << file;
    }
    fuzz::RunCase(console, [&] {
        ResetTables();
        ResetOptions();
        std::string name, error;
        if (!DecodeObject(image.data(), image.size(), Tables, &name, &error)) std::abort();
        fuzz::InterpretBounded();
    });
    fuzz::TidyScratchFolder();
    return 0;
}
