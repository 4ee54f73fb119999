// Expressions: stack code for factors, terms, simple expressions and
// comparisons, with the static type of every operand, and the standard
// functions ABS to RANDOM.
#include "compiler/emit.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler/source.h"
#include "compiler/symtab.h"
#include "program/tables.h"

namespace {

constexpr SymbolSet MultiplyingSymbols{SymTimes, SymSlash, SymDiv, SymMod, SymAnd};
constexpr SymbolSet AddingSymbols{SymPlus, SymMinus, SymOr};
constexpr SymbolSet RelationSymbols{SymEqual,     SymNotEqual, SymLess,
                                    SymLessEqual, SymGreater,  SymGreaterEqual};
constexpr TypeSet OrdinalTypes{TypeInt, TypeBool, TypeChar};
constexpr TypeSet NumericTypes{TypeInt, TypeReal};

// The comparison for relation r: the integer form, or the real form.
Opcode Comparison(Symbol r, bool real) {
    int offset = 0;
    switch (r) {
        case SymEqual: offset = 0; break;
        case SymNotEqual: offset = 1; break;
        case SymLess: offset = 2; break;
        case SymLessEqual: offset = 3; break;
        case SymGreater: offset = 4; break;
        default: offset = 5; break; // SymGreaterEqual
    }
    int base = static_cast<int>(real ? Opcode::RealEqual : Opcode::IntEqual);
    return static_cast<Opcode>(base + offset);
}

// A boolean operator (AND, OR) on x and y.
void CompileBoolean(TypeDesc &x, const TypeDesc &y, Opcode op) {
    if (x.Typ == TypeBool && y.Typ == TypeBool) {
        EmitOp(op);
    } else {
        if (x.Typ != TypeNone && y.Typ != TypeNone) ReportError(32);
        x.Typ = TypeNone;
    }
}

// "+", "-" or "*" on x and y.
void CompileArithmetic(TypeDesc &x, const TypeDesc &y, Opcode intOp, Opcode realOp) {
    x.Typ = ArithResultType(x.Typ, y.Typ);
    if (x.Typ == TypeInt)
        EmitOp(intOp);
    else if (x.Typ == TypeReal)
        EmitOp(realOp);
}

// variable = ident [selectors]
// A variable as a factor: the value of a simple one, the address of an array
// or record. The ident, IdentTable[i], has been read.
void CompileVariableFactor(SymbolSet stopSet, int i, TypeDesc &x) {
    const IdentEntry &v = Tables.IdentTable[i];
    x = {v.Typ, v.Ref};
    if (In(SelectorSymbols)) {
        EmitAddressLoad(i);
        CompileSelectors(stopSet, x);
        if (StandardTypes.Contains(x.Typ)) EmitOp(Opcode::Dereference);
    } else if (StandardTypes.Contains(x.Typ)) {
        EmitOpXY(v.NRM ? Opcode::LoadValue : Opcode::LoadIndirect, v.Lev, v.Adr);
    } else {
        EmitAddressLoad(i);
    }
}

// ident-factor = const-ident | variable | function-call
// function-call = call | std-function-call
void CompileIdentFactor(SymbolSet stopSet, TypeDesc &x) {
    int i = LookupIdent(Scanner.CurIdent); // 0, a variable of no type, when unknown
    GetSymbol();
    const IdentEntry &e = Tables.IdentTable[i];
    switch (e.Obj) {
        case ObjConstant:
            x = {e.Typ, 0};
            EmitOpY(e.Typ == TypeReal ? Opcode::LoadReal : Opcode::LoadConstant, e.Adr);
            break;
        case ObjVariable: CompileVariableFactor(stopSet, i, x); break;
        case ObjType:
        case ObjProcedure: ReportError(44); break;
        case ObjFunction:
            x = {e.Typ, 0};
            if (e.Lev != 0)
                CompileCall(stopSet, i);
            else
                CompileStdFunction(stopSet, i, e.Adr, x);
            break;
    }
}

} // namespace

