// The entry point and run modes.
#pragma once

// Runs one execution of the system with the given arguments (argv[0] is the
// program's own name). Always ends through platform::EndProcess.
[[noreturn]] void RunHalvic(int argc, const char *const *argv);

// The end of a run that reached the end of its mode: the closing prompt, its
// answer (the graphics window stays until then) and back to the text screen.
[[noreturn]] void ClosingPrompt();
