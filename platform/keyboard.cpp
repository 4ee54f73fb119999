#include "platform/keyboard.h"

#include <csignal>
#include <fcntl.h>
#include <termios.h>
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
// foreground job (a background job must not touch the terminal).
void DiscardTypedKeys() {
    static int stdinIsTty = -1;
    if (stdinIsTty < 0) stdinIsTty = isatty(0) ? 1 : 0;
    if (!stdinIsTty) return;
    if (tcgetpgrp(0) != getpgrp()) return;
    tcflush(0, TCIFLUSH);
}

} // namespace

void BreakCheckOn() {
    if (breakCheckOn) return;
    breakCheckOn = true;
    devNullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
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
