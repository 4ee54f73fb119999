#include "platform/keyboard.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace platform {

namespace {

volatile sig_atomic_t breakRequested = 0;
volatile sig_atomic_t inConsoleRead = 0;
int devNullFd = -1;
bool breakCheckOn = false;
void (*volatile emergencyRestore)() = nullptr;

extern "C" void OnInterrupt(int) {
    if (breakRequested) {
        // The first request has not been acted on: end from here, with only
        // async-signal-safe calls.
        void (*restore)() = emergencyRestore;
        if (restore) restore();
        _exit(0);
    }
    breakRequested = 1;
    if (inConsoleRead && devNullFd >= 0) dup2(devNullFd, 0);
}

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

void BreakCheckOn() {
    if (breakCheckOn) return;
    breakCheckOn = true;
    devNullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A SIGINT ignored by whoever started us (a background job) stays ignored.
    struct sigaction old {};
    if (sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

bool BreakRequested() {
    return breakRequested != 0;
}

void UserBreak() {
    breakRequested = 0;
    EndProcess(0);
}

void BeginConsoleRead() {
    inConsoleRead = 1;
}
void EndConsoleRead() {
    inConsoleRead = 0;
}

void SetEmergencyRestore(void (*restore)()) {
    emergencyRestore = restore;
}

void PollKeys() {
    CheckBreak();
    if (GraphicsOpen()) {
        if (GraphicsPollBreak()) UserBreak();
        GraphicsPresent(false);
        DiscardTypedKeys(); // the window is where the run listens
        return;
    }
    if (TermActive()) {
        if (TermPollBreak()) UserBreak();
        TermRefresh(false);
        return;
    }
    DiscardTypedKeys();
}

int ReadKey() {
    CheckBreak();
    int key;
    if (GraphicsOpen()) {
        key = GraphicsReadKey();
    } else if (TermActive()) {
        key = TermReadKey();
    } else {
        int c = ConGet();
        key = (c < 0 || c == '\n') ? KeyEnter : c;
    }
    if (key == KeyCtrlC) UserBreak();
    return key;
}

} // namespace platform
