#include "platform/process.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/clock.h"

namespace platform {

namespace {
constexpr int MaxActions = 16;
void (*actions[MaxActions])();
int actionCount = 0;

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t ending = 0; // EndProcess runs the end actions
volatile std::sig_atomic_t inConsoleRead = 0;
int devNullFd = -1;
void (*volatile emergencyRestore)() = nullptr;

// A repeat this soon after the first request is the same request: a tool
// such as timeout signals the process and then its process group, so that
// one stop arrives twice microseconds apart, where a user who cannot wait
// presses again only after seeing nothing happen.
constexpr long long RepeatGraceMs = 250;
std::atomic<long long> requestedAtMs{0};
static_assert(std::atomic<long long>::is_always_lock_free, "used in a signal handler");

extern "C" void OnStopSignal(int) {
    if (stopRequested && !ending) {
        if (MonotonicMs() - requestedAtMs.load(std::memory_order_relaxed) < RepeatGraceMs) return;
        // The first request has not been acted on: end from here, with only
        // async-signal-safe calls.
        void (*restore)() = emergencyRestore;
        if (restore) restore();
        _exit(0);
    }
    RequestStop();
    if (inConsoleRead && devNullFd >= 0) dup2(devNullFd, 0);
}

// Catches signal s as a stop request, unless it was ignored at start.
void CatchStopSignal(int s) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction act {};
    act.sa_handler = OnStopSignal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0; // no SA_RESTART: a blocking read or wait returns, and the caller looks
    ::sigaction(s, &act, nullptr);
}

} // namespace

void AtProcessEnd(void (*action)()) {
    for (int i = 0; i < actionCount; ++i)
        if (actions[i] == action) return;
    if (actionCount < MaxActions) actions[actionCount++] = action;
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
    if (devNullFd < 0) devNullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);
    CatchStopSignal(SIGINT);
    CatchStopSignal(SIGTERM);
    CatchStopSignal(SIGHUP);
}

void RequestStop() {
    if (!stopRequested) requestedAtMs.store(MonotonicMs(), std::memory_order_relaxed);
    stopRequested = 1;
}

bool StopRequested() {
    return stopRequested != 0;
}

void EndIfStopRequested() {
    if (stopRequested && !ending) EndProcess(0);
}

void StopNow() {
    RequestStop();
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

void EndProcess(int code) {
    ending = 1; // a stop request while the end actions run changes nothing
    // Each action runs once even if an action itself ends the process.
    while (actionCount > 0) {
        void (*action)() = actions[--actionCount];
        action();
    }
    // The request has been served; a run in the same process (a test) starts clean.
    stopRequested = 0;
    ending = 0;
    throw ProcessEnd{code};
}

} // namespace platform
