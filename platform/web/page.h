// The web side's link to the page: what the page typed, and the calls into
// the page's script that show the console, the trace screen and the picture.
// The page's script (web/src/) defines Module.halvicPage with the functions
// named here.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace platform::web {

// What a run that returned to the page waits for.
enum class Awaiting { Nothing, Line, Key };

struct PageInput {
    // Lines typed in the console input, each with its '\n'; the page hands
    // over whole lines only.
    std::string typed;
    size_t pos = 0;
    bool ended = false;   // the page ended the input (Ctrl-Z or Ctrl-D)
    std::deque<int> keys; // keys pressed while the trace screen or the canvas waits
    Awaiting awaiting = Awaiting::Nothing;
    long long wakeAt = 0; // the end of the current delay (MonotonicMs)
};

PageInput &Page();

// Throws platform::InputPending with the page told what to deliver.
[[noreturn]] void Await(Awaiting what);

// Calls into the page: console text (stream 1 the program's output, 2 the
// screen), the trace screen's 25 lines of 80 characters with the cursor, and
// the 640 by 480 picture as RGBA bytes.
void ShowConsole(std::string_view text, int stream);
void ShowTerminal(const char *cells, int columns, int lines, int cursorX, int cursorY, bool open);
void ShowPicture(const uint8_t *rgba, bool open);

// Whether the page asked for a stop through the flag it shares with the
// search's worker: no message reaches the worker while the search runs.
bool StopAsked();

} // namespace platform::web
