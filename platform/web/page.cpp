/*
 * Carries data between the run and the page's script: text, screen cells and pixels lie in the
 * wasm heap, and the script functions read them there by address. Input comes back through the one
 * PageInput that Page returns, and a run that lacks input leaves through the exception Await
 * throws. A stop request takes its own path, an atomic read of a shared flag.
 */
#include "platform/web/page.h"

#include <emscripten.h>

#include "platform/host.h"

namespace platform::web {

namespace {

// Bytes as characters 0..255, so that any byte the program writes reaches the page.
EM_JS(void, JsConsole, (const char *text, int length, int stream), {
    let s = "";
    for (let i = 0; i < length; i += 4096)
        s += String.fromCharCode.apply(
            null, HEAPU8.subarray(text + i, text + Math.min(length, i + 4096)));
    Module.halvicPage.console(s, stream);
});

EM_JS(void, JsTerminal, (const char *cells, int columns, int lines, int cx, int cy, int open), {
    const rows = [];
    for (let y = 0; y < lines; ++y)
        rows.push(String.fromCharCode.apply(
            null, HEAPU8.subarray(cells + y * columns, cells + (y + 1) * columns)));
    Module.halvicPage.terminal(rows, cx, cy, open != 0);
});

// The picture is a view of the heap, not a copy, so its pixels change with the caller's buffer.
EM_JS(void, JsPicture, (const uint8_t *rgba, int open),
      { Module.halvicPage.picture(open ? HEAPU8.subarray(rgba, rgba + 640 * 480 * 4) : null); });

// The flag is an Int32Array on a SharedArrayBuffer, there only when the page
// is served cross-origin isolated.
EM_JS(int, JsStopAsked, (), { return Module.halvicStop ? Atomics.load(Module.halvicStop, 0) : 0; });

} // namespace

PageInput &Page() {
    static PageInput input;
    return input;
}

void Await(Awaiting what) {
    // Must precede the throw, which unwinds the run's C++ stack.
    Page().awaiting = what;
    throw InputPending{};
}

void ShowConsole(std::string_view text, int stream) {
    if (!text.empty()) JsConsole(text.data(), static_cast<int>(text.size()), stream);
}

void ShowTerminal(const char *cells, int columns, int lines, int cursorX, int cursorY, bool open) {
    JsTerminal(cells, columns, lines, cursorX, cursorY, open ? 1 : 0);
}

void ShowPicture(const uint8_t *rgba, bool open) {
    JsPicture(rgba, open ? 1 : 0);
}

bool StopAsked() {
    return JsStopAsked() != 0;
}

} // namespace platform::web
