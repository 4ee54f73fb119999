// Statements: the dispatcher, assignment, BEGIN and COBEGIN, IF, CASE,
// REPEAT, WHILE and FOR, each laid out in the fixed code shape the machine's
// jump, case and loop instructions expect. Forward jumps are emitted with
// their target unknown and patched once the compiler reaches it.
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

// case-label = constant
// A label of the selector's kind enters the table with the code index where
// its branch begins.
void CompileCaseLabel(SymbolSet stopSet, CaseTables &cases) {
    ConstValue label = ParseConstant(stopSet + SymbolSet{SymComma, SymColon});
    if (label.kind != cases.selector) {
        ReportError(47);
        return;
    }
    if (cases.labelCount == CaseLabelMax) FatalTableOverflow(TableCode);
    cases.labels[cases.labelCount++] = {label.ivalue, static_cast<int16_t>(Tables.CodeTop)};
    // A repeated value stays in the table; at run time the first one wins.
    for (int k = 0; k < cases.labelCount - 1; ++k) {
        if (cases.labels[k].value == label.ivalue) {
            ReportError(1);
            break;
        }
    }
}

// case-branch = [case-label {"," case-label} ":" statement]
// The branch ends in a jump past the case table, chained to the others.
void CompileCaseBranch(SymbolSet stopSet, CaseTables &cases) {
    if (!In(ConstStartSymbols)) return; // an empty branch
    CompileCaseLabel(stopSet, cases);
    while (Is(SymComma)) {
        GetSymbol();
        CompileCaseLabel(stopSet, cases);
    }
    Expect(SymColon, 5);
    CompileStatement(stopSet + SymbolSet{SymSemicolon, SymEnd});
    const int exitJump = Tables.CodeTop;
    EmitOpY(Opcode::Jump, cases.lastExit);
    cases.lastExit = exitJump;
}

constexpr TypeSet ConditionTypes{TypeBool, TypeNone};
// The kinds a CASE selector and a FOR control variable may have.
constexpr TypeSet OrdinalOrNone{TypeNone, TypeInt, TypeBool, TypeChar};

// condition = expression
// The condition of IF, WHILE or UNTIL, which must be boolean.
void CompileCondition(SymbolSet stopSet) {
    TypeDesc condition;
    CompileExpression(stopSet, condition);
    if (!ConditionTypes.Contains(condition.Typ)) ReportError(17);
}

} // namespace

// statement = [assignment | procedure-call | compound-statement
//             | concurrent-statement | if-statement | case-statement
//             | while-statement | repeat-statement | for-statement]
// concurrent-statement = COBEGIN statement-list COEND
// procedure-call = call | std-procedure-call
// An identifier opens an assignment to a variable or to the result of the
// function whose statement part this is, or a procedure call. Whatever the
// statement, the symbol after it must be one of stopSet.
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

// statement-list = statement {";" statement}
void CompileStatementList(SymbolSet stopSet) {
    CompileStatement(stopSet);
    while (Is(SymSemicolon) || In(StatementStartSymbols)) {
        Expect(SymSemicolon, 14);
        CompileStatement(stopSet);
    }
}

// assignment = ident [selectors] ":=" expression
// The ident, read by the caller, is IdentTable[i]; level and offset give its
// cell (for a function, the result cell of its frame).
void CompileAssignment(SymbolSet stopSet, int i, int level, int offset) {
    const IdentEntry &target = Tables.IdentTable[i];
    TypeDesc place{target.Typ, target.Ref};
    EmitOpXY(target.NRM ? Opcode::LoadAddress : Opcode::LoadValue, level, offset);
    if (In(SelectorSymbols)) CompileSelectors(stopSet + SymbolSet{SymAssign, SymEqual}, place);
    Expect(SymAssign, 51, SymEqual);
    TypeDesc value;
    CompileExpression(stopSet, value);
    if (place.Typ == value.Typ) {
        if (StandardTypes.Contains(place.Typ))
            EmitOp(Opcode::Store);
        else if (place.Ref != value.Ref)
            ReportError(46);
        else if (place.Typ == TypeArray)
            EmitOpY(Opcode::CopyBlock, ArrayAt(place.Ref).Size);
        else
            EmitOpY(Opcode::CopyBlock, BlockAt(place.Ref).Vsze);
    } else if (place.Typ == TypeReal && value.Typ == TypeInt) {
        EmitOpY(Opcode::IntToReal, 0);
        EmitOp(Opcode::Store);
    } else if (place.Typ != TypeNone && value.Typ != TypeNone) {
        ReportError(46);
    }
}

