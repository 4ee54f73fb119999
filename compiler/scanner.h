// The scanner: turns the source characters into tokens. One GetSymbol reads
// one token into Scanner.CurSymbol, with its value in CurIdent, IntValue,
// RealValue or StringLength; string literals go into the StringTable. The
// scanner looks one character ahead (Source.CurChar).
#pragma once

#include <cstdint>

#include "compiler/errors.h"
#include "compiler/smallset.h"
#include "compiler/source.h"
#include "program/tables.h"

enum Symbol : uint8_t {
    SymIntConst = 0,
    SymRealConst = 1,
    SymCharConst = 2,
    SymString = 3,
    SymPlus = 4,
    SymMinus = 5,
    SymTimes = 6,
    SymDiv = 7,
    SymSlash = 8,
    SymMod = 9,
    SymNot = 10,
    SymAnd = 11,
    SymOr = 12,
    SymEqual = 13,
    SymNotEqual = 14,
    SymGreater = 15,
    SymGreaterEqual = 16,
    SymLess = 17,
    SymLessEqual = 18,
    SymLParen = 19,
    SymRParen = 20,
    SymLBracket = 21,
    SymRBracket = 22,
    SymComma = 23,
    SymSemicolon = 24,
    SymPeriod = 25,
    SymColon = 26, // ":" and also ".." between array bounds
    SymAssign = 27,
    SymConst = 28,
    SymType = 29,
    SymVar = 30,
    SymArray = 31,
    SymRecord = 32,
    SymFunction = 33,
    SymProcedure = 34,
    SymProgram = 35,
    SymIdent = 36,
    SymBegin = 37, // BEGIN and COBEGIN
    SymEnd = 38,   // END and COEND
    SymRepeat = 39,
    SymUntil = 40,
    SymWhile = 41,
    SymDo = 42,
    SymFor = 43,
    SymIf = 44,
    SymThen = 45,
    SymElse = 46,
    SymCase = 47,
    SymOf = 48,
    SymTo = 49,
    SymDownto = 50,
};

constexpr int SymbolCount = 51;

using SymbolSet = SmallSet<Symbol>;
using TypeSet = SmallSet<TypeKind>;

// The fixed sets of error recovery.
inline constexpr SymbolSet ConstStartSymbols{SymPlus,      SymMinus,     SymIntConst,
                                             SymRealConst, SymCharConst, SymIdent};
inline constexpr SymbolSet TypeStartSymbols{SymIdent, SymArray, SymRecord};
inline constexpr SymbolSet BlockStartSymbols{SymConst,     SymType,     SymVar,
                                             SymProcedure, SymFunction, SymBegin};
inline constexpr SymbolSet FactorStartSymbols{SymIntConst, SymRealConst, SymCharConst,
                                              SymIdent,    SymLParen,    SymNot};
inline constexpr SymbolSet StatementStartSymbols{SymBegin,  SymIf,  SymWhile,
                                                 SymRepeat, SymFor, SymCase};
inline constexpr TypeSet StandardTypes{TypeNone, TypeInt, TypeReal, TypeBool, TypeChar};

struct ScannerState {
    Symbol CurSymbol = SymIntConst;
    Name10 CurIdent = MakeName10(""); // last identifier or keyword, upper case, 10 characters
    int16_t IntValue = 0;     // integer value, character code, or StringTable index of a string
    double RealValue = 0.0;   // value of a real literal
    int16_t StringLength = 0; // characters of the last string literal
};

inline ScannerState Scanner;

// The scanner's start values.
inline void ResetScanner() {
    Scanner = ScannerState{};
}

// Reads one token.
void GetSymbol();
