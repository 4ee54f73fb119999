#include "compiler/symtab.h"

void StartCompiler() {}
void EnterStandardIdentifiers() {}
