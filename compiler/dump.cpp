// The compiler's tables as text: the dump of option "*" (identifiers, blocks,
// arrays, code, as raw numbers) and the symbol table of option M.
#include <string>

#include "compiler/parser.h"
#include "platform/console.h"
#include "program/fieldwidth.h"
#include "program/tables.h"

namespace {

using platform::ConWrite;
using platform::ConWriteLine;

void Field(int64_t value, int width) {
    ConWrite(FormatInteger(value, width));
}

// The first IdentTable entry the program declared (after the standard ones).
int FirstProgramIdent() {
    return Tables.BlockTable[StandardBlock].Last + 1;
}

} // namespace

void PrintTables() {
    ConWriteLine();
    ConWriteLine(" Identifiers          Link  Obj  Typ  Ref  NRM  Lev  Adr");
    for (int i = FirstProgramIdent(); i <= Tables.IdentTop; ++i) {
        const IdentEntry &e = Tables.IdentTable[i];
        ConWrite(std::to_string(i) + " " + Name10Text(e.name));
        for (int v :
             {int{e.Link}, int{e.Obj}, int{e.Typ}, int{e.Ref}, int{e.NRM}, int{e.Lev}, int{e.Adr}})
            Field(v, 5);
        ConWriteLine();
    }
    ConWriteLine(" Blocks    Last LPar PSze Vsze");
    for (int i = 1; i <= Tables.BlockTop; ++i) {
        const BlockEntry &b = Tables.BlockTable[i];
        ConWrite(std::to_string(i));
        for (int v : {b.Last, b.LPar, b.PSze, b.Vsze})
            Field(v, 5);
        ConWriteLine();
    }
    ConWriteLine();
    ConWriteLine(" Arrays    Xtyp Etyp Eref  Low High Elsz Size");
    for (int i = 1; i <= Tables.ArrayTop; ++i) {
        const ArrayEntry &a = Tables.ArrayTable[i];
        ConWrite(std::to_string(i));
        for (int v : {int{a.Xtyp}, int{a.Etyp}, int{a.Eref}, int{a.Low}, int{a.High}, int{a.Elsz},
                      int{a.Size}})
            Field(v, 5);
        ConWriteLine();
    }
    ConWriteLine(" CODE:");
    for (int i = 0; i < Tables.CodeTop; ++i) {
        if (i % 5 == 0) {
            ConWriteLine();
            Field(i, 5);
        }
        const Instruction &c = Tables.CodeTable[i];
        Field(c.op, 5);
        // The dump's own fixed layout, by code range rather than by operand
        // form: x and y for the codes below ConcurrentBegin, y alone up to
        // WriteWidth, blanks from Halt on (so the x of StandardFunction and
        // FileControl and the y of Negate and SelectFile are not shown).
        if (c.op < static_cast<int>(Opcode::ConcurrentBegin)) {
            Field(c.x, 2);
            Field(c.y, 5);
        } else if (c.op < static_cast<int>(Opcode::Halt)) {
            Field(c.y, 7);
        } else {
            ConWrite("       ");
        }
        ConWrite(",");
    }
    ConWriteLine();
}

void PrintSymbolTable() {
    ConWriteLine();
    ConWriteLine();
    ConWriteLine("  -* Symbol Table *-");
    ConWriteLine();
    ConWriteLine("  loc  name       scope");
    ConWriteLine("------------------------");
    for (int i = FirstProgramIdent(); i <= Tables.IdentTop; ++i) {
        const IdentEntry &e = Tables.IdentTable[i];
        if (e.Obj != ObjVariable || e.Typ == TypeNone) continue;
        Field(e.Adr, 4);
        ConWrite("   " + Name10Text(e.name));
        if (e.Lev == 1)
            ConWrite(" Global");
        else
            ConWrite(" Local(" + std::to_string(e.Lev) + ")");
        ConWriteLine();
    }
    ConWriteLine();
}
