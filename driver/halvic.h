// The entry point and run modes.
#pragma once

// Runs one execution of the system with the given arguments (argv[0] is the
// program's own name). Always ends through platform::EndProcess.
[[noreturn]] void RunHalvic(int argc, const char *const *argv);

// The end of a run that reached the end of its mode: the closing prompt, its
// answer (the graphics window stays until then) and back to the text screen.
[[noreturn]] void ClosingPrompt();

// The parts of RunHalvic in their order, for a host that takes them one at a
// time (the web page, driver/webmain.cpp). StartHalvic reads the command line
// and writes the banner; PrepareRun compiles or reads the object file as the
// run mode asks and returns true when the program runs next (Interpret);
// ReportRepeat, after an abnormal end, writes how to repeat the run;
// ExploreRun runs the search (--explore) and writes its report, ending the
// process when the search was broken off;
// ClosingPrompt is WriteClosingPrompt, then AnswerClosingPrompt, which waits
// for Enter and ends the process.
void StartHalvic(int argc, const char *const *argv);
bool PrepareRun();
void ExploreRun(int argc, const char *const *argv);
void ReportRepeat(int argc, const char *const *argv);
void WriteClosingPrompt();
[[noreturn]] void AnswerClosingPrompt();
