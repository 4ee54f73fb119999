#include "interp/interpret.h"

// Placeholder until the interpreter lands: runs nothing.
void Interpret() {}
