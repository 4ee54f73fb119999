#include "platform/process.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/console.h"

namespace platform {

namespace {
constexpr int MaxActions = 16;
void (*actions[MaxActions])();
int actionCount = 0;

volatile std::sig_atomic_t stopRequested = 0;
bool stopping = false;

extern "C" void OnStopSignal(int) {
    stopRequested = 1;
}

// Catches signal s as a stop request, unless it was ignored at start (as for
// a command run in the background by a shell, or under nohup).
void CatchStopSignal(int s) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction act {};
    act.sa_handler = OnStopSignal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0; // no SA_RESTART: a blocking read returns, and the reader looks
    ::sigaction(s, &act, nullptr);
}

} // namespace

void AtProcessEnd(void (*action)()) {
    for (int i = 0; i < actionCount; ++i)
        if (actions[i] == action) return;
    if (actionCount < MaxActions) actions[actionCount++] = action;
}

void RunEndActions() {
    // Each action runs once even if an action itself ends the process.
    while (actionCount > 0) {
        void (*action)() = actions[--actionCount];
        action();
    }
    ConFlush();
}

void StartProcess() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) {
            int n = ::open("/dev/null", O_RDWR);
            if (n >= 0 && n != fd) {
                ::dup2(n, fd);
                ::close(n);
            }
        }
    std::signal(SIGPIPE, SIG_IGN);
    CatchStopSignal(SIGINT);
    CatchStopSignal(SIGTERM);
    CatchStopSignal(SIGHUP);
}

void RequestStop() {
    stopRequested = 1;
}

void EndIfStopRequested() {
    if (stopRequested && !stopping) EndProcess(0);
}

void EndProcess(int code) {
    stopping = true; // a stop request while the end actions run changes nothing
    RunEndActions();
    // The request has been served; a run in the same process (a test) starts clean.
    stopping = false;
    stopRequested = 0;
    throw ProcessEnd{code};
}

} // namespace platform
