// The command line: the source name and the option text become the run options.
#pragma once

// Sets Options from the arguments (argv[0] is the program's own name). Shows
// the usage text and ends the process on a command-line error.
void ParseCommandLine(int argc, const char *const *argv);

// Writes the usage text to the screen and ends the process.
[[noreturn]] void ShowUsage();

// The banner line (ten blanks, the name, a short description and the version).
const char *BannerLine();
