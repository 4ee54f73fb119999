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

} // namespace platform
