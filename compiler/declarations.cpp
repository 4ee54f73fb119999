// Constants, types and blocks: the declaration part of the grammar and the
// layout of every data area.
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

// ident-list = ident {"," ident}
// Declares the identifiers as variables; returns the IdentTable index before
// the first, so that they are the entries after it up to IdentTop.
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

// record-type = RECORD field-list {";" field-list} END
// field-list = [ident-list ":" type]
// The fields are declared one level deeper, in the record's own block, and
// laid out from offset 0.
TypeInfo ParseRecordType(SymbolSet stopSet) {
    GetSymbol();
    EnterBlock();
    TypeInfo record{TypeRecord, static_cast<int16_t>(Tables.BlockTop), 0};
    if (Scope.Level == LevelMax) FatalTableOverflow(TableLevels);
    ++Scope.Level;
    Tables.Display[Scope.Level] = record.ref;
    int offset = 0;
    const SymbolSet fieldEnd =
        (stopSet - SymbolSet{SymSemicolon, SymComma, SymIdent}) + SymbolSet{SymEnd};
    while (!In(fieldEnd)) {
        if (Is(SymIdent)) {
            int first = EnterVariableList();
            Expect(SymColon, 5);
            int lastField = Tables.IdentTop;
            TypeInfo fieldType =
                ParseType(stopSet + SymbolSet{SymSemicolon, SymEnd, SymComma, SymIdent});
            SetTypes(first + 1, lastField, fieldType.kind, fieldType.ref, true);
            for (int j = first + 1; j <= lastField; ++j) {
                Tables.IdentTable[j].Adr = static_cast<int16_t>(offset);
                offset = Cells(int64_t{offset} + fieldType.size);
            }
        }
        if (!Is(SymEnd)) {
            Expect(SymSemicolon, 14, SymComma);
            Test({SymIdent, SymEnd, SymSemicolon}, stopSet, 6);
        }
    }
    BlockEntry &block = Tables.BlockTable[record.ref];
    block.Vsze = static_cast<int16_t>(offset);
    block.PSze = 0;
    record.size = static_cast<int16_t>(offset);
    GetSymbol();
    --Scope.Level;
    return record;
}

// ---- Declaration sections ----------------------------------------------

// parameter-list = "(" parameter-group {";" parameter-group} ")"
// parameter-group = [VAR] ident-list ":" type-ident
void ParseParameterList(Block &b) {
    GetSymbol();
    // A group without a valid type keeps the previous group's.
    TypeKind groupKind = TypeNone;
    int16_t groupRef = 0;
    int groupSize = 0; // cells each parameter of the group takes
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
                int type = LookupIdent(Scanner.CurIdent);
                GetSymbol();
                if (type != 0) {
                    const IdentEntry &typeEntry = Tables.IdentTable[type];
                    if (typeEntry.Obj != ObjType) {
                        ReportError(29);
                    } else {
                        groupKind = typeEntry.Typ;
                        groupRef = typeEntry.Ref;
                        groupSize = isValue ? typeEntry.Adr : 1;
                    }
                }
            }
            Test({SymSemicolon, SymRParen}, SymbolSet{SymComma, SymIdent} + b.stopSet, 14);
        }
        SetTypes(first + 1, Tables.IdentTop, groupKind, groupRef, isValue);
        b.Allocate(first + 1, Tables.IdentTop, groupSize);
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

// result-type = ":" type-ident
// The function's result kind, which must be a simple one.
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
    int type = LookupIdent(Scanner.CurIdent);
    GetSymbol();
    if (type == 0) return;
    const IdentEntry &typeEntry = Tables.IdentTable[type];
    if (typeEntry.Obj != ObjType)
        ReportError(29);
    else if (StandardTypes.Contains(typeEntry.Typ))
        Tables.IdentTable[b.owner].Typ = typeEntry.Typ;
    else
        ReportError(15);
}

// The "=" of a constant or type declaration; ":=" is taken in its place.
void ExpectEqual() {
    Expect(SymEqual, 16, SymAssign);
}

// Each declaration below stores its attributes in the entry at IdentTop: after
// error 1 that is the identifier declared before it.

// const-part = CONST const-declaration {const-declaration}
// const-declaration = ident "=" constant ";"
void ParseConstDeclarations(Block &b) {
    GetSymbol();
    Test({SymIdent}, BlockStartSymbols, 2);
    while (Is(SymIdent)) {
        EnterIdent(Scanner.CurIdent, ObjConstant);
        GetSymbol();
        ExpectEqual();
        ConstValue value = ParseConstant(SymbolSet{SymSemicolon, SymComma, SymIdent} + b.stopSet);
        IdentEntry &constant = Tables.IdentTable[Tables.IdentTop];
        constant.Typ = value.kind;
        constant.Ref = 0;
        constant.Adr =
            value.kind == TypeReal ? static_cast<int16_t>(EnterReal(value.rvalue)) : value.ivalue;
        TestSemicolon(b.stopSet);
    }
}

