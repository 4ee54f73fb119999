// The post-mortem report after an abnormal end of a run: where and why it
// stopped, the process table, the simple global variables and the simple
// variables of the stopped process's frames. Every index it takes from the
// stack or the tables is checked, so that a report on a damaged stack lists
// what it can and never reaches outside a table.
#include "interp/postmortem.h"

#include <string>

#include "interp/machine.h"
#include "interp/numfmt.h"
#include "platform/console.h"

namespace {

constexpr int FrameListMax = 9; // frames listed before the jump to the main program's

bool ValidIdent(int k) {
    return k >= 0 && k <= IdentMax;
}
bool ValidBlockIndex(int k) {
    return k >= 1 && k <= BlockMax;
}
bool ValidCell(int c) {
    return c >= 0 && c <= StackSize;
}

// The line "name = value" for variable entry e held in cell c; nothing for a
// variable without a printable value.
void ValueLine(const IdentEntry &e, int c) {
    if (e.Typ < TypeInt || e.Typ > TypeChar || !ValidCell(c)) return;
    const Cell &cell = StackCell(c);
    std::string line = Name10Text(e.name) + " = ";
    switch (e.Typ) {
        case TypeInt: line += FormatInteger(cell.Int(), 0); break;
        case TypeReal: line += FormatRealFloat(cell.Real(), 17); break;
        case TypeBool: line += FormatBoolean(cell.Int() != 0, 0); break;
        default: line += FormatInteger(cell.Int(), 0) + " ASCII"; break;
    }
    platform::ConWriteLine(line);
}

bool IsListed(const IdentEntry &e) {
    return e.Obj == ObjVariable && IsStandardType(e.Typ);
}

// The global variables in declaration order, up to the first identifier that
// is not at level 1.
void GlobalVariables() {
    int first = Tables.BlockTable[StandardBlock].Last + 1;
    for (int k = first < 0 ? 0 : first; k <= IdentMax; ++k) {
        const IdentEntry &e = Tables.IdentTable[static_cast<size_t>(k)];
        if (e.Lev != 1) break;
        if (IsListed(e)) ValueLine(e, e.Adr);
    }
}

// The variables and parameters of the routine whose frame has base a, from
// the last declared to the first. A VAR parameter's cell holds the address of
// the actual variable.
void FrameVariables(int a, int routine) {
    int ref = Tables.IdentTable[static_cast<size_t>(routine)].Ref;
    if (!ValidBlockIndex(ref)) return;
    int k = Tables.BlockTable[static_cast<size_t>(ref)].Last;
    // A chain longer than the table cannot be sound; the bound ends a cycle.
    for (int steps = 0; k != 0 && ValidIdent(k) && steps <= IdentMax; ++steps) {
        const IdentEntry &e = Tables.IdentTable[static_cast<size_t>(k)];
        if (IsListed(e)) {
            int c = a + e.Adr;
            if (!e.NRM) c = ValidCell(c) ? StackCell(c).Int() : -1;
            ValueLine(e, c);
        }
        k = e.Link;
    }
}

// The frames of the stopped process, innermost first: nine of them at the
// most, then the main program's frame, which ends the chain.
void Frames() {
    int a = Machine.ProcessTable[static_cast<size_t>(Machine.CurrentProcess)].base;
    int n = FrameListMax + 1;
    for (;;) {
        platform::ConWriteChar('\n');
        if (--n == 0) a = 0;
        if (!ValidFrameBase(a)) break;
        int routine = StackCell(a + FrameRoutine).Int();
        if (!ValidIdent(routine)) break;
        if (a != 0) {
            std::string line(1, ' ');
            line += Name10Text(Tables.IdentTable[static_cast<size_t>(routine)].name);
            line += " CALLED AT";
            line += FormatInteger(StackCell(a + FrameReturn).Int(), 5);
            platform::ConWriteLine(line);
        }
        FrameVariables(a, routine);
        // The main program's frame is the last, whatever its dynamic link holds.
        if (a == 0) break;
        a = StackCell(a + FrameDynamic).Int();
        if (a < 0) break;
    }
}

std::string ProcessColumns(const ProcessEntry &p) {
    return FormatBoolean(p.active, 5) + FormatInteger(p.suspend, 6) + FormatInteger(p.pc, 7);
}

} // namespace

void PrintProcessTable() {
    platform::ConWriteChar('\n');
    platform::ConWriteLine(" PROCESS  ACTIVE  SUSPEND PC");
    platform::ConWriteLine(std::string(29, '-'));
    platform::ConWriteLine("  main    " + ProcessColumns(Machine.ProcessTable[0]));
    for (int i = 1; i <= ProcessMax; ++i)
        platform::ConWriteLine(FormatInteger(i, 4) + "      " +
                               ProcessColumns(Machine.ProcessTable[static_cast<size_t>(i)]));
    platform::ConWriteChar('\n');
}

void ReportHalt() {
    const ProcessEntry &p = Machine.ProcessTable[static_cast<size_t>(Machine.CurrentProcess)];
    platform::ConWriteChar('\n');
    platform::ConWriteLine("HALT at " + FormatInteger(p.pc, 0) + " in process " +
                           FormatInteger(Machine.CurrentProcess, 2) + " because of " +
                           RunStatusText(Machine.Status));
}

void PostMortemTables() {
    PrintProcessTable();
    platform::ConWriteLine("-* Data Space *-");
    platform::ConWriteLine(std::string(24, '-'));
    GlobalVariables();
    Frames();
}
