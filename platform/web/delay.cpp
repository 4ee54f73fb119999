// Delays in the page: the wait is left to the page, which resumes the run when
// it is over, so that the page goes on answering meanwhile.
#include "platform/delay.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include "platform/graphics.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/web/page.h"
#include "platform/web/slice.h"

namespace platform {

namespace web {

namespace {

long long SliceStart = 0;
bool SlicesHeld = false;

} // namespace

void StartSlice() {
    SliceStart = MonotonicMs();
    RunPause = false;
}

bool SliceSpent() {
    return !SlicesHeld && MonotonicMs() - SliceStart >= SliceMs;
}

void HoldSlices(bool hold) {
    SlicesHeld = hold;
}

int NextKey() {
    PageInput &in = Page();
    if (in.keys.empty()) Await(Awaiting::Key);
    int key = in.keys.front();
    in.keys.pop_front();
    return key;
}

} // namespace web

uint64_t WallClockNs() {
    return static_cast<uint64_t>(emscripten_date_now() * 1e6);
}

long long MonotonicMs() {
    return static_cast<long long>(emscripten_get_now());
}

void Delay(int ms) {
    if (ms <= 0) return;
    EndIfStopRequested();
    GraphicsPresent(true);
    TermRefresh(true);
    web::Page().wakeAt = MonotonicMs() + ms;
    RunPause = true;
}

} // namespace platform
