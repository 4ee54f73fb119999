// The keyboard during a run: the user break and the keys typed while the
// program computes. A user break (Ctrl-C) ends the run at once, without a
// post-mortem report and without the closing prompt, through EndProcess, so
// that the end actions close the program's files and restore the screen.
//
// Ctrl-C reaches us either as the key code 3 (the trace terminal and the
// graphics window read keys raw) or, at an ordinary terminal, as SIGINT. The
// signal handler only records the request; it is acted on at the next
// keyboard poll, delay or console read. While the console blocks in a read
// of standard input, the handler also points standard input at /dev/null so
// that the read returns and the request is seen at once. A second SIGINT
// while the first is still pending restores the terminal and ends the
// process from the handler itself.
#pragma once

#include "platform/process.h"

namespace platform {

constexpr int KeyCtrlC = 3;
constexpr int KeyBackspace = 8;
constexpr int KeyEnter = 13;
constexpr int KeyCtrlD = 4;
constexpr int KeyCtrlZ = 26;
constexpr int KeyEscape = 27;
constexpr int KeyDelete = 127;

// Turns break checking on: from now on SIGINT asks for a user break.
// Called at the start of a run; calling it again has no effect.
void BreakCheckOn();
bool BreakRequested();
// Ends the run as a user break.
[[noreturn]] void UserBreak();
// Ends the run if a break or a stop (SIGTERM, SIGHUP) has been requested.
inline void CheckBreak() {
    if (BreakRequested()) UserBreak();
    EndIfStopRequested();
}

// The console marks its reads of standard input with these, so that a break
// during a blocking read ends the read (see above).
void BeginConsoleRead();
void EndConsoleRead();

// The poll of a running program: ends the run on a user break and swallows
// the keys typed meanwhile, from the trace terminal, the graphics window or,
// without either, a terminal on standard input (standard input that is not a
// terminal holds the program's input and is not touched).
void PollKeys();

// Reads one key without echo from the graphics window or the trace terminal,
// or else one character of the console input (Enter at its end). Ctrl-C ends
// the run, so the result is never 3.
int ReadKey();

// Used by the terminal to restore itself from a signal handler.
void SetEmergencyRestore(void (*restore)());

} // namespace platform
