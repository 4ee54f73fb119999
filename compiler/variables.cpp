// Access paths to variables (field selections and indexings after the
// variable's address) and calls of user procedures and functions.
//
//   selectors = {"." field | "[" expression {"," expression} "]"}
//   call      = ident ["(" actual {"," actual} ")"]
#include "compiler/emit.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler/source.h"
#include "compiler/symtab.h"
#include "program/tables.h"

namespace {

// ". field": adds the field's offset to the record address on the stack.
void CompileFieldSelector(TypeDesc &v) {
    GetSymbol();
    if (!Is(SymIdent)) {
        ReportError(2);
        return;
    }
    if (v.Typ != TypeRecord) {
        ReportError(31);
    } else {
        // The fields are chained backwards from the record's Last; entry 0,
        // holding the name sought, ends the walk.
        Tables.IdentTable[0].name = Scanner.CurIdent;
        int j = BlockAt(v.Ref).Last;
        while (Tables.IdentTable[j].name != Scanner.CurIdent)
            j = Tables.IdentTable[j].Link;
        if (j == 0) ReportError(0);
        const IdentEntry &field = Tables.IdentTable[j];
        v = {field.Typ, field.Ref};
        if (field.Adr != 0) EmitOpY(Opcode::AddOffset, field.Adr);
    }
    GetSymbol();
}

// "[ i, j ]": one indexing per index, so a[i, j] is a[i][j].
void CompileIndexSelector(SymbolSet stopSet, TypeDesc &v) {
    if (!Is(SymLBracket)) ReportError(11);
    do {
        GetSymbol();
        TypeDesc index;
        CompileExpression(stopSet + SymbolSet{SymComma, SymRBracket}, index);
        if (v.Typ != TypeArray) {
            ReportError(28);
        } else {
            const int a = v.Ref;
            const ArrayEntry &array = ArrayAt(a);
            if (array.Xtyp != index.Typ)
                ReportError(26);
            else
                EmitOpY(array.Elsz == 1 ? Opcode::IndexUnit : Opcode::IndexScaled, a);
            v = {array.Etyp, array.Eref};
        }
    } while (Is(SymComma));
    Expect(SymRBracket, 12, SymRParen);
}

// A value parameter: the expression, with the whole block loaded for an array
// or record and an integer converted for a real.
void CompileValueParameter(SymbolSet stopSet, const IdentEntry &formal) {
    TypeDesc x;
    CompileExpression(stopSet + SymbolSet{SymComma, SymColon, SymRParen}, x);
    if (x.Typ == formal.Typ) {
        if (x.Ref != formal.Ref)
            ReportError(36);
        else if (x.Typ == TypeArray)
            EmitOpY(Opcode::LoadBlock, ArrayAt(x.Ref).Size);
        else if (x.Typ == TypeRecord)
            EmitOpY(Opcode::LoadBlock, BlockAt(x.Ref).Vsze);
    } else if (x.Typ == TypeInt && formal.Typ == TypeReal) {
        EmitOpY(Opcode::IntToReal, 0);
    } else if (x.Typ != TypeNone) {
        ReportError(36);
    }
}

// A VAR parameter: the address of a variable of exactly the formal's type.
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
    TypeDesc x{actual.Typ, actual.Ref};
    EmitAddressLoad(k);
    if (In(SelectorSymbols))
        CompileSelectors(stopSet + SymbolSet{SymComma, SymColon, SymRParen}, x);
    if (x.Typ != formal.Typ || x.Ref != formal.Ref) ReportError(36);
}

} // namespace

void CompileSelectors(SymbolSet stopSet, TypeDesc &x) {
    do {
        if (Is(SymPeriod))
            CompileFieldSelector(x);
        else
            CompileIndexSelector(stopSet, x);
    } while (In(SelectorSymbols));
    Test(stopSet, {}, 6);
}

void CompileCall(SymbolSet stopSet, int i) {
    EmitOpY(Opcode::MarkStack, i);
    const IdentEntry &routine = Tables.IdentTable[i];
    const BlockEntry &block = BlockAt(routine.Ref);
    const int lastp = block.LPar; // the formals are the entries i + 1 to lastp
    int cp = i;
    if (Is(SymLParen)) {
        do {
            GetSymbol();
            if (cp >= lastp) {
                ReportError(39);
            } else {
                ++cp;
                const IdentEntry &formal = Tables.IdentTable[cp];
                if (formal.NRM)
                    CompileValueParameter(stopSet, formal);
                else
                    CompileVarParameter(stopSet, formal);
            }
            Test({SymComma, SymRParen}, stopSet, 6);
        } while (Is(SymComma));
        Expect(SymRParen, 4);
    }
    if (cp < lastp) ReportError(39);
    EmitOpY(Opcode::Call, block.PSze - 1);
    if (routine.Lev < Scope.Level) EmitOpXY(Opcode::UpdateDisplay, routine.Lev, Scope.Level);
}
