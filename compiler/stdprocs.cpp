// The standard procedures: READ, READLN, WRITE, WRITELN with an optional file
// of the program heading, WAIT and SIGNAL on integer semaphores, and RESET,
// REWRITE, CLOSE of heading files.
#include "compiler/emit.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler/source.h"
#include "compiler/symtab.h"
#include "program/tables.h"

namespace {

constexpr TypeSet ReadableTypes{TypeInt, TypeReal, TypeChar, TypeNone};

// file-prefix = [file-ident ","]
// The file that a READ or WRITE names first, after its "(", or the console.
// False when the statement names only the file and its ")" is next.
bool CompileFilePrefix() {
    const int file = FindFile(Scanner.CurSymbol, Scanner.CurIdent);
    if (file < 1) {
        EmitOpY(Opcode::SelectFile, 0);
        return true;
    }
    EmitOpY(Opcode::SelectFile, file);
    GetSymbol();
    if (Is(SymRParen)) return false;
    if (!Is(SymComma)) ReportError(2);
    GetSymbol(); // the comma, or what stands in its place
    return true;
}

// variable = ident [selectors]
// A variable argument: its address and selectors. False (with error 37) when
// the name denotes no variable; x describes the selected component.
bool CompileVariableArgument(SymbolSet stopSet, TypeDesc &x) {
    const int i = LookupIdent(Scanner.CurIdent);
    GetSymbol();
    if (i == 0) return false;
    const IdentEntry &v = Tables.IdentTable[i];
    if (v.Obj != ObjVariable) {
        ReportError(37);
        return false;
    }
    x = {v.Typ, v.Ref};
    EmitAddressLoad(i);
    if (In(SelectorSymbols)) CompileSelectors(stopSet, x);
    return true;
}

// read-statement = (READ | READLN)
//                  ["(" (file-ident | file-prefix variable {"," variable}) ")"]
void CompileRead(SymbolSet stopSet, int n) {
    if (!Tables.InputNamed) {
        ReportError(59);
        Tables.InputNamed = true; // reported once per compilation
    }
    if (Is(SymLParen)) {
        GetSymbol();
        if (CompileFilePrefix()) {
            while (true) {
                TypeDesc x;
                if (!Is(SymIdent))
                    ReportError(2);
                else if (CompileVariableArgument(stopSet + SymbolSet{SymComma, SymRParen}, x)) {
                    if (ReadableTypes.Contains(x.Typ))
                        EmitOpY(Opcode::Read, x.Typ);
                    else
                        ReportError(41);
                }
                Test({SymComma, SymRParen}, stopSet, 6);
                if (!Is(SymComma)) break;
                GetSymbol();
            }
        }
        Expect(SymRParen, 4);
    }
    if (n == ProcReadln) EmitOp(Opcode::ReadLine);
}

// write-parameter = string | expression [":" expression [":" expression]]
// A string literal, or a value with an optional field width and, for a real,
// fraction digits.
void CompileWriteParameter(SymbolSet stopSet) {
    if (Is(SymString)) {
        EmitOpY(Opcode::LoadConstant, Scanner.StringLength);
        EmitOpY(Opcode::WriteString, Scanner.IntValue);
        GetSymbol();
        return;
    }
    const SymbolSet valueStop = stopSet + SymbolSet{SymComma, SymColon, SymRParen};
    TypeDesc value;
    CompileExpression(valueStop, value);
    if (!StandardTypes.Contains(value.Typ)) ReportError(41);
    if (!Is(SymColon)) {
        EmitOpY(Opcode::Write, value.Typ);
        return;
    }
    GetSymbol();
    TypeDesc width;
    CompileExpression(valueStop, width);
    if (width.Typ != TypeInt) ReportError(43);
    if (!Is(SymColon)) {
        EmitOpY(Opcode::WriteWidth, value.Typ);
        return;
    }
    if (value.Typ != TypeReal) ReportError(42);
    GetSymbol();
    TypeDesc digits;
    CompileExpression(stopSet + SymbolSet{SymComma, SymRParen}, digits);
    if (digits.Typ != TypeInt) ReportError(43);
    EmitOp(Opcode::WriteRealFixed);
}

// write-statement = (WRITE | WRITELN)
//                   ["(" (file-ident | file-prefix write-parameter
//                         {"," write-parameter}) ")"]
void CompileWrite(SymbolSet stopSet, int n) {
    if (Is(SymLParen)) {
        GetSymbol();
        if (CompileFilePrefix()) {
            CompileWriteParameter(stopSet);
            while (Is(SymComma)) {
                GetSymbol();
                CompileWriteParameter(stopSet);
            }
        }
        Expect(SymRParen, 4);
    }
    if (n == ProcWriteln) EmitOp(Opcode::WriteLine);
}

// semaphore-statement = (WAIT | SIGNAL) "(" variable ")"
void CompileSemaphoreOperation(SymbolSet stopSet, int n) {
    if (!Is(SymLParen)) {
        ReportError(9);
        return;
    }
    GetSymbol();
    TypeDesc x;
    if (!Is(SymIdent)) {
        ReportError(0);
    } else if (CompileVariableArgument(stopSet + SymbolSet{SymRParen}, x)) {
        if (x.Typ == TypeInt)
            EmitOp(n == ProcWait ? Opcode::Wait : Opcode::Signal);
        else
            ReportError(43);
    }
    Expect(SymRParen, 4);
}

// file-statement = (RESET | REWRITE | CLOSE) "(" file-ident ")"
// The file number travels in x, which holds every FileTable number (1 to 20).
void CompileFileControl(int n) {
    if (!Is(SymLParen)) {
        ReportError(9);
        return;
    }
    GetSymbol();
    const int file = FindFile(Scanner.CurSymbol, Scanner.CurIdent);
    if (file >= 1)
        EmitOpXY(Opcode::FileControl, file, n);
    else
        ReportError(2);
    GetSymbol(); // the argument, whatever it was
    Expect(SymRParen, 4);
}

} // namespace

// std-procedure-call = read-statement | write-statement | semaphore-statement
//                    | file-statement
// The procedure's name has been read.
void CompileStdProcedure(SymbolSet stopSet, int n) {
    switch (n) {
        case ProcRead:
        case ProcReadln: CompileRead(stopSet, n); break;
        case ProcWrite:
        case ProcWriteln: CompileWrite(stopSet, n); break;
        case ProcWait:
        case ProcSignal: CompileSemaphoreOperation(stopSet, n); break;
        case FileReset:
        case FileRewrite:
        case FileClose: CompileFileControl(n); break;
        default: break;
    }
}
