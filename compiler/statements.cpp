// Statements: the dispatcher, assignment, BEGIN and COBEGIN, IF, CASE,
// REPEAT, WHILE and FOR, each laid out in the fixed code shape the machine's
// jump, case and loop instructions expect. Forward jumps are emitted with
// their target unknown and patched once the compiler reaches it.
//
//   statement = [ident (assignment | call) | compound | if | case
//               | repeat | while | for]
#include <array>

#include "compiler/emit.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler/source.h"
#include "compiler/symtab.h"
#include "program/tables.h"

namespace {

constexpr int CaseLabelMax = 30;

// The labels of one CASE statement, in source order, with the code index of
// each label's branch. The branches' exit jumps are chained through their y
// fields (each holds the previous exit, -1 ends the chain) until the end of
// the statement is known, so any number of branches fits.
struct CaseTables {
    TypeKind selector = TypeNone;
    struct Label {
        int16_t value;
        int16_t branch;
    };
    std::array<Label, CaseLabelMax> labels{};
    int labelCount = 0;
    int lastExit = -1;
};

void CompileCaseLabel(SymbolSet stopSet, CaseTables &c) {
    ConstValue label = ParseConstant(stopSet + SymbolSet{SymComma, SymColon});
    if (label.kind != c.selector) {
        ReportError(47);
        return;
    }
    if (c.labelCount == CaseLabelMax) FatalTableOverflow(TableCode);
    c.labels[c.labelCount++] = {label.ivalue, static_cast<int16_t>(Tables.CodeTop)};
    // A repeated value stays in the table; at run time the first one wins.
    for (int k = 0; k < c.labelCount - 1; ++k) {
        if (c.labels[k].value == label.ivalue) {
            ReportError(1);
            break;
        }
    }
}

void CompileCaseBranch(SymbolSet stopSet, CaseTables &c) {
    if (!In(ConstStartSymbols)) return; // an empty branch
    CompileCaseLabel(stopSet, c);
    while (Is(SymComma)) {
        GetSymbol();
        CompileCaseLabel(stopSet, c);
    }
    Expect(SymColon, 5);
    CompileStatement(stopSet + SymbolSet{SymSemicolon, SymEnd});
    const int exit = Tables.CodeTop;
    EmitOpY(Opcode::Jump, c.lastExit);
    c.lastExit = exit;
}

constexpr TypeSet ConditionTypes{TypeBool, TypeNone};
// The kinds a CASE selector and a FOR control variable may have.
constexpr TypeSet OrdinalOrNone{TypeNone, TypeInt, TypeBool, TypeChar};

// The condition of IF, WHILE or UNTIL.
void CompileCondition(SymbolSet stopSet) {
    TypeDesc x;
    CompileExpression(stopSet, x);
    if (!ConditionTypes.Contains(x.Typ)) ReportError(17);
}

} // namespace

void CompileStatement(SymbolSet stopSet) {
    const NestingLevel nesting;
    switch (Scanner.CurSymbol) {
        case SymIdent: {
            int i = LookupIdent(Scanner.CurIdent);
            GetSymbol();
            if (i == 0) break;
            const IdentEntry &e = Tables.IdentTable[i];
            switch (e.Obj) {
                case ObjConstant:
                case ObjType: ReportError(45); break;
                case ObjVariable: CompileAssignment(stopSet, i, e.Lev, e.Adr); break;
                case ObjProcedure:
                    if (e.Lev != 0)
                        CompileCall(stopSet, i);
                    else
                        CompileStdProcedure(stopSet, e.Adr);
                    break;
                case ObjFunction:
                    // Only the function's own statement part assigns its result,
                    // which lives at offset 0 of the function's frame.
                    if (e.Ref == Tables.Display[Scope.Level])
                        CompileAssignment(stopSet, i, e.Lev + 1, 0);
                    else
                        ReportError(45);
                    break;
            }
            break;
        }
        case SymBegin:
            if (Scanner.CurIdent == MakeName10("COBEGIN")) {
                EmitOp(Opcode::ConcurrentBegin);
                CompileCompound(stopSet);
                EmitOp(Opcode::ConcurrentEnd);
            } else {
                CompileCompound(stopSet);
            }
            break;
        case SymIf: CompileIf(stopSet); break;
        case SymCase: CompileCase(stopSet); break;
        case SymWhile: CompileWhile(stopSet); break;
        case SymRepeat: CompileRepeat(stopSet); break;
        case SymFor: CompileFor(stopSet); break;
        default: break; // the empty statement
    }
    Test(stopSet, {}, 14);
}

void CompileStatementList(SymbolSet stopSet) {
    CompileStatement(stopSet);
    while (Is(SymSemicolon) || In(StatementStartSymbols)) {
        Expect(SymSemicolon, 14);
        CompileStatement(stopSet);
    }
}

void CompileAssignment(SymbolSet stopSet, int i, int level, int offset) {
    const IdentEntry &target = Tables.IdentTable[i];
    TypeDesc x{target.Typ, target.Ref};
    EmitOpXY(target.NRM ? Opcode::LoadAddress : Opcode::LoadValue, level, offset);
    if (In(SelectorSymbols)) CompileSelectors(stopSet + SymbolSet{SymAssign, SymEqual}, x);
    Expect(SymAssign, 51, SymEqual);
    TypeDesc y;
    CompileExpression(stopSet, y);
    if (x.Typ == y.Typ) {
        if (StandardTypes.Contains(x.Typ))
            EmitOp(Opcode::Store);
        else if (x.Ref != y.Ref)
            ReportError(46);
        else if (x.Typ == TypeArray)
            EmitOpY(Opcode::CopyBlock, ArrayAt(x.Ref).Size);
        else
            EmitOpY(Opcode::CopyBlock, BlockAt(x.Ref).Vsze);
    } else if (x.Typ == TypeReal && y.Typ == TypeInt) {
        EmitOpY(Opcode::IntToReal, 0);
        EmitOp(Opcode::Store);
    } else if (x.Typ != TypeNone && y.Typ != TypeNone) {
        ReportError(46);
    }
}

