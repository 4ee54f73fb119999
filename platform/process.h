// Ending the process. Every end of a run goes through EndProcess, which flushes
// the console, runs the registered end actions (closing program files,
// restoring the terminal) and throws ProcessEnd; main catches it and returns
// the code. Tests and fuzz targets run the whole driver in-process this way.
#pragma once

namespace platform {

struct ProcessEnd {
    int code;
};

// Runs at every end of the process, last registered first. Registering the
// same action twice has no effect.
void AtProcessEnd(void (*action)());

// Runs the end actions without ending; used by main on a fatal signal.
void RunEndActions();

[[noreturn]] void EndProcess(int code = 0);

// Prepares the process; main calls it before anything else.
// - A standard stream (0, 1, 2) that is closed is opened on /dev/null, so that
//   no file the system opens takes its number and receives console output.
// - SIGPIPE is ignored: a write to a pipe that nobody reads fails instead of
//   killing the process, and the console then requests a stop.
// - SIGINT, SIGTERM and SIGHUP, unless ignored when the process started,
//   request a stop: the run ends as on a user break (EndProcess, code 0, every
//   data file flushed and closed) at the next console output or read, or at
//   the interpreter's next keyboard poll.
void StartProcess();

// Requests a stop; safe in a signal handler.
void RequestStop();
// Ends the process when a stop has been requested; once the process is
// ending (EndProcess has begun), it does nothing.
void EndIfStopRequested();

} // namespace platform
