#include "compiler/compile.h"

#include "driver/tables.h"
#include "platform/process.h"

// Placeholder until the compiler lands: compiles nothing.
void Compile() {}
