#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace platform {

namespace {

// Swallows what was typed at a terminal on standard input, while we are its
// foreground job (a background job must not read the terminal). The typed
// lines are read, not flushed: a flush could also discard a Ctrl-C that the
// terminal has received but not yet turned into SIGINT.
void DiscardTypedKeys() {
    static int stdinIsTty = -1;
    if (stdinIsTty < 0) stdinIsTty = isatty(0) ? 1 : 0;
    if (!stdinIsTty) return;
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    if (tcgetpgrp(0) != getpgrp()) return;
    char chunk[256];
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN))
        if (::read(0, chunk, sizeof chunk) <= 0) break;
}

} // namespace

void PollKeys() {
    EndIfStopRequested();
    if (GraphicsOpen()) {
        if (GraphicsPollBreak()) StopNow();
        GraphicsPresent(false);
        DiscardTypedKeys(); // the window is where the run listens
        return;
    }
    if (TermActive()) {
        if (TermPollBreak()) StopNow();
        TermRefresh(false);
        return;
    }
    DiscardTypedKeys();
}

int ReadKey() {
    EndIfStopRequested();
    int key;
    if (GraphicsOpen()) {
        key = GraphicsReadKey();
    } else if (TermActive()) {
        key = TermReadKey();
    } else {
        int c = ConGet();
        key = (c < 0 || c == '\n') ? KeyEnter : c;
    }
    if (key == KeyCtrlC) StopNow();
    return key;
}

} // namespace platform
