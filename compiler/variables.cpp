// Access paths to variables (field selections and indexings after the
// variable's address) and calls of user procedures and functions.
#include "compiler/emit.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler/source.h"
#include "compiler/symtab.h"
#include "program/tables.h"

namespace {

// field-selector = "." ident
// Adds the field's offset to the record address on the stack.
void CompileFieldSelector(TypeDesc &v) {
    GetSymbol();
    if (!Is(SymIdent)) {
        ReportError(2);
        return;
    }
    if (v.Typ != TypeRecord) {
        ReportError(31);
    } else {
        const int found = FindField(BlockAt(v.Ref), Scanner.CurIdent);
        if (found == 0) ReportError(0);
        const IdentEntry &field = Tables.IdentTable[found];
        v = {field.Typ, field.Ref};
        if (field.Adr != 0) EmitOpY(Opcode::AddOffset, field.Adr);
    }
    GetSymbol();
}

// index-selector = "[" expression {"," expression} "]"
// One indexing per index, so a[i, j] is a[i][j].
void CompileIndexSelector(SymbolSet stopSet, TypeDesc &v) {
    if (!Is(SymLBracket)) ReportError(11);
    do {
        GetSymbol();
        TypeDesc index;
        CompileExpression(stopSet + SymbolSet{SymComma, SymRBracket}, index);
        if (v.Typ != TypeArray) {
            ReportError(28);
        } else {
            const int arrayRef = v.Ref;
            const ArrayEntry &array = ArrayAt(arrayRef);
            if (array.Xtyp != index.Typ)
                ReportError(26);
            else
                EmitOpY(array.Elsz == 1 ? Opcode::IndexUnit : Opcode::IndexScaled, arrayRef);
            v = {array.Etyp, array.Eref};
        }
    } while (Is(SymComma));
    Expect(SymRBracket, 12, SymRParen);
}

// value-actual = expression
// The actual of a value parameter, with the whole block loaded for an array or
// record and an integer converted for a real.
void CompileValueParameter(SymbolSet stopSet, const IdentEntry &formal) {
    TypeDesc actual;
    CompileExpression(stopSet + SymbolSet{SymComma, SymColon, SymRParen}, actual);
    if (actual.Typ == formal.Typ) {
        if (actual.Ref != formal.Ref)
            ReportError(36);
        else if (actual.Typ == TypeArray)
            EmitOpY(Opcode::LoadBlock, ArrayAt(actual.Ref).Size);
        else if (actual.Typ == TypeRecord)
            EmitOpY(Opcode::LoadBlock, BlockAt(actual.Ref).Vsze);
    } else if (actual.Typ == TypeInt && formal.Typ == TypeReal) {
        EmitOpY(Opcode::IntToReal, 0);
    } else if (actual.Typ != TypeNone) {
        ReportError(36);
    }
}

// var-actual = ident [selectors]
// The actual of a VAR parameter: the address of a variable of exactly the
// formal's type.
void CompileVarParameter(SymbolSet stopSet, const IdentEntry &formal) {
    if (!Is(SymIdent)) {
        ReportError(2);
        return;
    }
    int k = LookupIdent(Scanner.CurIdent);
    GetSymbol();
    if (k == 0) return;
    const IdentEntry &actual = Tables.IdentTable[k];
    if (actual.Obj != ObjVariable) ReportError(37);
    TypeDesc selected{actual.Typ, actual.Ref};
    EmitAddressLoad(k);
    if (In(SelectorSymbols))
        CompileSelectors(stopSet + SymbolSet{SymComma, SymColon, SymRParen}, selected);
    if (selected.Typ != formal.Typ || selected.Ref != formal.Ref) ReportError(36);
}

} // namespace

// selectors = selector {selector}
// selector = field-selector | index-selector
void CompileSelectors(SymbolSet stopSet, TypeDesc &x) {
    do {
        if (Is(SymPeriod))
            CompileFieldSelector(x);
        else
            CompileIndexSelector(stopSet, x);
    } while (In(SelectorSymbols));
    Test(stopSet, {}, 6);
}

// call = ident [actual-parameters]
// actual-parameters = "(" actual {"," actual} ")"
// actual = value-actual | var-actual, as the formal parameter it stands for
// The ident, IdentTable[i], has been read.
void CompileCall(SymbolSet stopSet, int i) {
    EmitOpY(Opcode::MarkStack, i);
    const IdentEntry &routine = Tables.IdentTable[i];
    const BlockEntry &block = BlockAt(routine.Ref);
    const int lastFormal = block.LPar; // the formals are the entries i + 1 to lastFormal
    int formalIndex = i;               // the formal that the last actual stood for
    if (Is(SymLParen)) {
        do {
            GetSymbol();
            if (formalIndex >= lastFormal) {
                ReportError(39);
            } else {
                ++formalIndex;
                const IdentEntry &formal = Tables.IdentTable[formalIndex];
                if (formal.NRM)
                    CompileValueParameter(stopSet, formal);
                else
                    CompileVarParameter(stopSet, formal);
            }
            Test({SymComma, SymRParen}, stopSet, 6);
        } while (Is(SymComma));
        Expect(SymRParen, 4);
    }
    if (formalIndex < lastFormal) ReportError(39);
    EmitOpY(Opcode::Call, block.PSze - 1);
    if (routine.Lev < Scope.Level) EmitOpXY(Opcode::UpdateDisplay, routine.Lev, Scope.Level);
}