TypeKind ArithResultType(TypeKind a, TypeKind b) {
    if (a > TypeReal || b > TypeReal) {
        ReportError(33);
        return TypeNone;
    }
    if (a == TypeNone || b == TypeNone) return TypeNone;
    if (a == TypeInt) {
        if (b == TypeInt) return TypeInt;
        EmitOpY(Opcode::IntToReal, 1); // the left operand, below the right one
        return TypeReal;
    }
    if (b == TypeInt) EmitOpY(Opcode::IntToReal, 0);
    return TypeReal;
}

// factor = ident-factor | integer | real | char-literal | "(" expression ")"
//        | NOT factor
void CompileFactor(SymbolSet stopSet, TypeDesc &x) {
    const NestingLevel nesting;
    x = {};
    Test(FactorStartSymbols, stopSet, 58);
    // After a symbol that can neither follow the factor nor start one,
    // recovery may stop at a further factor, which is then compiled too.
    while (In(FactorStartSymbols)) {
        switch (Scanner.CurSymbol) {
            case SymIdent: CompileIdentFactor(stopSet, x); break;
            case SymRealConst:
                x = {TypeReal, 0};
                EmitOpY(Opcode::LoadReal, EnterReal(Scanner.RealValue));
                GetSymbol();
                break;
            case SymCharConst:
            case SymIntConst:
                x = {Is(SymCharConst) ? TypeChar : TypeInt, 0};
                EmitOpY(Opcode::LoadConstant, Scanner.IntValue);
                GetSymbol();
                break;
            case SymLParen:
                GetSymbol();
                CompileExpression(stopSet + SymbolSet{SymRParen}, x);
                Expect(SymRParen, 4);
                break;
            default: // SymNot
                GetSymbol();
                CompileFactor(stopSet, x);
                if (x.Typ == TypeBool)
                    EmitOp(Opcode::Not);
                else if (x.Typ != TypeNone)
                    ReportError(32);
                break;
        }
        Test(stopSet, FactorStartSymbols, 6);
    }
}

// term = factor {("*" | "/" | DIV | MOD | AND) factor}
void CompileTerm(SymbolSet stopSet, TypeDesc &x) {
    const SymbolSet factorStop = stopSet + MultiplyingSymbols;
    CompileFactor(factorStop, x);
    while (In(MultiplyingSymbols)) {
        const Symbol op = Scanner.CurSymbol;
        GetSymbol();
        TypeDesc right;
        CompileFactor(factorStop, right);
        switch (op) {
            case SymTimes:
                CompileArithmetic(x, right, Opcode::IntMultiply, Opcode::RealMultiply);
                break;
            case SymSlash:
                if (x.Typ == TypeInt) {
                    EmitOpY(Opcode::IntToReal, 1);
                    x.Typ = TypeReal;
                }
                if (right.Typ == TypeInt) {
                    EmitOpY(Opcode::IntToReal, 0);
                    right.Typ = TypeReal;
                }
                if (x.Typ == TypeReal && right.Typ == TypeReal) {
                    EmitOp(Opcode::RealDivide);
                } else {
                    if (x.Typ != TypeNone && right.Typ != TypeNone) ReportError(33);
                    x.Typ = TypeNone;
                }
                break;
            case SymAnd: CompileBoolean(x, right, Opcode::And); break;
            default: // SymDiv, SymMod
                if (x.Typ == TypeInt && right.Typ == TypeInt) {
                    EmitOp(op == SymDiv ? Opcode::IntDivide : Opcode::IntModulo);
                } else {
                    if (x.Typ != TypeNone && right.Typ != TypeNone) ReportError(34);
                    x.Typ = TypeNone;
                }
                break;
        }
    }
}