void CompileCompound(SymbolSet stopSet) {
    GetSymbol();
    CompileStatementList(stopSet + SymbolSet{SymSemicolon, SymEnd});
    Expect(SymEnd, 57);
}

void CompileIf(SymbolSet stopSet) {
    GetSymbol();
    CompileCondition(stopSet + SymbolSet{SymThen, SymDo});
    const int j1 = Tables.CodeTop;
    EmitOp(Opcode::JumpIfFalse);
    Expect(SymThen, 52, SymDo);
    CompileStatement(stopSet + SymbolSet{SymElse});
    if (Is(SymElse)) {
        GetSymbol();
        const int j2 = Tables.CodeTop;
        EmitOp(Opcode::Jump);
        PatchToHere(j1);
        CompileStatement(stopSet);
        PatchToHere(j2);
    } else {
        PatchToHere(j1);
    }
}

void CompileCase(SymbolSet stopSet) {
    GetSymbol();
    CaseTables c;
    TypeDesc x;
    CompileExpression(stopSet + SymbolSet{SymOf, SymComma, SymColon}, x);
    if (!OrdinalOrNone.Contains(x.Typ)) ReportError(23);
    c.selector = x.Typ;
    const int j = Tables.CodeTop;
    EmitOp(Opcode::CaseSwitch);
    Expect(SymOf, 8);
    CompileCaseBranch(stopSet, c);
    while (Is(SymSemicolon)) {
        GetSymbol();
        CompileCaseBranch(stopSet, c);
    }
    // The table: (value, branch) pairs, then a Jump as its end marker.
    PatchToHere(j);
    for (int k = 0; k < c.labelCount; ++k) {
        EmitOpY(Opcode::CaseLabel, c.labels[k].value);
        EmitOpY(Opcode::CaseLabel, c.labels[k].branch);
    }
    EmitOpY(Opcode::Jump, 0);
    // Every branch ends past the table.
    for (int k = c.lastExit; k >= 0;) {
        const int previous = Tables.CodeTable[k].y;
        PatchToHere(k);
        k = previous;
    }
    Expect(SymEnd, 57);
}

void CompileRepeat(SymbolSet stopSet) {
    const int head = Tables.CodeTop;
    GetSymbol();
    CompileStatementList(stopSet + SymbolSet{SymSemicolon, SymUntil});
    if (Is(SymUntil)) {
        GetSymbol();
        CompileCondition(stopSet);
        EmitOpY(Opcode::JumpIfFalse, head);
    } else {
        ReportError(53);
    }
}

void CompileWhile(SymbolSet stopSet) {
    GetSymbol();
    const int j1 = Tables.CodeTop;
    CompileCondition(stopSet + SymbolSet{SymDo});
    const int j2 = Tables.CodeTop;
    EmitOp(Opcode::JumpIfFalse);
    Expect(SymDo, 54);
    CompileStatement(stopSet);
    EmitOpY(Opcode::Jump, j1);
    PatchToHere(j2);
}

void CompileFor(SymbolSet stopSet) {
    GetSymbol();
    // Without a usable control variable the bounds are checked as integers.
    TypeKind control = TypeInt;
    if (Is(SymIdent)) {
        int i = LookupIdent(Scanner.CurIdent);
        GetSymbol();
        if (i != 0) {
            const IdentEntry &v = Tables.IdentTable[i];
            if (v.Obj == ObjVariable) {
                control = v.Typ;
                if (!v.NRM)
                    ReportError(37); // a VAR parameter
                else
                    EmitOpXY(Opcode::LoadAddress, v.Lev, v.Adr);
                if (!OrdinalOrNone.Contains(control)) ReportError(18);
            } else {
                ReportError(37);
            }
        }
    } else {
        Skip(stopSet + SymbolSet{SymAssign, SymTo, SymDownto, SymDo}, 2);
    }
    TypeDesc x;
    if (Is(SymAssign)) {
        GetSymbol();
        CompileExpression(stopSet + SymbolSet{SymTo, SymDownto, SymDo}, x);
        if (x.Typ != control) ReportError(19);
    } else {
        Skip(stopSet + SymbolSet{SymTo, SymDownto, SymDo}, 51);
    }
    bool down = false;
    if (Is(SymTo) || Is(SymDownto)) {
        down = Is(SymDownto);
        GetSymbol();
        CompileExpression(stopSet + SymbolSet{SymDo}, x);
        if (x.Typ != control) ReportError(19);
    } else {
        Skip(stopSet + SymbolSet{SymDo}, 55);
    }
    const int j1 = Tables.CodeTop;
    EmitOp(down ? Opcode::ForDownInit : Opcode::ForUpInit);
    Expect(SymDo, 54);
    const int j2 = Tables.CodeTop;
    CompileStatement(stopSet);
    EmitOpY(down ? Opcode::ForDownStep : Opcode::ForUpStep, j2);
    PatchToHere(j1);
}
