// The compilation driver: the program heading with its file list, the main
// block, the closing Halt, the storage check, the optional dumps and the
// outcome (error summary and stop, or return after a clean compilation).
#include "compiler/compile.h"

#include <string>

#include "compiler/emit.h"
#include "compiler/errors.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler/source.h"
#include "compiler/symtab.h"
#include "platform/console.h"
#include "platform/process.h"
#include "program/tables.h"

namespace {

// A file name of the heading list, at the identifier just read. The name is
// the identifier (with its drive prefix, as in B:DATA) up to the first
// character that is not A to Z, 0 to 9 or ':'. A name that the FileTable
// cannot hold whole, and a 21st file, draw error 6 and are not entered.
void EnterHeadingFile() {
    std::string text;
    if (Source.CurChar == ':') {
        const char drive = Scanner.CurIdent[0];
        GetSymbol();
        GetSymbol();
        text = std::string{drive, ':'} + Name10Text(Scanner.CurIdent);
    } else {
        text = Name10Text(Scanner.CurIdent);
    }
    size_t length = 0;
    while (length < text.size() && IsFileNameChar(text[length]))
        ++length;
    if (length > FileNameMax || Tables.FileCount == FileMax) {
        ReportError(6);
        return;
    }
    FileName &f = Tables.FileTable[++Tables.FileCount];
    f.Text.fill(' ');
    text.copy(f.Text.data(), length);
    f.Length = static_cast<uint8_t>(length);
}

// program-heading = PROGRAM ident "(" ident {"," ident} ")"
// The names in parentheses are INPUT, OUTPUT and the program's files.
void ParseHeading() {
    if (!Is(SymProgram)) {
        ReportError(3);
        return;
    }
    GetSymbol();
    if (!Is(SymIdent)) {
        ReportError(2);
        return;
    }
    Options.ProgramName = Scanner.CurIdent;
    GetSymbol();
    if (!Is(SymLParen)) {
        ReportError(9);
    } else {
        do {
            GetSymbol();
            if (!Is(SymIdent)) {
                ReportError(2); // the comma test follows without reading further
                continue;
            }
            if (Scanner.CurIdent == MakeName10("INPUT"))
                Tables.InputNamed = true;
            else if (Scanner.CurIdent == MakeName10("OUTPUT"))
                Tables.OutputNamed = true;
            else
                EnterHeadingFile();
            GetSymbol();
        } while (Is(SymComma));
    }
    Expect(SymRParen, 4);
    if (!Tables.OutputNamed) ReportError(20);
}

} // namespace

void Compile() {
    if (!OpenSource(Options.SourceName)) {
        platform::ConWrite("Cannot find file : ");
        platform::ConWriteLine(Options.SourceName);
        platform::EndProcess(0);
    }
    CompileOpenedSource();
}

// program = program-heading block "."
void CompileOpenedSource() {
    StartCompiler();
    GetSymbol();
    ParseHeading();
    EnterStandardIdentifiers();
    Tables.BlockTable[StandardBlock] = {static_cast<int16_t>(Tables.IdentTop), 1, 0, 0};
    ParseBlock(BlockStartSymbols + StatementStartSymbols, false, 1);
    if (!Is(SymPeriod)) ReportError(22); // nothing after the period is read
    EmitOp(Opcode::Halt);
    if (Tables.BlockTable[MainBlock].Vsze > MainStorageMax) ReportError(49);
    if (Options.OptDumpTables) PrintTables();
    if (!Errors.ErrorSet.Empty()) {
        PrintErrorSummary();
        WriteErrorDatabase();
        platform::ConWriteLine("Press <ENTER> To Return To The Main Menu");
        platform::ConReadLine();
        platform::EndProcess(0);
    }
    if (Options.OptSymbolList) PrintSymbolTable();
    WriteErrorDatabase();
}