// simple-expression = ["+" | "-"] term {("+" | "-" | OR) term}
void CompileSimpleExpression(SymbolSet stopSet, TypeDesc &x) {
    if (Is(SymPlus) || Is(SymMinus)) {
        const bool negate = Is(SymMinus);
        GetSymbol();
        CompileTerm(stopSet + SymbolSet{SymPlus, SymMinus}, x);
        if (x.Typ > TypeReal) ReportError(33);
        // y tells the machine whether to negate an integer or a real.
        else if (negate)
            EmitOpY(Opcode::Negate, x.Typ);
    } else {
        CompileTerm(stopSet + AddingSymbols, x);
    }
    while (In(AddingSymbols)) {
        const Symbol op = Scanner.CurSymbol;
        GetSymbol();
        TypeDesc right;
        CompileTerm(stopSet + AddingSymbols, right);
        if (op == SymOr)
            CompileBoolean(x, right, Opcode::Or);
        else if (op == SymPlus)
            CompileArithmetic(x, right, Opcode::IntAdd, Opcode::RealAdd);
        else
            CompileArithmetic(x, right, Opcode::IntSubtract, Opcode::RealSubtract);
    }
}

// expression = simple-expression [relation simple-expression]
// relation = "=" | "<>" | "<" | "<=" | ">" | ">="
void CompileExpression(SymbolSet stopSet, TypeDesc &x) {
    CompileSimpleExpression(stopSet + RelationSymbols, x);
    if (!In(RelationSymbols)) return;
    const Symbol op = Scanner.CurSymbol;
    GetSymbol();
    TypeDesc right;
    CompileSimpleExpression(stopSet, right); // a second relation is not part of this one
    if ((x.Typ == TypeNone || OrdinalTypes.Contains(x.Typ)) && right.Typ == x.Typ) {
        EmitOp(Comparison(op, false));
    } else {
        if (x.Typ == TypeInt) {
            x.Typ = TypeReal;
            EmitOpY(Opcode::IntToReal, 1);
        } else if (right.Typ == TypeInt) {
            right.Typ = TypeReal;
            EmitOpY(Opcode::IntToReal, 0);
        }
        if (x.Typ == TypeReal && right.Typ == TypeReal)
            EmitOp(Comparison(op, true));
        else
            ReportError(35);
    }
    x.Typ = TypeBool;
}

// std-function-call = std-function-ident "(" (expression | file-ident) ")"
// The name, IdentTable[i], has been read.
void CompileStdFunction(SymbolSet stopSet, int i, int n, TypeDesc &x) {
    IdentEntry &fn = Tables.IdentTable[i];
    Expect(SymLParen, 9);
    if (n == FnEof || n == FnEoln) {
        // The argument names a file: INPUT or a file of the heading.
        if (!Is(SymIdent)) {
            ReportError(2);
        } else if (Scanner.CurIdent == MakeName10("INPUT")) {
            EmitOpXY(Opcode::StandardFunction, 0, n);
        } else {
            int file = FindFile(Scanner.CurSymbol, Scanner.CurIdent);
            if (file >= 1)
                EmitOpXY(Opcode::StandardFunction, file, n);
            else
                ReportError(0);
        }
        GetSymbol();
    } else {
        CompileExpression(stopSet + SymbolSet{SymRParen}, x);
        TypeSet accepted;
        switch (n) {
            case FnAbsInt:
            case FnSqrInt:
                accepted = NumericTypes;
                fn.Typ = x.Typ; // the result has the argument's kind
                if (x.Typ == TypeReal) ++n;
                break;
            case FnOdd:
            case FnChr: accepted = {TypeInt}; break;
            case FnOrd: accepted = OrdinalTypes; break;
            case FnSucc:
            case FnPred:
                accepted = OrdinalTypes;
                fn.Typ = x.Typ;
                break;
            case FnRandom:
                accepted = {TypeInt};
                fn.Typ = x.Typ;
                break;
            default:
                if (n >= FnRound && n <= FnArctan) {
                    accepted = NumericTypes;
                    if (x.Typ == TypeInt) EmitOpY(Opcode::IntToReal, 0);
                }
                break;
        }
        if (accepted.Contains(x.Typ))
            EmitOpY(Opcode::StandardFunction, n);
        else if (x.Typ != TypeNone)
            ReportError(48);
    }
    x.Typ = fn.Typ;
    Expect(SymRParen, 4);
}
