/*
 * Brings the compiler's shared state to its start values and loads the predefined names into
 * IdentTable. StartCompiler does the first part; EnterStandardIdentifiers then writes the rows of
 * StandardIdents in order, each linked to the one before. A search reaches these names only
 * through a block whose Last points into that chain.
 */
#include <array>
#include <string_view>

#include "compiler/errors.h"
#include "compiler/parser.h"
#include "compiler/source.h"
#include "compiler/symtab.h"

namespace {

struct StandardIdent {
    std::string_view name;
    ObjKind obj;
    TypeKind typ;
    // Depends on the kind: the value of a constant (TRUE is 1), 1 for a type, and for a routine
    // the number that selects it, as in CompileStdProcedure.
    int16_t adr;
};

// IdentTable entries 0 to 35, in the order that fixes their indices.
constexpr std::array<StandardIdent, 36> StandardIdents{{
    {"", ObjVariable, TypeNone, 0}, // search sentinel
    {"FALSE", ObjConstant, TypeBool, 0},
    {"TRUE", ObjConstant, TypeBool, 1},
    {"REAL", ObjType, TypeReal, 1},
    {"CHAR", ObjType, TypeChar, 1},
    {"BOOLEAN", ObjType, TypeBool, 1},
    {"INTEGER", ObjType, TypeInt, 1},
    {"ABS", ObjFunction, TypeReal, FnAbsInt},
    {"SQR", ObjFunction, TypeReal, FnSqrInt},
    {"ODD", ObjFunction, TypeBool, FnOdd},
    {"CHR", ObjFunction, TypeChar, FnChr},
    {"ORD", ObjFunction, TypeInt, FnOrd},
    {"SUCC", ObjFunction, TypeChar, FnSucc},
    {"PRED", ObjFunction, TypeChar, FnPred},
    {"ROUND", ObjFunction, TypeInt, FnRound},
    {"TRUNC", ObjFunction, TypeInt, FnTrunc},
    {"SIN", ObjFunction, TypeReal, FnSin},
    {"COS", ObjFunction, TypeReal, FnCos},
    {"EXP", ObjFunction, TypeReal, FnExp},
    {"LN", ObjFunction, TypeReal, FnLn},
    {"SQRT", ObjFunction, TypeReal, FnSqrt},
    {"ARCTAN", ObjFunction, TypeReal, FnArctan},
    {"EOF", ObjFunction, TypeBool, FnEof},
    {"EOLN", ObjFunction, TypeBool, FnEoln},
    {"RANDOM", ObjFunction, TypeInt, FnRandom},
    {"READ", ObjProcedure, TypeNone, ProcRead},
    {"READLN", ObjProcedure, TypeNone, ProcReadln},
    {"WRITE", ObjProcedure, TypeNone, ProcWrite},
    {"WRITELN", ObjProcedure, TypeNone, ProcWriteln},
    {"WAIT", ObjProcedure, TypeNone, ProcWait},
    {"SIGNAL", ObjProcedure, TypeNone, ProcSignal},
    {"RESET", ObjProcedure, TypeNone, FileReset},
    {"REWRITE", ObjProcedure, TypeNone, FileRewrite},
    {"CLOSE", ObjProcedure, TypeNone, FileClose},
    {"TEXT", ObjType, TypeInt, 1},   // a file variable is one integer cell
    {"", ObjProcedure, TypeNone, 0}, // the main program
}};

void EnterStandard(const StandardIdent &s) {
    ++Tables.IdentTop;
    IdentEntry &e = Tables.IdentTable[static_cast<size_t>(Tables.IdentTop)];
    e.name = MakeName10(std::string(s.name));
    // Entry 5 links to 4, and so on down to entry 0. Entry 0 itself gets -1, which a search never
    // follows because it stops at the sentinel.
    e.Link = static_cast<int16_t>(Tables.IdentTop - 1);
    e.Obj = s.obj;
    e.Typ = s.typ;
    e.Ref = 0;
    e.NRM = true;
    // CompileStatement takes a procedure at level 0 as a standard one and passes its Adr to
    // CompileStdProcedure.
    e.Lev = 0;
    e.Adr = s.adr;
}

} // namespace

void StartCompiler() {
    ResetTables();
    // LookupIdent ends its search at level 0, so this must be set before a name is looked up.
    Tables.Display[0] = StandardBlock;
    // Clears only the reader's state, so a source text opened earlier remains open.
    ResetSource();
    ResetScanner();
    ClearErrorRecords();
    Scope = ScopeState{};
    Parser = ParserState{};
}

void EnterStandardIdentifiers() {
    // Starting at -1 puts the first row at entry 0, which keeps row numbers and table indices
    // equal.
    Tables.IdentTop = -1;
    for (const StandardIdent &s : StandardIdents)
        EnterStandard(s);
}