// compound-statement = BEGIN statement-list END
// Also the body of a concurrent statement: COBEGIN and COEND are read as
// BEGIN and END.
void CompileCompound(SymbolSet stopSet) {
    GetSymbol();
    CompileStatementList(stopSet + SymbolSet{SymSemicolon, SymEnd});
    Expect(SymEnd, 57);
}

// if-statement = IF expression THEN statement [ELSE statement]
void CompileIf(SymbolSet stopSet) {
    GetSymbol();
    CompileCondition(stopSet + SymbolSet{SymThen, SymDo});
    const int jumpOverThen = Tables.CodeTop; // to the ELSE part, or the end
    EmitOp(Opcode::JumpIfFalse);
    Expect(SymThen, 52, SymDo);
    CompileStatement(stopSet + SymbolSet{SymElse});
    if (Is(SymElse)) {
        GetSymbol();
        const int jumpOverElse = Tables.CodeTop;
        EmitOp(Opcode::Jump);
        PatchToHere(jumpOverThen);
        CompileStatement(stopSet);
        PatchToHere(jumpOverElse);
    } else {
        PatchToHere(jumpOverThen);
    }
}

// case-statement = CASE expression OF case-branch {";" case-branch} END
void CompileCase(SymbolSet stopSet) {
    GetSymbol();
    CaseTables cases;
    TypeDesc selector;
    CompileExpression(stopSet + SymbolSet{SymOf, SymComma, SymColon}, selector);
    if (!OrdinalOrNone.Contains(selector.Typ)) ReportError(23);
    cases.selector = selector.Typ;
    const int caseSwitch = Tables.CodeTop; // patched to the table's start
    EmitOp(Opcode::CaseSwitch);
    Expect(SymOf, 8);
    CompileCaseBranch(stopSet, cases);
    while (Is(SymSemicolon)) {
        GetSymbol();
        CompileCaseBranch(stopSet, cases);
    }
    // The table: (value, branch) pairs, then a Jump as its end marker.
    PatchToHere(caseSwitch);
    for (int k = 0; k < cases.labelCount; ++k) {
        EmitOpY(Opcode::CaseLabel, cases.labels[k].value);
        EmitOpY(Opcode::CaseLabel, cases.labels[k].branch);
    }
    EmitOpY(Opcode::Jump, 0);
    // Every branch ends past the table.
    for (int exitJump = cases.lastExit; exitJump >= 0;) {
        const int previous = Tables.CodeTable[exitJump].y;
        PatchToHere(exitJump);
        exitJump = previous;
    }
    Expect(SymEnd, 57);
}

// repeat-statement = REPEAT statement-list UNTIL expression
void CompileRepeat(SymbolSet stopSet) {
    const int loopHead = Tables.CodeTop;
    GetSymbol();
    CompileStatementList(stopSet + SymbolSet{SymSemicolon, SymUntil});
    if (Is(SymUntil)) {
        GetSymbol();
        CompileCondition(stopSet);
        EmitOpY(Opcode::JumpIfFalse, loopHead);
    } else {
        ReportError(53);
    }
}

// while-statement = WHILE expression DO statement
void CompileWhile(SymbolSet stopSet) {
    GetSymbol();
    const int loopHead = Tables.CodeTop; // the condition's first instruction
    CompileCondition(stopSet + SymbolSet{SymDo});
    const int exitJump = Tables.CodeTop;
    EmitOp(Opcode::JumpIfFalse);
    Expect(SymDo, 54);
    CompileStatement(stopSet);
    EmitOpY(Opcode::Jump, loopHead);
    PatchToHere(exitJump);
}

// for-statement = FOR ident ":=" expression (TO | DOWNTO) expression
//                 DO statement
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
    TypeDesc bound;
    if (Is(SymAssign)) {
        GetSymbol();
        CompileExpression(stopSet + SymbolSet{SymTo, SymDownto, SymDo}, bound);
        if (bound.Typ != control) ReportError(19);
    } else {
        Skip(stopSet + SymbolSet{SymTo, SymDownto, SymDo}, 51);
    }
    bool down = false;
    if (Is(SymTo) || Is(SymDownto)) {
        down = Is(SymDownto);
        GetSymbol();
        CompileExpression(stopSet + SymbolSet{SymDo}, bound);
        if (bound.Typ != control) ReportError(19);
    } else {
        Skip(stopSet + SymbolSet{SymDo}, 55);
    }
    const int loopInit = Tables.CodeTop; // jumps to the end when the loop runs no time
    EmitOp(down ? Opcode::ForDownInit : Opcode::ForUpInit);
    Expect(SymDo, 54);
    const int bodyStart = Tables.CodeTop;
    CompileStatement(stopSet);
    EmitOpY(down ? Opcode::ForDownStep : Opcode::ForUpStep, bodyStart);
    PatchToHere(loopInit);
}
