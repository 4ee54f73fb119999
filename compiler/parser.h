// The parser: one function per grammar rule, each given the set of symbols at
// which its error recovery stops. Code is emitted as the source is read.
#pragma once

#include <cstdint>

#include "compiler/emit.h"
#include "compiler/scanner.h"
#include "compiler/source.h"
#include "program/tables.h"

// ---- Nesting --------------------------------------------------------------

// Statements and factors nested deeper than this stop the compilation like a
// full table (TableNesting), so that the parser's recursion stays far within
// the host stack whatever the source holds.
constexpr int NestingMax = 200;

struct ParserState {
    int Nesting = 0; // statements and factors being compiled, one inside the other
};

inline ParserState Parser;

// Held by each CompileStatement and CompileFactor for the time it runs.
class NestingLevel {
  public:
    NestingLevel() {
        if (++Parser.Nesting > NestingMax) FatalTableOverflow(TableNesting);
    }
    ~NestingLevel() { --Parser.Nesting; }
    NestingLevel(const NestingLevel &) = delete;
    NestingLevel &operator=(const NestingLevel &) = delete;
};

// ---- Shared steps ---------------------------------------------------------

inline bool Is(Symbol s) {
    return Scanner.CurSymbol == s;
}
inline bool In(SymbolSet s) {
    return s.Contains(Scanner.CurSymbol);
}

// The symbols that open a field selection or an indexing after a variable.
inline constexpr SymbolSet SelectorSymbols{SymLBracket, SymLParen, SymPeriod};

// Consumes the expected symbol; otherwise reports error n and, when the usual
// mistake stands in its place (":=" for "=", "(" for "[" ...), takes that.
inline void Expect(Symbol expected, int n) {
    if (Is(expected))
        GetSymbol();
    else
        ReportError(n);
}
inline void Expect(Symbol expected, int n, Symbol substitute) {
    if (Is(expected)) {
        GetSymbol();
    } else {
        ReportError(n);
        if (Is(substitute)) GetSymbol();
    }
}

// ---- Constants and types ------------------------------------------------

// A compile-time constant; kind TypeNone when none could be read.
struct ConstValue {
    TypeKind kind = TypeNone;
    int16_t ivalue = 0; // integers, character codes, booleans (possibly negated)
    double rvalue = 0.0;
};

// What a type denotes: its kind, Ref and size in data cells.
struct TypeInfo {
    TypeKind kind = TypeNone;
    int16_t ref = 0;
    int16_t size = 0;
};

ConstValue ParseConstant(SymbolSet stopSet);
TypeInfo ParseType(SymbolSet stopSet);
// The part of an array type after "ARRAY [", once per dimension; the result's
// kind is TypeArray.
TypeInfo ParseArrayType(SymbolSet stopSet);

// ---- Blocks -------------------------------------------------------------

// Compiles one block, from the parameter list through the END of its
// statement part, at static level level.
void ParseBlock(SymbolSet stopSet, bool isFunction, int level);

// ---- Variables, calls, expressions ---------------------------------------

// Field selections and indexings after a variable's address load; x describes
// the variable on entry and the selected component on return.
void CompileSelectors(SymbolSet stopSet, TypeDesc &x);
// The actual parameters and the call of the user routine at IdentTable[i],
// after its name.
void CompileCall(SymbolSet stopSet, int i);

void CompileExpression(SymbolSet stopSet, TypeDesc &x);
void CompileSimpleExpression(SymbolSet stopSet, TypeDesc &x);
void CompileTerm(SymbolSet stopSet, TypeDesc &x);
void CompileFactor(SymbolSet stopSet, TypeDesc &x);

// The result kind of an arithmetic operation on kinds a (left) and b (right),
// emitting the integer-to-real conversion it needs.
TypeKind ArithResultType(TypeKind a, TypeKind b);

// The argument and the call of standard function n, named by IdentTable[i].
void CompileStdFunction(SymbolSet stopSet, int i, int n, TypeDesc &x);

// ---- Statements ---------------------------------------------------------

void CompileStatement(SymbolSet stopSet);
// Statements separated by semicolons, each compiled with stopSet; a statement
// keyword where a semicolon should be draws error 14 and starts the next one.
void CompileStatementList(SymbolSet stopSet);
void CompileAssignment(SymbolSet stopSet, int i, int level, int offset);
void CompileCompound(SymbolSet stopSet);
void CompileIf(SymbolSet stopSet);
void CompileCase(SymbolSet stopSet);
void CompileRepeat(SymbolSet stopSet);
void CompileWhile(SymbolSet stopSet);
void CompileFor(SymbolSet stopSet);

// The parameters and code of standard procedure n (READ to CLOSE), after its name.
void CompileStdProcedure(SymbolSet stopSet, int n);

// ---- Tables dump --------------------------------------------------------

// Option "*": the program's identifiers, blocks, arrays and code.
void PrintTables();
// Option M: the variables with their offsets and scopes.
void PrintSymbolTable();
