#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>

#include "platform/console.h"
#include "platform/delay.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace platform {

namespace {

constexpr int MinColumns = 80;
constexpr int MinLines = 20;
constexpr int MaxColumns = 1024;
constexpr int RefreshIntervalMs = 20;
constexpr int EscapeTailMs = 30;

// SIGTERM and SIGHUP are stop requests (platform/process.h) that end the run
// through the end actions, which restore the terminal; these end it at once.
const int FatalSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int FatalCount = sizeof FatalSignals / sizeof FatalSignals[0];

struct TermState {
    bool active = false;
    SCREEN *screen = nullptr;
    FILE *inFile = nullptr; // /dev/tty when standard input is not the terminal
    int inFd = 0;
    termios saved{};
    bool savedValid = false;
    int columns = 0, lines = 0;
    int x1 = 1, y1 = 1, x2 = 1, y2 = 1; // window, screen coordinates
    int cx = 1, cy = 1;                 // cursor, window coordinates
    long long lastRefresh = 0;
    struct sigaction oldActions[FatalCount];
    char restore[256]; // written to the terminal from a signal handler
    size_t restoreLength = 0;
};

TermState term;

void Refuse(const char *why) {
    ScreenWrite("trace error: ");
    ScreenWrite(why);
    ScreenWrite("\n");
    EndProcess(0);
}

// Async-signal-safe: only write and tcsetattr.
void EmergencyRestore() {
    if (!term.active) return;
    size_t done = 0;
    while (done < term.restoreLength) {
        ssize_t n = ::write(1, term.restore + done, term.restoreLength - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (term.savedValid) tcsetattr(1, TCSANOW, &term.saved);
}

extern "C" void OnFatalSignal(int sig) {
    EmergencyRestore();
    signal(sig, SIG_DFL);
    raise(sig);
}

void AddRestore(const char *capability) {
    char *text = tigetstr(const_cast<char *>(capability));
    if (text == nullptr || text == reinterpret_cast<char *>(-1)) return;
    size_t n = strlen(text);
    if (term.restoreLength + n > sizeof term.restore) return;
    memcpy(term.restore + term.restoreLength, text, n);
    term.restoreLength += n;
}

int Width() {
    return term.x2 - term.x1 + 1;
}
int Height() {
    return term.y2 - term.y1 + 1;
}

void ScrollUp() {
    static chtype row[MaxColumns + 1];
    const int w = Width();
    for (int y = term.y1; y < term.y2; ++y) {
        mvinchnstr(y, term.x1 - 1, row, w); // screen line y + 1, zero-based y
        mvaddchnstr(y - 1, term.x1 - 1, row, w);
    }
    for (int x = term.x1; x <= term.x2; ++x)
        mvaddch(term.y2 - 1, x - 1, ' ');
}

void LineFeed() {
    term.cx = 1;
    if (term.cy < Height()) {
        ++term.cy;
    } else {
        ScrollUp();
    }
}

void PutCell(chtype ch) {
    mvaddch(term.y1 + term.cy - 2, term.x1 + term.cx - 2, ch);
    if (term.cx < Width()) {
        ++term.cx;
    } else {
        LineFeed();
    }
}

void Put(unsigned char c) {
    switch (c) {
        case '\n': LineFeed(); return;
        case '\r': term.cx = 1; return;
        case '\b':
            if (term.cx > 1) --term.cx;
            return;
        case '\a': beep(); return;
        default: PutCell(c >= 32 && c < 127 ? c : '?');
    }
}

int ReadByte() {
    for (;;) {
        EndIfStopRequested();
        pollfd p{term.inFd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) continue; // interrupted: look at the break first
        unsigned char c;
        ssize_t n = ::read(term.inFd, &c, 1);
        if (n == 1) return c;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        StopNow(); // the terminal has gone
    }
}

// After Escape: swallows the rest of a key's escape sequence.
void SkipEscapeTail() {
    if (!TermWaitKey(EscapeTailMs)) return;
    int c = ReadByte();
    if (c != '[' && c != 'O') return;
    while (TermWaitKey(EscapeTailMs)) {
        c = ReadByte();
        if (c >= 0x40 && c <= 0x7e) return;
    }
}

} // namespace

void TermOpen() {
    if (term.active) return;
    if (!isatty(1)) Refuse("standard output is not a terminal");
    ConFlush();
    // The stop signals are caught already (StartProcess), so ncurses leaves them to us.
    if (isatty(0)) {
        term.inFd = 0;
        term.inFile = nullptr;
    } else {
        term.inFile = fopen("/dev/tty", "r");
        if (term.inFile == nullptr) Refuse("the terminal cannot be read");
        term.inFd = fileno(term.inFile);
    }
    term.savedValid = tcgetattr(1, &term.saved) == 0;
    term.screen = newterm(nullptr, stdout, term.inFile ? term.inFile : stdin);
    if (term.screen == nullptr) {
        if (term.inFile) fclose(term.inFile);
        term.inFile = nullptr;
        Refuse("the terminal type is unknown");
    }
    set_term(term.screen);
    if (COLS < MinColumns || LINES < MinLines) {
        endwin();
        delscreen(term.screen);
        term.screen = nullptr;
        if (term.inFile) fclose(term.inFile);
        term.inFile = nullptr;
        Refuse("the terminal needs at least 80 columns and 20 lines");
    }
    raw();
    noecho();
    nonl();
    typeahead(-1); // keys are read by us, not by ncurses
    scrollok(stdscr, FALSE);
    term.columns = COLS < MaxColumns ? COLS : MaxColumns;
    term.lines = LINES;
    term.restoreLength = 0;
    AddRestore("sgr0");
    AddRestore("cnorm");
    AddRestore("rmcup");
    term.active = true;
    term.x1 = term.y1 = 1;
    term.x2 = term.columns;
    term.y2 = term.lines;
    term.cx = term.cy = 1;
    clear();
    TermRefresh(true);

    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int i = 0; i < FatalCount; ++i)
        sigaction(FatalSignals[i], &action, &term.oldActions[i]);
    SetEmergencyRestore(EmergencyRestore);
    AtProcessEnd(TermClose);
}

void TermClose() {
    if (!term.active) return;
    refresh();
    endwin();
    term.active = false;
    SetEmergencyRestore(nullptr);
    for (int i = 0; i < FatalCount; ++i)
        sigaction(FatalSignals[i], &term.oldActions[i], nullptr);
    delscreen(term.screen);
    term.screen = nullptr;
    if (term.savedValid) tcsetattr(1, TCSANOW, &term.saved);
    if (term.inFile) fclose(term.inFile);
    term.inFile = nullptr;
    term.inFd = 0;
}

bool TermActive() {
    return term.active;
}

void TermWindow(int x1, int y1, int x2, int y2) {
    if (!term.active) return;
    if (x2 > term.columns) x2 = term.columns;
    if (y2 > term.lines) y2 = term.lines;
    if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2) return;
    term.x1 = x1;
    term.y1 = y1;
    term.x2 = x2;
    term.y2 = y2;
    term.cx = term.cy = 1;
}

