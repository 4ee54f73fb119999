// What the interpreter shows of its processes while a program runs (the trace
// window of option T, the process states handed to the semaphore display of
// option G), as observers of the run (observer.h), and the keyboard poll that
// lets the user break off a run.
#pragma once

#include <string>

#include "interp/observer.h"

// Opens the display the options ask for and returns its observer: the trace
// window (option T, the screen split) or the semaphore display (option G);
// null without either.
RunObserver *OpenDisplay();

// Called about every few thousand steps by the main loop: swallows waiting keys
// and ends the run on a user break (Ctrl-C, at the terminal or in the window).
void PollKeyboard();
// Reads keys without echo until Enter (READLN under option G).
void WaitForEnter();
// Reads one key without echo (READ under option G); returns its code. Ctrl-C
// ends the run, so the code is never 3.
int ReadKeyNoEcho();
// Option T: splits the screen at interpreter start-up.
void SetUpTrace();
// Option T: redraws the trace area at a scheduling decision, then the swap delay.
void ShowTraceWindow();
// Option T with --choose: shows the processes with none current and asks
// which of the ready ones (bits 1..9 of `ready`) runs next, naming the
// decision; returns the process whose digit was typed, or 0 for any other key.
int AskForProcess(unsigned ready, const std::string &decision);
// Option T: clears the trace area when the last process of a COBEGIN ends.
void ClearTrace();
// Option G: hands every process state to the semaphore display, then the delay.
void ShowProcessGraphics();

// The trace entry of process i (0..9) as the trace area shows it: 36
// characters, with an asterisk in the fifth column for the current process.
constexpr int TraceEntryWidth = 36;
std::string TraceEntry(int i);
