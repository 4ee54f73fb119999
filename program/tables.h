// The program tables: the compiled program as the compiler fills it, the object
// file carries it and the interpreter reads it. Plain fixed-size arrays of plain
// structs with small integer indices, so that they can be saved and loaded as
// bytes. Also the run options that every stage reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "program/instructions.h"

// ---- Limits -------------------------------------------------------------

constexpr int IdentMax = 100;  // IdentTable 0..100 (0 is the search sentinel)
constexpr int BlockMax = 20;   // BlockTable 1..20
constexpr int RealMax = 20;    // RealTable 1..20 (slot RealTop + 1 is the sentinel)
constexpr int ArrayMax = 30;   // ArrayTable 1..30
constexpr int LevelMax = 7;    // Display 0..7
constexpr int CodeMax = 800;   // CodeTable 0..800 (entry 800 is never written)
constexpr int StringMax = 400; // StringTable 0..400 (index 400 is never written)
constexpr int FileMax = 20;    // FileTable 1..20
constexpr int FileNameMax = 10;

// The main program's data area: cells 1..400 of the data stack. A program
// whose main block needs more is refused by the compiler.
constexpr int MainStorageMax = 400;

// BlockTable entries that every program has: the standard identifiers' block
// (level 0; its Last is the main program's IdentTable entry) and the main
// program's block (level 1).
constexpr int StandardBlock = 1;
constexpr int MainBlock = 2;

// ---- Enumerations -------------------------------------------------------

enum ObjKind : uint8_t {
    ObjConstant = 0,
    ObjVariable = 1,
    ObjType = 2,
    ObjProcedure = 3,
    ObjFunction = 4,
};

// The order matters: a kind above TypeReal is not numeric.
enum TypeKind : uint8_t {
    TypeNone = 0,
    TypeInt = 1,
    TypeReal = 2,
    TypeBool = 3,
    TypeChar = 4,
    TypeArray = 5,
    TypeRecord = 6,
};

inline bool IsStandardType(int t) {
    return t >= TypeNone && t <= TypeChar;
}

// Codes in y of StandardFunction; also the Adr of the standard functions.
enum StdFunctionCode : int {
    FnAbsInt = 0,
    FnAbsReal = 1,
    FnSqrInt = 2,
    FnSqrReal = 3,
    FnOdd = 4,
    FnChr = 5,
    FnOrd = 6,
    FnSucc = 7,
    FnPred = 8,
    FnRound = 9,
    FnTrunc = 10,
    FnSin = 11,
    FnCos = 12,
    FnExp = 13,
    FnLn = 14,
    FnSqrt = 15,
    FnArctan = 16,
    FnEof = 17,
    FnEoln = 18,
    FnRandom = 19,
};

// The standard procedures' codes, the Adr of their IdentTable entries. The
// codes of RESET, REWRITE and CLOSE are also the y of FileControl.
enum StdProcedureCode : int {
    ProcRead = 1,
    ProcReadln = 2,
    ProcWrite = 3,
    ProcWriteln = 4,
    ProcWait = 5,
    ProcSignal = 6,
    FileReset = 7,
    FileRewrite = 8,
    FileClose = 9,
};

// Frame header: cells at offsets 0..4 of every activation's frame.
constexpr int FrameResult = 0;
constexpr int FrameReturn = 1;
constexpr int FrameStatic = 2;
constexpr int FrameDynamic = 3;
constexpr int FrameRoutine = 4;
constexpr int FrameHeaderSize = 5;

// ---- Entries ------------------------------------------------------------

// A 10-character, upper-case, blank-padded name.
using Name10 = std::array<char, 10>;

inline Name10 MakeName10(const std::string &text) {
    Name10 n;
    n.fill(' ');
    for (size_t i = 0; i < text.size() && i < n.size(); ++i)
        n[i] = text[i];
    return n;
}

inline std::string Name10Text(const Name10 &n) {
    return std::string(n.data(), n.size());
}

struct IdentEntry {
    Name10 name;
    int16_t Link;
    ObjKind Obj;
    TypeKind Typ;
    int16_t Ref;
    bool NRM;
    uint8_t Lev;
    int16_t Adr;

    bool operator==(const IdentEntry &) const = default;
};

struct BlockEntry {
    int16_t Last;
    int16_t LPar;
    int16_t PSze;
    int16_t Vsze;

    bool operator==(const BlockEntry &) const = default;
};

struct ArrayEntry {
    TypeKind Xtyp;
    TypeKind Etyp;
    int16_t Eref;
    int16_t Low;
    int16_t High;
    int16_t Elsz;
    int16_t Size;

    bool operator==(const ArrayEntry &) const = default;
};

// The characters of a file name: A to Z, 0 to 9 and ':' (for a drive prefix
// such as B:). A name made of them cannot lead outside the current folder.
inline bool IsFileNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':';
}

// A FileTable entry: at most 10 characters for which IsFileNameChar holds.
struct FileName {
    uint8_t Length;
    std::array<char, FileNameMax> Text;
    std::string str() const { return std::string(Text.data(), Length <= FileNameMax ? Length : 0); }

    bool operator==(const FileName &) const = default;
};

// ---- The tables ---------------------------------------------------------

struct ProgramTables {
    std::array<IdentEntry, IdentMax + 1> IdentTable;
    std::array<BlockEntry, BlockMax + 1> BlockTable; // entry 0 unused
    std::array<ArrayEntry, ArrayMax + 1> ArrayTable; // entry 0 unused
    // In memory reals are doubles holding values exactly representable in Real6;
    // the object file carries them as Real6.
    std::array<double, RealMax + 2> RealTable; // entry 0 unused, RealMax + 1 spare
    std::array<char, StringMax + 1> StringTable;
    std::array<Instruction, CodeMax + 1> CodeTable;
    std::array<FileName, FileMax + 1> FileTable; // entry 0 unused
    std::array<int16_t, LevelMax + 1> Display;   // compile-time display

    int IdentTop = -1;
    int BlockTop = StandardBlock;
    int ArrayTop = 0;
    int RealTop = 0;
    int StringTop = 0;
    int CodeTop = 0;
    int FileCount = 0;
    bool InputNamed = false;
    bool OutputNamed = false;

    bool operator==(const ProgramTables &) const = default;
};

inline ProgramTables Tables;

// Empties every table and sets the top indices to their start values.
inline void ResetTables() {
    Tables = ProgramTables{};
}

// ---- Run options --------------------------------------------------------

struct RunOptions {
    std::string SourceName; // at most 14 characters, upper case
    std::string OptionText; // at most 30 characters
    char RunMode = 'R';
    bool OptDumpTables = false;
    bool OptSymbolList = false;
    bool OptTrace = false;
    bool OptGraphics = false;
    int16_t SwapDelay = 0;
    Name10 ProgramName = MakeName10("");
};

inline RunOptions Options;

inline void ResetOptions() {
    Options = RunOptions{};
}
