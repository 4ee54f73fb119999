/*
 * Enters and finds names, arrays, blocks, reals and files in the compiler tables, and
 * resynchronizes the parser after a syntax error. The names of a block form a chain from its Last
 * through Link down to entry 0. A search first copies the wanted name into entry 0, so the walk
 * needs no end test and a result of 0 means not found. Scope.Level and Display decide which blocks
 * are searched.
 */
#include "compiler/symtab.h"

#include "compiler/source.h"
#include "program/real6.h"

namespace {

// The BlockTable entry of the block open at the given level.
BlockEntry &BlockAtLevel(int level) {
    if (level < 0 || level > LevelMax) FatalTableOverflow(TableLevels);
    return Tables.BlockTable[static_cast<size_t>(Tables.Display[static_cast<size_t>(level)])];
}

// Walks the chain that starts at head to the entry named id; entry 0, the
// sentinel, holds id, so the walk ends there at the latest.
int FindInChain(int head, const Name10 &id) {
    // The caller must have stored id in entry 0 first, or the walk would run past it.
    int j = head;
    while (Tables.IdentTable[static_cast<size_t>(j)].name != id)
        j = Tables.IdentTable[static_cast<size_t>(j)].Link;
    return j;
}

} // namespace

void EnterIdent(const Name10 &id, ObjKind kind) {
    if (Tables.IdentTop >= IdentMax) FatalTableOverflow(TableIdent);
    BlockEntry &block = BlockAtLevel(Scope.Level);
    Tables.IdentTable[0].name = id;
    int head = block.Last;
    // Only the current block is searched, so a name from an outer block may be declared again and
    // then hides the outer one. A duplicate within the block adds no entry, and the first
    // declaration stands.
    if (FindInChain(head, id) != 0) {
        ReportError(1);
        return;
    }
    ++Tables.IdentTop;
    IdentEntry &e = Tables.IdentTable[static_cast<size_t>(Tables.IdentTop)];
    e.name = id;
    e.Link = static_cast<int16_t>(head);
    e.Obj = kind;
    e.Typ = TypeNone;
    e.Ref = 0;
    e.Lev = static_cast<uint8_t>(Scope.Level);
    e.Adr = 0;
    // The new entry becomes the head of the chain: with Last at 40 and IdentTop at 40, entry 41
    // links to 40 and Last becomes 41.
    block.Last = static_cast<int16_t>(Tables.IdentTop);
}

int LookupIdent(const Name10 &id) {
    Tables.IdentTable[0].name = id;
    int i = Scope.Level;
    int j = 0;
    do {
        // Goes from the innermost block outward and stops at the first match.
        j = FindInChain(BlockAtLevel(i).Last, id);
        --i;
    } while (i >= 0 && j == 0);
    if (j == 0) ReportError(0);
    return j;
}

// Searches the fields of this one record and reports nothing; the caller must handle a result of
// 0.
int FindField(const BlockEntry &record, const Name10 &id) {
    Tables.IdentTable[0].name = id;
    return FindInChain(record.Last, id);
}

void EnterVariable() {
    if (Scanner.CurSymbol == SymIdent) {
        EnterIdent(Scanner.CurIdent, ObjVariable);
        GetSymbol();
    } else {
        ReportError(2);
    }
}

void EnterArray(TypeKind indexType, int16_t low, int16_t high) {
    // The entry is still made after this error, so ArrayTop moves on either way.
    if (low > high) ReportError(27);
    if (Tables.ArrayTop >= ArrayMax) FatalTableOverflow(TableArrays);
    ++Tables.ArrayTop;
    ArrayEntry &a = Tables.ArrayTable[static_cast<size_t>(Tables.ArrayTop)];
    a.Xtyp = indexType;
    a.Low = low;
    a.High = high;
}

void EnterBlock() {
    if (Tables.BlockTop >= BlockMax) FatalTableOverflow(TableProcedures);
    ++Tables.BlockTop;
    BlockEntry &b = Tables.BlockTable[static_cast<size_t>(Tables.BlockTop)];
    b.Last = 0;
    b.LPar = 0;
}

int EnterReal(double value) {
    // One slot above RealTop must stay free for the search sentinel.
    if (Tables.RealTop >= RealMax - 1) FatalTableOverflow(TableReals);
    // Held as the object file holds it, so that a saved and loaded program
    // computes with the same values as one run at once.
    double v = RoundToReal6(value);
    Tables.RealTable[static_cast<size_t>(Tables.RealTop + 1)] = v; // search sentinel
    int i = 1;
    while (Tables.RealTable[static_cast<size_t>(i)] != v)
        ++i;
    // With RealTop at 3 the value goes into slot 4. A match at 2 leaves RealTop alone, and slot 4
    // is overwritten next time; stopping at 4 means the value is new, and raising RealTop keeps
    // it.
    if (i > Tables.RealTop) Tables.RealTop = i;
    Scope.RealIndex = i;
    return i;
}

int FindFile(Symbol symbol, const Name10 &id) {
    if (symbol != SymIdent) return -1;
    size_t n = 0;
    while (n < id.size() && IsFileNameChar(id[n]))
        ++n;
    std::string_view name(id.data(), n);
    int result = -1;
    for (int i = 1; i <= Tables.FileCount && i <= FileMax; ++i) {
        const FileName &f = Tables.FileTable[static_cast<size_t>(i)];
        size_t length = f.Length <= FileNameMax ? f.Length : FileNameMax;
        std::string_view fileName(f.Text.data(), length);
        // A drive prefix does not count: "A:DATA" is compared as "DATA".
        if (fileName.size() >= 2 && fileName[1] == ':') fileName.remove_prefix(2);
        // The loop runs on after a match, so the last of several equal names wins.
        if (fileName == name) result = i;
    }
    return result;
}

void Skip(SymbolSet stopSet, int n) {
    // Reported before any symbol is read, so the mark falls at the offending one.
    ReportError(n);
    Source.SkipFlag = true;
    // Reads nothing if the current symbol is already in stopSet. The end of the source needs no
    // test here, since NextChar ends the process there.
    while (!stopSet.Contains(Scanner.CurSymbol))
        GetSymbol();
    // NextChar has already ended the skip if it ran on into another line.
    if (Source.SkipFlag) EndSkip();
}

// After an error the current symbol may come from either set, so the caller still has to check
// which one it has.
void Test(SymbolSet expected, SymbolSet followers, int n) {
    if (!expected.Contains(Scanner.CurSymbol)) Skip(expected + followers, n);
}

void TestSemicolon(SymbolSet stopSet) {
    if (Scanner.CurSymbol == SymSemicolon) {
        GetSymbol();
    } else {
        ReportError(14);
        // A comma or colon is taken as standing in for the semicolon and read past; other symbols
        // are left for Test.
        if (Scanner.CurSymbol == SymComma || Scanner.CurSymbol == SymColon) GetSymbol();
    }
    Test(SymbolSet{SymIdent} + BlockStartSymbols, stopSet, 6);
}
