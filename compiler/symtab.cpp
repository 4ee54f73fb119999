#include "compiler/symtab.h"

void EnterIdent(const Name10 &, ObjKind) {}
int LookupIdent(const Name10 &) {
    return 0;
}
void EnterVariable() {}
void EnterArray(TypeKind, int16_t, int16_t) {}
void EnterBlock() {}
int EnterReal(double) {
    return 0;
}
int FindFile(Symbol, const Name10 &) {
    return -1;
}
void Skip(SymbolSet, int) {}
void Test(SymbolSet, SymbolSet, int) {}
void TestSemicolon(SymbolSet) {}
