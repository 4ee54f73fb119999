// Ending the process, and the one stop request.
//
// Every end of a run goes through EndProcess, which runs the registered end
// actions (flushing the console, closing program files, restoring the
// terminal or closing the graphics window) and throws ProcessEnd; main
// catches it and returns the code. Tests and fuzz targets run the whole
// driver in-process this way.
//
// A stop is requested by a stop signal (SIGINT, SIGTERM, SIGHUP), by Ctrl-C
// read raw from the trace terminal or the graphics window, by closing the
// graphics window, or by a closed pipe on standard output. It ends the run as
// a user break: EndProcess(0), without a post-mortem report and without the
// closing prompt, with every data file flushed and closed. A signal's request
// is acted on at the next console output or read, delay, or keyboard poll of
// the running program; a key's or the window's at once.
#pragma once

namespace platform {

struct ProcessEnd {
    int code;
};

// Runs at every end of the process, last registered first, once: an action
// registered again after an end runs at the next end. Registering an action
// that is waiting to run has no effect.
void AtProcessEnd(void (*action)());

[[noreturn]] void EndProcess(int code = 0);

// Prepares the process; main calls it before anything else.
// - A standard stream (0, 1, 2) that is closed is opened on /dev/null, so that
//   no file the system opens takes its number and receives console output.
// - SIGPIPE is ignored: a write to a pipe that nobody reads fails instead of
//   killing the process, and the console then requests a stop.
// - SIGINT, SIGTERM and SIGHUP, unless ignored when the process started (a
//   command run in the background, or under nohup), request a stop. A second
//   one while the first has not been acted on restores the terminal and ends
//   the process from the signal handler, unless it comes within a quarter of
//   a second of the first: then it is the one request sent twice (a tool such
//   as timeout signals the process and then its process group).
void StartProcess();

// Requests a stop; safe in a signal handler.
void RequestStop();
bool StopRequested();
// Ends the run when a stop has been requested; once the process is ending
// (EndProcess has begun), it does nothing.
void EndIfStopRequested();
// Requests a stop and ends the run at once (Ctrl-C at the keyboard, the
// graphics window closed).
[[noreturn]] void StopNow();

// Reads of standard input that may block are marked with these: a stop signal
// during one points standard input at /dev/null, so that the read returns and
// the request is seen at once.
void BeginConsoleRead();
void EndConsoleRead();

// What the signal handler runs to give the terminal back before it ends the
// process (async-signal-safe); null for nothing.
void SetEmergencyRestore(void (*restore)());

} // namespace platform
