// The symbol table: identifiers in block-structured chains, array types,
// blocks, real constants and heading files; the error-recovery steps the
// parsers share; and compiler start-up with the standard identifiers.
#pragma once

#include <cstdint>

#include "compiler/scanner.h"
#include "program/tables.h"

// Compile-time scope state. Level is the static level L of the block being
// compiled (0 to 7), raised by one while a record's fields are read; the
// block parser sets it and restores it. RealIndex is the slot found by the
// last EnterReal.
struct ScopeState {
    int Level = 0;
    int RealIndex = 0;
};

inline ScopeState Scope;

// Resets the tables, the source reader, the scanner, the error state and the
// scope for a new compilation; the opened source text stays.
void StartCompiler();

// Enters IdentTable entries 0 to 35: the sentinel, the standard identifiers
// and the main program's entry.
void EnterStandardIdentifiers();

// Declares id in the current block (error 1 when it is declared there already).
void EnterIdent(const Name10 &id, ObjKind kind);

// The visible declaration of id, searching from Scope.Level down to 0; 0 after
// reporting error 0.
int LookupIdent(const Name10 &id);

// The field named id of the record type whose block is record, or 0.
int FindField(const BlockEntry &record, const Name10 &id);

// Declares Scanner.CurIdent as a variable and reads the next token if the
// current token is an identifier; otherwise reports error 2.
void EnterVariable();

// Appends an ArrayEntry (error 27 when low > high); the new index is ArrayTop.
void EnterArray(TypeKind indexType, int16_t low, int16_t high);

// Appends a BlockEntry with Last = 0 and LPar = 0; the new index is BlockTop.
void EnterBlock();

// Finds or appends a real constant, rounded to the precision of the object
// file; the slot goes into Scope.RealIndex and is returned.
int EnterReal(double value);

// The FileTable number of the heading file that the token (symbol, id) names,
// or -1. Only an identifier names a file: its text, cut at the first character
// that is not A to Z, 0 to 9 or ':', must equal the file's name without its
// drive prefix. The last matching file wins.
int FindFile(Symbol symbol, const Name10 &id);

// Reports error n and skips tokens until the current one is in stopSet.
void Skip(SymbolSet stopSet, int n);

// Skip(expected + followers, n) unless the current token is in expected.
void Test(SymbolSet expected, SymbolSet followers, int n);

// The end of a constant, type or variable declaration inside a block whose
// stop set is stopSet.
void TestSemicolon(SymbolSet stopSet);
