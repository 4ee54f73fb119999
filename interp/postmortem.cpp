#include "interp/postmortem.h"

// Placeholders until the post-mortem report lands.
void PostMortem() {}
void PrintProcessTable() {}
