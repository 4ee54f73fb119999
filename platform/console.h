// The console: where the listing, the messages and the running program's
// console input and output go. Without T or G it is the standard streams;
// output is buffered and flushed before every console read and at every end.
// The screen (standard error) carries the banner and the usage text, so that
// they stay visible when standard output is redirected. While the trace
// terminal is active (platform/terminal.h) output and screen text go to its
// current window and input is read from lines typed there.
#pragma once

#include <string>
#include <string_view>

namespace platform {

void ConWrite(std::string_view text);
void ConWriteChar(char c);
void ConWriteLine(std::string_view text = {}); // text followed by a line end
void ConFlush();

// Console input. Each flushes the console output first.
int ConPeek(); // next character, -1 at the end of the input
int ConGet();
bool ConAtLineEnd(); // true at a line end or at the end of the input
// Reads through the next line end; false when the input has already ended.
bool ConReadLine(std::string &line);
// Skips the line, holding none of it. While the graphics window is open,
// Enter pressed there does as well, and is awaited once the input has ended:
// the user's answer to a prompt.
bool ConReadLine();

// The screen: standard error while the console is the standard streams.
void ScreenWrite(std::string_view text);

// Test seam: console input from a text, output appended to *output, screen
// text appended to *screen (may be null to drop it).
void ConUseStrings(const std::string &input, std::string *output, std::string *screen = nullptr);
// Back to the process's standard streams.
void ConUseStandardStreams();

} // namespace platform