// type-part = TYPE type-declaration {type-declaration}
// type-declaration = ident "=" type ";"
void ParseTypeDeclarations(Block &b) {
    GetSymbol();
    Test({SymIdent}, BlockStartSymbols, 2);
    while (Is(SymIdent)) {
        EnterIdent(Scanner.CurIdent, ObjType);
        int declared = Tables.IdentTop; // a record type enters its fields after it
        GetSymbol();
        ExpectEqual();
        TypeInfo type = ParseType(SymbolSet{SymSemicolon, SymComma, SymIdent} + b.stopSet);
        IdentEntry &entry = Tables.IdentTable[declared];
        entry.Typ = type.kind;
        entry.Ref = type.ref;
        entry.Adr = type.size;
        TestSemicolon(b.stopSet);
    }
}

// var-part = VAR {var-declaration}
// var-declaration = ident-list ":" type ";"
void ParseVarDeclarations(Block &b) {
    GetSymbol();
    while (Is(SymIdent)) {
        int first = EnterVariableList();
        Expect(SymColon, 5);
        int lastVar = Tables.IdentTop; // a record type enters its fields after it
        TypeInfo type = ParseType(SymbolSet{SymSemicolon, SymComma, SymIdent} + b.stopSet);
        SetTypes(first + 1, lastVar, type.kind, type.ref, true);
        b.Allocate(first + 1, lastVar, type.size);
        TestSemicolon(b.stopSet);
    }
}

// routine-declaration = (PROCEDURE | FUNCTION) ident block ";"
// The routine's code ends in its exit instruction.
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

// constant = char-literal | ["+" | "-"] (const-ident | integer | real)
ConstValue ParseConstant(SymbolSet stopSet) {
    ConstValue value;
    Test(ConstStartSymbols, stopSet, 50);
    if (!In(ConstStartSymbols)) return value;
    if (Is(SymCharConst)) {
        value.kind = TypeChar;
        value.ivalue = Scanner.IntValue;
        GetSymbol();
    } else {
        int sign = 1;
        if (Is(SymPlus) || Is(SymMinus)) {
            if (Is(SymMinus)) sign = -1;
            GetSymbol();
        }
        if (Is(SymIdent)) {
            int named = LookupIdent(Scanner.CurIdent);
            if (named != 0) {
                const IdentEntry &e = Tables.IdentTable[named];
                if (e.Obj != ObjConstant) {
                    ReportError(25);
                } else {
                    value.kind = e.Typ;
                    if (value.kind == TypeReal)
                        value.rvalue = sign * RealSlot(e.Adr);
                    else
                        value.ivalue = static_cast<int16_t>(sign * e.Adr); // -(-32768) wraps
                }
            }
            GetSymbol();
        } else if (Is(SymIntConst)) {
            value.kind = TypeInt;
            value.ivalue = static_cast<int16_t>(sign * Scanner.IntValue);
            GetSymbol();
        } else if (Is(SymRealConst)) {
            value.kind = TypeReal;
            value.rvalue = sign * Scanner.RealValue;
            GetSymbol();
        } else {
            Skip(stopSet, 50); // a character literal after a sign, for instance
        }
    }
    Test(stopSet, {}, 6);
    return value;
}

// type = type-ident | array-type | record-type
TypeInfo ParseType(SymbolSet stopSet) {
    TypeInfo type;
    Test(TypeStartSymbols, stopSet, 10);
    if (!In(TypeStartSymbols)) return type;
    if (Is(SymIdent)) {
        int named = LookupIdent(Scanner.CurIdent);
        if (named != 0) {
            const IdentEntry &e = Tables.IdentTable[named];
            if (e.Obj != ObjType) {
                ReportError(29);
            } else {
                type = {e.Typ, e.Ref, e.Adr};
                if (type.kind == TypeNone) ReportError(30);
            }
        }
        GetSymbol();
    } else if (Is(SymArray)) {
        GetSymbol();
        Expect(SymLBracket, 11, SymLParen);
        type = ParseArrayType(stopSet);
    } else {
        type = ParseRecordType(stopSet);
    }
    Test(stopSet, {}, 6);
    return type;
}

// array-type = ARRAY "[" index-range {"," index-range} "]" OF type
// index-range = constant ".." constant
// Read from the first index range on; each further range is the element type
// of the one before it.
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
    const int ref = Tables.ArrayTop;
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
    TypeInfo array{TypeArray, static_cast<int16_t>(ref), Cells(count * element.size)};
    ArrayEntry &entry = Tables.ArrayTable[ref];
    entry.Size = array.size;
    entry.Etyp = element.kind;
    entry.Eref = element.ref;
    entry.Elsz = element.size;
    return array;
}

// ---- Blocks ---------------------------------------------------------------

// block = [parameter-list] [result-type] ";"
//         {[const-part] [type-part] [var-part] {routine-declaration}}
//         compound-statement
// The parameter list is a routine's, the result type a function's. The
// declaration parts come in this order; one out of order draws error 56 and
// is read in the next round.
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
