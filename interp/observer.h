// What the interpreter tells the displays while a program runs: the trace
// window of option T and the semaphore display of option G. The interpreter
// (the run loop, the scheduler, the input and output instructions) calls the
// observer of the run at each event; the displays implement it and draw. The
// scheduler only chooses; a display reads the machine but never changes it.
#pragma once

#include <string>
#include <string_view>

class RunObserver {
  public:
    virtual ~RunObserver() = default;

    // A scheduling decision was made: Machine.CurrentProcess runs next, with
    // every process's registers in the process table.
    virtual void Scheduled() {}
    // A run the user steers (--choose) asks at a decision which of the ready
    // processes (bits 1..9 of `ready`) runs, naming the decision; the result
    // is one of them, or 0 to leave the choice to the scheduler.
    virtual int AskForProcess(unsigned /*ready*/, const std::string & /*decision*/) { return 0; }
    // Process `process` (-1: none found) passed a WAIT on the semaphore at
    // data address `address` without waiting.
    virtual void Waited(int /*process*/, int /*address*/) {}
    // Process `process` (-1: none found) did a SIGNAL on the semaphore at
    // `address`, which released process `released` (-1: nobody).
    virtual void Signalled(int /*process*/, int /*address*/, int /*released*/) {}
    // Process `process` (-1: none found) wrote the string `text` to the
    // console, which the display replaces (option G).
    virtual void WroteString(int /*process*/, std::string_view /*text*/) {}
    // The last process of a COBEGIN has ended; the main program goes on.
    virtual void ProcessesEnded() {}
};

// The observer of the current run; null when no display is shown. Interpret
// sets it at start-up (OpenDisplay in trace.h).
inline RunObserver *Observer = nullptr;
