// Constants, types and blocks: the declaration part of the grammar and the
// layout of every data area.
//
//   block      = ["(" params ")"] [":" type-ident] ";"
//                {[const-part] [type-part] [var-part] {routine ";"}} compound
//   routine    = (PROCEDURE | FUNCTION) ident block
//   type       = type-ident | ARRAY "[" bounds {"," bounds} "]" OF type
//              | RECORD fields {";" fields} END
#include <cstdint>

#include "compiler/emit.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler/source.h"
#include "compiler/symtab.h"
#include "program/tables.h"

namespace {

// The largest data area, array or record: sizes and offsets are 16-bit.
constexpr int64_t CellsMax = 32767;

// A size or offset as the tables hold it. One beyond 32767 cells is reported
// (error 49) and held at 32767 rather than wrapped; a negative one can only
// follow reversed array bounds (error 27) and is held within 16 bits.
int16_t Cells(int64_t n) {
    if (n > CellsMax) {
        ReportError(49);
        return static_cast<int16_t>(CellsMax);
    }
    if (n < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(n);
}

// The value of a real constant entry's slot.
double RealSlot(int adr) {
    return Tables.RealTable[adr >= 0 && adr <= RealMax + 1 ? adr : 0];
}

// The state of one block being compiled.
struct Block {
    SymbolSet stopSet;
    bool isFunction;
    int level;          // L
    int dataOffset = 5; // next free cell; cells 0 to 4 are the frame header
    int owner;          // the routine's (or main program's) IdentTable entry
    int blk = 0;        // the block's BlockTable entry

    // Places the variables or parameters from..to, size cells each, in the
    // data area.
    void Allocate(int from, int to, int size) {
        for (int j = from; j <= to; ++j) {
            IdentEntry &e = Tables.IdentTable[j];
            e.Lev = static_cast<uint8_t>(level);
            e.Adr = static_cast<int16_t>(dataOffset);
            dataOffset = Cells(int64_t{dataOffset} + size);
        }
    }
};

// Declares the identifiers of "a, b, c" as variables; returns the IdentTable
// index before the first, so that they are the entries after it up to IdentTop.
int EnterVariableList() {
    int first = Tables.IdentTop;
    EnterVariable();
    while (Is(SymComma)) {
        GetSymbol();
        EnterVariable();
    }
    return first;
}

void SetTypes(int from, int to, TypeKind kind, int16_t ref, bool nrm) {
    for (int j = from; j <= to; ++j) {
        IdentEntry &e = Tables.IdentTable[j];
        e.Typ = kind;
        e.Ref = ref;
        e.NRM = nrm;
    }
}

TypeInfo ParseRecordType(SymbolSet stopSet) {
    GetSymbol();
    EnterBlock();
    TypeInfo t{TypeRecord, static_cast<int16_t>(Tables.BlockTop), 0};
    if (Scope.Level == LevelMax) FatalTableOverflow(TableLevels);
    ++Scope.Level;
    Tables.Display[Scope.Level] = t.ref;
    int offset = 0;
    const SymbolSet fieldEnd =
        (stopSet - SymbolSet{SymSemicolon, SymComma, SymIdent}) + SymbolSet{SymEnd};
    while (!In(fieldEnd)) {
        if (Is(SymIdent)) {
            int first = EnterVariableList();
            Expect(SymColon, 5);
            int lastField = Tables.IdentTop;
            TypeInfo f = ParseType(stopSet + SymbolSet{SymSemicolon, SymEnd, SymComma, SymIdent});
            SetTypes(first + 1, lastField, f.kind, f.ref, true);
            for (int j = first + 1; j <= lastField; ++j) {
                Tables.IdentTable[j].Adr = static_cast<int16_t>(offset);
                offset = Cells(int64_t{offset} + f.size);
            }
        }
        if (!Is(SymEnd)) {
            Expect(SymSemicolon, 14, SymComma);
            Test({SymIdent, SymEnd, SymSemicolon}, stopSet, 6);
        }
    }
    BlockEntry &b = Tables.BlockTable[t.ref];
    b.Vsze = static_cast<int16_t>(offset);
    b.PSze = 0;
    t.size = static_cast<int16_t>(offset);
    GetSymbol();
    --Scope.Level;
    return t;
}

// ---- Declaration sections ----------------------------------------------

void ParseParameterList(Block &b) {
    GetSymbol();
    TypeKind pkind = TypeNone; // a group without a valid type keeps the previous group's
    int16_t pref = 0;
    int psize = 0;
    Test({SymIdent, SymVar}, b.stopSet + SymbolSet{SymRParen}, 7);
    while (Is(SymIdent) || Is(SymVar)) {
        bool isValue = true;
        if (Is(SymVar)) {
            GetSymbol();
            isValue = false;
        }
        int first = EnterVariableList();
        if (!Is(SymColon)) {
            ReportError(5);
        } else {
            GetSymbol();
            if (!Is(SymIdent)) {
                ReportError(2);
            } else {
                int x = LookupIdent(Scanner.CurIdent);
                GetSymbol();
                if (x != 0) {
                    const IdentEntry &t = Tables.IdentTable[x];
                    if (t.Obj != ObjType) {
                        ReportError(29);
                    } else {
                        pkind = t.Typ;
                        pref = t.Ref;
                        psize = isValue ? t.Adr : 1;
                    }
                }
            }
            Test({SymSemicolon, SymRParen}, SymbolSet{SymComma, SymIdent} + b.stopSet, 14);
        }
        SetTypes(first + 1, Tables.IdentTop, pkind, pref, isValue);
        b.Allocate(first + 1, Tables.IdentTop, psize);
        if (!Is(SymRParen)) {
            Expect(SymSemicolon, 14, SymComma);
            Test({SymIdent, SymVar}, SymbolSet{SymRParen} + b.stopSet, 6);
        }
    }
    if (Is(SymRParen)) {
        GetSymbol();
        Test({SymSemicolon, SymColon}, b.stopSet, 6);
    } else {
        ReportError(4);
    }
}

void ParseResultType(Block &b) {
    if (!Is(SymColon)) {
        ReportError(5);
        return;
    }
    GetSymbol();
    if (!Is(SymIdent)) {
        Skip(SymbolSet{SymSemicolon} + b.stopSet, 2);
        return;
    }
    int x = LookupIdent(Scanner.CurIdent);
    GetSymbol();
    if (x == 0) return;
    const IdentEntry &t = Tables.IdentTable[x];
    if (t.Obj != ObjType)
        ReportError(29);
    else if (StandardTypes.Contains(t.Typ))
        Tables.IdentTable[b.owner].Typ = t.Typ;
    else
        ReportError(15);
}

// The "=" of a constant or type declaration; ":=" is taken in its place.
void ExpectEqual() {
    Expect(SymEqual, 16, SymAssign);
}

// Each declaration below stores its attributes in the entry at IdentTop: after
// error 1 that is the identifier declared before it.

void ParseConstDeclarations(Block &b) {
    GetSymbol();
    Test({SymIdent}, BlockStartSymbols, 2);
    while (Is(SymIdent)) {
        EnterIdent(Scanner.CurIdent, ObjConstant);
        GetSymbol();
        ExpectEqual();
        ConstValue c = ParseConstant(SymbolSet{SymSemicolon, SymComma, SymIdent} + b.stopSet);
        IdentEntry &e = Tables.IdentTable[Tables.IdentTop];
        e.Typ = c.kind;
        e.Ref = 0;
        e.Adr = c.kind == TypeReal ? static_cast<int16_t>(EnterReal(c.rvalue)) : c.ivalue;
        TestSemicolon(b.stopSet);
    }
}

void ParseTypeDeclarations(Block &b) {
    GetSymbol();
    Test({SymIdent}, BlockStartSymbols, 2);
    while (Is(SymIdent)) {
        EnterIdent(Scanner.CurIdent, ObjType);
        int e = Tables.IdentTop; // a record type enters its fields after it
        GetSymbol();
        ExpectEqual();
        TypeInfo t = ParseType(SymbolSet{SymSemicolon, SymComma, SymIdent} + b.stopSet);
        IdentEntry &entry = Tables.IdentTable[e];
        entry.Typ = t.kind;
        entry.Ref = t.ref;
        entry.Adr = t.size;
        TestSemicolon(b.stopSet);
    }
}

void ParseVarDeclarations(Block &b) {
    GetSymbol();
    while (Is(SymIdent)) {
        int first = EnterVariableList();
        Expect(SymColon, 5);
        int lastVar = Tables.IdentTop; // a record type enters its fields after it
        TypeInfo t = ParseType(SymbolSet{SymSemicolon, SymComma, SymIdent} + b.stopSet);
        SetTypes(first + 1, lastVar, t.kind, t.ref, true);
        b.Allocate(first + 1, lastVar, t.size);
        TestSemicolon(b.stopSet);
    }
}

void ParseProcDeclaration(Block &b) {
    bool isFunction = Is(SymFunction);
    GetSymbol();
    if (!Is(SymIdent)) {
        ReportError(2);
        Scanner.CurIdent = MakeName10(""); // entered under the blank name
    }
    EnterIdent(Scanner.CurIdent, isFunction ? ObjFunction : ObjProcedure);
    Tables.IdentTable[Tables.IdentTop].NRM = true;
    GetSymbol();
    ParseBlock(SymbolSet{SymSemicolon} + b.stopSet, isFunction, b.level + 1);
    Expect(SymSemicolon, 14);
    EmitOp(isFunction ? Opcode::ExitFunction : Opcode::ExitProcedure);
}

} // namespace

// ---- Constants and types --------------------------------------------------

ConstValue ParseConstant(SymbolSet stopSet) {
    ConstValue c;
    Test(ConstStartSymbols, stopSet, 50);
    if (!In(ConstStartSymbols)) return c;
    if (Is(SymCharConst)) {
        c.kind = TypeChar;
        c.ivalue = Scanner.IntValue;
        GetSymbol();
    } else {
        int sign = 1;
        if (Is(SymPlus) || Is(SymMinus)) {
            if (Is(SymMinus)) sign = -1;
            GetSymbol();
        }
        if (Is(SymIdent)) {
            int x = LookupIdent(Scanner.CurIdent);
            if (x != 0) {
                const IdentEntry &e = Tables.IdentTable[x];
                if (e.Obj != ObjConstant) {
                    ReportError(25);
                } else {
                    c.kind = e.Typ;
                    if (c.kind == TypeReal)
                        c.rvalue = sign * RealSlot(e.Adr);
                    else
                        c.ivalue = static_cast<int16_t>(sign * e.Adr); // -(-32768) wraps
                }
            }
            GetSymbol();
        } else if (Is(SymIntConst)) {
            c.kind = TypeInt;
            c.ivalue = static_cast<int16_t>(sign * Scanner.IntValue);
            GetSymbol();
        } else if (Is(SymRealConst)) {
            c.kind = TypeReal;
            c.rvalue = sign * Scanner.RealValue;
            GetSymbol();
        } else {
            Skip(stopSet, 50); // a character literal after a sign, for instance
        }
    }
    Test(stopSet, {}, 6);
    return c;
}

TypeInfo ParseType(SymbolSet stopSet) {
    TypeInfo t;
    Test(TypeStartSymbols, stopSet, 10);
    if (!In(TypeStartSymbols)) return t;
    if (Is(SymIdent)) {
        int x = LookupIdent(Scanner.CurIdent);
        if (x != 0) {
            const IdentEntry &e = Tables.IdentTable[x];
            if (e.Obj != ObjType) {
                ReportError(29);
            } else {
                t = {e.Typ, e.Ref, e.Adr};
                if (t.kind == TypeNone) ReportError(30);
            }
        }
        GetSymbol();
    } else if (Is(SymArray)) {
        GetSymbol();
        Expect(SymLBracket, 11, SymLParen);
        t = ParseArrayType(stopSet);
    } else {
        t = ParseRecordType(stopSet);
    }
    Test(stopSet, {}, 6);
    return t;
}

TypeInfo ParseArrayType(SymbolSet stopSet) {
    ConstValue low = ParseConstant(stopSet + SymbolSet{SymColon, SymRBracket, SymRParen, SymOf});
    if (low.kind == TypeReal) {
        ReportError(27);
        low.kind = TypeInt;
        low.ivalue = 0;
    }
    Expect(SymColon, 13); // the ".." token
    ConstValue high = ParseConstant(stopSet + SymbolSet{SymRBracket, SymComma, SymRParen, SymOf});
    if (high.kind != low.kind) {
        ReportError(27);
        high.ivalue = low.ivalue;
    }
    EnterArray(low.kind, low.ivalue, high.ivalue);
    int ref = Tables.ArrayTop;
    TypeInfo element;
    if (Is(SymComma)) {
        GetSymbol();
        element = ParseArrayType(stopSet); // the next dimension
    } else {
        Expect(SymRBracket, 12, SymRParen);
        Expect(SymOf, 8);
        element = ParseType(stopSet);
    }
    int64_t count = int64_t{high.ivalue} - low.ivalue + 1;
    TypeInfo t{TypeArray, static_cast<int16_t>(ref), Cells(count * element.size)};
    ArrayEntry &a = Tables.ArrayTable[ref];
    a.Size = t.size;
    a.Etyp = element.kind;
    a.Eref = element.ref;
    a.Elsz = element.size;
    return t;
}

// ---- Blocks ---------------------------------------------------------------

void ParseBlock(SymbolSet stopSet, bool isFunction, int level) {
    Block b{stopSet, isFunction, level, 5, Tables.IdentTop};
    if (level > LevelMax) FatalTableOverflow(TableLevels);
    const int outerLevel = Scope.Level;
    Scope.Level = level;
    Test({SymLParen, SymSemicolon, SymColon}, stopSet, 14);
    EnterBlock();
    b.blk = Tables.BlockTop;
    Tables.Display[level] = static_cast<int16_t>(b.blk);
    IdentEntry &owner = Tables.IdentTable[b.owner];
    owner.Typ = TypeNone;
    owner.Ref = static_cast<int16_t>(b.blk);
    BlockEntry &blk = Tables.BlockTable[b.blk];
    if (Is(SymLParen) && level > 1) ParseParameterList(b);
    blk.LPar = static_cast<int16_t>(Tables.IdentTop);
    blk.PSze = static_cast<int16_t>(b.dataOffset);
    if (isFunction) ParseResultType(b);
    Expect(SymSemicolon, 14);
    do {
        if (Is(SymConst)) ParseConstDeclarations(b);
        if (Is(SymType)) ParseTypeDeclarations(b);
        if (Is(SymVar)) ParseVarDeclarations(b);
        blk.Vsze = static_cast<int16_t>(b.dataOffset);
        while (Is(SymProcedure) || Is(SymFunction))
            ParseProcDeclaration(b);
        Test({SymBegin}, BlockStartSymbols + StatementStartSymbols, 56);
    } while (!In(StatementStartSymbols));
    owner.Adr = static_cast<int16_t>(Tables.CodeTop);
    GetSymbol(); // the BEGIN (a COBEGIN here opens no concurrent block)
    CompileStatementList(SymbolSet{SymSemicolon, SymEnd} + stopSet);
    Expect(SymEnd, 57);
    Test(stopSet + SymbolSet{SymPeriod}, {}, 6);
    Scope.Level = outerLevel;
}