void TermClearWindow() {
    if (!term.active) return;
    for (int y = term.y1; y <= term.y2; ++y)
        for (int x = term.x1; x <= term.x2; ++x)
            mvaddch(y - 1, x - 1, ' ');
    term.cx = term.cy = 1;
}

void TermGotoXY(int x, int y) {
    if (x < 1 || y < 1 || x > Width() || y > Height()) return;
    term.cx = x;
    term.cy = y;
}

int TermWhereX() {
    return term.cx;
}
int TermWhereY() {
    return term.cy;
}

void TermWrite(std::string_view text) {
    if (!term.active) return;
    for (char c : text)
        Put(static_cast<unsigned char>(c));
}

void TermWriteChar(char c) {
    if (term.active) Put(static_cast<unsigned char>(c));
}

void TermHorizontalLine(int count) {
    if (!term.active) return;
    for (int i = 0; i < count; ++i)
        PutCell(ACS_HLINE);
}

void TermRefresh(bool force) {
    if (!term.active) return;
    long long now = MonotonicMs();
    if (!force && now - term.lastRefresh < RefreshIntervalMs) return;
    term.lastRefresh = now;
    move(term.y1 + term.cy - 2, term.x1 + term.cx - 2);
    refresh();
}

bool TermWaitKey(int ms) {
    if (!term.active) return false;
    pollfd p{term.inFd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

bool TermPollBreak() {
    bool sawBreak = false;
    unsigned char chunk[64];
    while (TermWaitKey(0)) {
        ssize_t n = ::read(term.inFd, chunk, sizeof chunk);
        if (n <= 0) break;
        if (memchr(chunk, KeyCtrlC, static_cast<size_t>(n)) != nullptr) sawBreak = true;
    }
    return sawBreak;
}

int TermReadKey() {
    TermRefresh(true);
    int c = ReadByte();
    if (c == KeyCtrlC) StopNow();
    if (c == KeyEscape) SkipEscapeTail();
    if (c == '\n') c = KeyEnter;
    return c;
}

bool TermReadLine(std::string &line) {
    line.clear();
    for (;;) {
        TermRefresh(true);
        int c = ReadByte();
        switch (c) {
            case KeyCtrlC: StopNow();
            case KeyEnter:
            case '\n': Put('\n'); return true;
            case KeyCtrlZ:
            case KeyCtrlD: Put('\n'); return false;
            case KeyEscape: SkipEscapeTail(); break;
            case KeyBackspace:
            case KeyDelete:
                if (line.empty()) break;
                line.pop_back();
                if (term.cx > 1) {
                    --term.cx;
                } else if (term.cy > 1) {
                    --term.cy;
                    term.cx = Width();
                }
                mvaddch(term.y1 + term.cy - 2, term.x1 + term.cx - 2, ' ');
                break;
            default:
                if (c == '\t' || c >= 32) {
                    line.push_back(static_cast<char>(c));
                    Put(c == '\t' ? ' ' : static_cast<unsigned char>(c));
                }
        }
    }
}

} // namespace platform
