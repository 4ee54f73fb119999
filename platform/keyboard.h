// The keyboard during a run: the keys typed while the program computes, and
// the keys it reads. Ctrl-C is a stop request (platform/process.h): it reaches
// us either as the key code 3 (the trace terminal and the graphics window
// read keys raw), which stops the run at once, or, at an ordinary terminal,
// as SIGINT.
#pragma once

#include "platform/keys.h"
#include "platform/process.h"

namespace platform {

// The poll of a running program: ends the run on a stop request and swallows
// the keys typed meanwhile, from the trace terminal, the graphics window or,
// without either, a terminal on standard input (standard input that is not a
// terminal holds the program's input and is not touched).
void PollKeys();

// Reads one key without echo from the graphics window or the trace terminal,
// or else one character of the console input (Enter at its end). Ctrl-C ends
// the run, so the result is never 3.
int ReadKey();

} // namespace platform
