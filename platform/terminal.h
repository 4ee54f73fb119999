// The terminal screen of option T, on ncurses: a text screen with a window
// given by its corners, in which text is written with line wrap and scrolling
// and the cursor is moved and asked for (coordinates from 1, relative to the
// window), and the keyboard read raw without echo.
//
// While the terminal is active the console writes into the current window and
// reads typed lines there (platform/console.h). The terminal is restored at
// every end of the run: by an end action, and by signal handlers for the
// fatal signals.
//
// The screen is kept as written, at the size the terminal had when it was
// taken over: a resize shows it again as far as the new size reaches, and
// text written beyond a shrunken terminal's edge is kept, not lost. The
// console text and the typed lines are also kept as a transcript, which is
// written to the normal screen when the terminal is given back, so that the
// run's input and output stay in the terminal's scrollback.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The console above the terminal registers these: TermOpen flushes the
// console's output before it takes the screen over, and writes why it refuses
// to the console's screen (standard error when none is registered).
void TermUseConsole(void (*flush)(), void (*screenWrite)(std::string_view));

// Takes over the terminal (its alternate screen) and clears it; the window is
// the whole screen.
// Without a terminal on standard output, or with one too small for the trace
// layout, writes one line saying so and ends the process.
void TermOpen();
// Gives the terminal back and writes the transcript there.
void TermClose();
bool TermActive();

// The window from column x1, line y1 to column x2, line y2 (screen
// coordinates from 1, clipped to the screen); the cursor goes to its top
// left. A window without room is ignored.
void TermWindow(int x1, int y1, int x2, int y2);
void TermClearWindow(); // blanks the window; cursor to its top left
// Moving the cursor to a line (by TermWindow, TermGotoXY or a line end) makes
// the first output there clear the line from the cursor to the window's right
// edge, so that no older text is left beside newer.
void TermGotoXY(int x, int y);
int TermWhereX();
int TermWhereY();

// Writes console text at the cursor, and into the transcript. A line end
// ("\n") goes to the start of the next line, scrolling the window at its
// bottom; a line that reaches the right edge wraps. Other control characters
// and non-ASCII bytes show as "?".
void TermWrite(std::string_view text);
void TermWriteChar(char c);
// Writes display text (the trace) the same way, but not into the transcript.
void TermDraw(std::string_view text);
void TermHorizontalLine(int count); // the terminal's line-drawing character

// Shows what was written. Without force, at most about fifty times a second.
void TermRefresh(bool force);

// Keys. TermWaitKey waits up to ms milliseconds for a key; TermPollBreak
// swallows every waiting key and tells whether one was Ctrl-C; TermReadKey
// waits for one key (an escape sequence counts as one Escape); TermReadLine
// reads a line typed with echo and Backspace, returning false when it was
// ended by Ctrl-Z or Ctrl-D instead of Enter. Ctrl-C while reading ends the
// run.
bool TermWaitKey(int ms);
bool TermPollBreak();
int TermReadKey();
bool TermReadLine(std::string &line);

} // namespace platform
