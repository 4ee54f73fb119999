#include "compiler/scanner.h"

void GetSymbol() {}
