// The command line: the source name and the option text become the run options.
#pragma once

#include <string>

// Sets Options, and the schedule settings from the long options, from the
// arguments (argv[0] is the program's own name). Shows the usage text and
// ends the process on a command-line error.
void ParseCommandLine(int argc, const char *const *argv);

// Writes the usage text to the screen and ends the process.
[[noreturn]] void ShowUsage();

// After a run that ended abnormally: the line that names its seed (or the
// schedule it followed) and the commands that repeat it and show it in the
// trace window; empty when the run cannot be repeated that way.
std::string RepeatLine(int argc, const char *const *argv);

// The start of a command that runs this program again: the system's name and
// the file name as given, quoted for a shell where needed.
std::string CommandStart(int argc, const char *const *argv);

// The banner line (ten blanks, the name, a short description and the version).
const char *BannerLine();
