#include "platform/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <curses.h>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/process.h"

namespace platform {

namespace {

constexpr int MinColumns = 80;
constexpr int MinLines = 20;
constexpr int MaxColumns = 1024;
constexpr int MaxLines = 1024;
// The transcript keeps the last lines written, as a terminal's scrollback
// does; a line longer than the cap is cut.
constexpr size_t TranscriptLinesMax = 10000;
constexpr size_t TranscriptLineMax = 4096;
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
    // The screen as written, columns by lines (the size at the start): what
    // ncurses shows is a copy of it, clipped to the terminal's present size,
    // and repainted from it when the terminal is resized.
    int columns = 0, lines = 0;
    std::vector<chtype> cells;
    int shownColumns = 0, shownLines = 0; // the terminal's present size
    int x1 = 1, y1 = 1, x2 = 1, y2 = 1;   // window, screen coordinates
    int cx = 1, cy = 1;                   // cursor, window coordinates
    // The cursor's line may hold older text: the first output on it clears
    // the line from the cursor to the window's right edge.
    bool clearPending = false;
    // The console text written (and the lines typed), as lines.
    std::deque<std::string> transcript;
    std::string transcriptLine;
    size_t transcriptColumn = 0;
    struct sigaction oldResize {};
    long long lastRefresh = 0;
    struct sigaction oldActions[FatalCount];
    char restore[256]; // written to the terminal from a signal handler
    size_t restoreLength = 0;
};

TermState term;
// A resize is noted by the signal handler, which also writes a byte to a pipe
// that every wait for a key watches, so that no resize is missed by a wait
// that begins just after the signal.
volatile sig_atomic_t resized = 0;
int resizePipe[2] = {-1, -1};

extern "C" void OnResize(int) {
    const int saved = errno;
    resized = 1;
    if (resizePipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] ssize_t n = ::write(resizePipe[1], &byte, 1);
    }
    errno = saved;
}

// Writes all of text to fd unless it fails; async-signal-safe.
void WriteFd(int fd, const char *text, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, text + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The console's, once it has registered them.
void (*consoleFlush)() = nullptr;
void (*consoleScreenWrite)(std::string_view) = nullptr;

void Refuse(const char *why) {
    std::string line = std::string("trace error: ") + why + "\n";
    if (consoleScreenWrite)
        consoleScreenWrite(line);
    else
        WriteFd(2, line.data(), line.size());
    EndProcess(0);
}

// Async-signal-safe: only write and tcsetattr.
void EmergencyRestore() {
    if (!term.active) return;
    WriteFd(1, term.restore, term.restoreLength);
    if (term.savedValid) tcsetattr(1, TCSANOW, &term.saved);
}

extern "C" void OnFatalSignal(int sig) {
    EmergencyRestore();
    // With the default action back in place, raising the signal again ends the process with the
    // status of the original fault.
    signal(sig, SIG_DFL);
    raise(sig);
}

void AddRestore(const char *capability) {
    // Looked up in advance because a signal handler may not call tigetstr. The result is null for
    // a missing capability and -1 for a name that is not a string capability.
    char *text = tigetstr(const_cast<char *>(capability));
    if (text == nullptr || text == reinterpret_cast<char *>(-1)) return;
    size_t n = strlen(text);
    // A sequence that does not fit is left out whole, since half of one would garble the terminal.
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

chtype &Cell(int x, int y) { // screen coordinates
    return term.cells[static_cast<size_t>((y - 1) * term.columns + (x - 1))];
}

// The cell at screen column x, line y: kept, and shown where the terminal
// reaches.
void SetCell(int x, int y, chtype ch) {
    Cell(x, y) = ch;
    if (x <= term.shownColumns && y <= term.shownLines) mvaddch(y - 1, x - 1, ch);
}

// Shows screen line y from column x1 to x2 as kept.
void ShowCells(int y, int x1, int x2) {
    if (y > term.shownLines) return;
    if (x2 > term.shownColumns) x2 = term.shownColumns;
    if (x1 <= x2) mvaddchnstr(y - 1, x1 - 1, &Cell(x1, y), x2 - x1 + 1);
}

// The terminal has been resized: everything kept is shown again, as far as
// the new size reaches. Text beyond it stays kept for a later enlargement.
void ApplyResize() {
    resized = 0;
    char drain[64];
    while (::read(resizePipe[0], drain, sizeof drain) > 0) {
    }
    winsize size{};
    if (ioctl(1, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
    resizeterm(size.ws_row, size.ws_col);
    term.shownColumns = COLS;
    term.shownLines = LINES;
    erase();
    for (int y = 1; y <= term.lines; ++y)
        ShowCells(y, 1, term.columns);
    clearok(curscr, TRUE); // repaint the whole terminal, not only the changes
}

void ScrollUp() {
    const size_t w = static_cast<size_t>(Width());
    for (int y = term.y1; y < term.y2; ++y) {
        std::copy_n(&Cell(term.x1, y + 1), w, &Cell(term.x1, y));
        ShowCells(y, term.x1, term.x2);
    }
    for (int x = term.x1; x <= term.x2; ++x)
        SetCell(x, term.y2, ' ');
}

void LineFeed() {
    term.cx = 1;
    if (term.cy < Height()) {
        ++term.cy;
        term.clearPending = true;
    } else {
        ScrollUp();
    }
}

// Output at the cursor: first clears what an older text left on its line.
void ClearIfPending() {
    if (!term.clearPending) return;
    term.clearPending = false;
    const int y = term.y1 + term.cy - 1;
    for (int x = term.x1 + term.cx - 1; x <= term.x2; ++x)
        SetCell(x, y, ' ');
}

void PutCell(chtype ch) {
    ClearIfPending();
    SetCell(term.x1 + term.cx - 1, term.y1 + term.cy - 1, ch);
    if (term.cx < Width()) {
        ++term.cx;
    } else {
        LineFeed();
    }
}

void Put(unsigned char c) {
    switch (c) {
        case '\n':
            ClearIfPending();
            LineFeed();
            return;
        case '\r': term.cx = 1; return;
        case '\b':
            if (term.cx > 1) --term.cx;
            return;
        case '\a': beep(); return;
        default: PutCell(c >= 32 && c < 127 ? c : '?');
    }
}

// Console text into the transcript, line by line, with carriage return and
// backspace moving within the line as on the screen.
void Transcribe(unsigned char c) {
    std::string &line = term.transcriptLine;
    switch (c) {
        case '\n':
            term.transcript.push_back(std::move(line));
            if (term.transcript.size() > TranscriptLinesMax) term.transcript.pop_front();
            line.clear();
            term.transcriptColumn = 0;
            return;
        case '\r': term.transcriptColumn = 0; return;
        case '\b':
            if (term.transcriptColumn > 0) --term.transcriptColumn;
            return;
        case '\a': return;
        default: break;
    }
    const char shown = c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    if (term.transcriptColumn < line.size()) {
        line[term.transcriptColumn] = shown;
    } else if (line.size() < TranscriptLineMax) {
        line.push_back(shown);
    } else {
        return;
    }
    ++term.transcriptColumn;
}

// Backspace over a typed character: it goes from the transcript too.
void TranscribeErase() {
    std::string &line = term.transcriptLine;
    if (term.transcriptColumn == 0) return;
    if (--term.transcriptColumn + 1 == line.size()) {
        line.pop_back();
    } else if (term.transcriptColumn < line.size()) {
        line[term.transcriptColumn] = ' ';
    }
}

void PutConsole(unsigned char c) {
    Put(c);
    Transcribe(c);
}

// After leaving the trace screen: the transcript on the normal screen, where
// it stays in the terminal's scrollback.
void WriteTranscript() {
    if (!term.transcriptLine.empty()) Transcribe('\n');
    for (std::string &line : term.transcript) {
        line.push_back('\n');
        WriteFd(1, line.data(), line.size());
    }
    term.transcript.clear();
}

// Waits up to ms milliseconds (-1: for ever) for a key, showing the screen
// again when the terminal is resized meanwhile. True when a key (or the end
// of the terminal) is waiting; false when the time is up or a signal came.
bool WaitForKey(int ms) {
    const long long end = MonotonicMs() + (ms < 0 ? 0 : ms);
    for (;;) {
        if (resized) TermRefresh(true);
        long long left = ms < 0 ? -1 : end - MonotonicMs();
        if (ms >= 0 && left < 0) left = 0;
        pollfd p[2] = {{term.inFd, POLLIN, 0}, {resizePipe[0], POLLIN, 0}};
        const int n = poll(p, 2, static_cast<int>(left));
        if (n > 0 && p[0].revents != 0) return true;
        if (n <= 0) return false;
        resized = 1; // shown at the top of the loop, which empties the pipe
    }
}

int ReadByte() {
    for (;;) {
        EndIfStopRequested();
        if (!WaitForKey(-1)) continue; // interrupted: look at the break first
        unsigned char c;
        ssize_t n = ::read(term.inFd, &c, 1);
        if (n == 1) return c;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        StopNow(); // the terminal has gone
    }
}

// After Escape: swallows the rest of a key's escape sequence.
void SkipEscapeTail() {
    // Silence for this long means the Escape key itself was pressed, not a key that sends a
    // sequence.
    if (!TermWaitKey(EscapeTailMs)) return;
    int c = ReadByte();
    if (c != '[' && c != 'O') return;
    while (TermWaitKey(EscapeTailMs)) {
        c = ReadByte();
        // Bytes from 0x40 to 0x7e end a sequence. In Escape [ 3 ~ the 3 (0x33) is skipped and the
        // tilde (0x7e) ends it; in Escape [ A the A ends it directly.
        if (c >= 0x40 && c <= 0x7e) return;
    }
}

} // namespace

void TermUseConsole(void (*flush)(), void (*screenWrite)(std::string_view)) {
    consoleFlush = flush;
    consoleScreenWrite = screenWrite;
}

void TermOpen() {
    if (term.active) return;
    if (!isatty(1)) Refuse("standard output is not a terminal");
    if (consoleFlush) consoleFlush();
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
    // Our own resize handler, installed first, so that ncurses leaves the
    // signal to us and never resizes the screen behind our back.
    struct sigaction onResize {};
    onResize.sa_handler = OnResize;
    sigemptyset(&onResize.sa_mask);
    onResize.sa_flags = 0; // a blocking poll returns, and the reader looks
    if (resizePipe[0] < 0 && pipe2(resizePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        resizePipe[0] = resizePipe[1] = -1;
    sigaction(SIGWINCH, &onResize, &term.oldResize);
    resized = 0;
    term.screen = newterm(nullptr, stdout, term.inFile ? term.inFile : stdin);
    if (term.screen == nullptr) {
        sigaction(SIGWINCH, &term.oldResize, nullptr);
        if (term.inFile) fclose(term.inFile);
        term.inFile = nullptr;
        Refuse("the terminal type is unknown");
    }
    set_term(term.screen);
    if (COLS < MinColumns || LINES < MinLines) {
        endwin();
        delscreen(term.screen);
        term.screen = nullptr;
        sigaction(SIGWINCH, &term.oldResize, nullptr);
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
    term.lines = LINES < MaxLines ? LINES : MaxLines;
    term.cells.assign(static_cast<size_t>(term.columns * term.lines), ' ');
    term.shownColumns = COLS;
    term.shownLines = LINES;
    term.clearPending = false;
    term.transcript.clear();
    term.transcriptLine.clear();
    term.transcriptColumn = 0;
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
    sigaction(SIGWINCH, &term.oldResize, nullptr);
    delscreen(term.screen);
    term.screen = nullptr;
    if (term.savedValid) tcsetattr(1, TCSANOW, &term.saved);
    if (term.inFile) fclose(term.inFile);
    term.inFile = nullptr;
    term.inFd = 0;
    WriteTranscript();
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
    term.clearPending = true;
}

void TermClearWindow() {
    if (!term.active) return;
    for (int y = term.y1; y <= term.y2; ++y)
        for (int x = term.x1; x <= term.x2; ++x)
            SetCell(x, y, ' ');
    term.cx = term.cy = 1;
    term.clearPending = false;
}

void TermGotoXY(int x, int y) {
    if (x < 1 || y < 1 || x > Width() || y > Height()) return;
    term.cx = x;
    term.cy = y;
    term.clearPending = true;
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
        PutConsole(static_cast<unsigned char>(c));
}

void TermWriteChar(char c) {
    if (term.active) PutConsole(static_cast<unsigned char>(c));
}

void TermDraw(std::string_view text) {
    if (!term.active) return;
    for (char c : text)
        Put(static_cast<unsigned char>(c));
}

void TermHorizontalLine(int count) {
    if (!term.active) return;
    for (int i = 0; i < count; ++i)
        PutCell(ACS_HLINE);
}

void TermRefresh(bool force) {
    if (!term.active) return;
    if (resized) {
        ApplyResize();
        force = true;
    }
    long long now = MonotonicMs();
    if (!force && now - term.lastRefresh < RefreshIntervalMs) return;
    term.lastRefresh = now;
    // The cursor where it is, or as near as the terminal's present size allows.
    const int y = term.y1 + term.cy - 1, x = term.x1 + term.cx - 1;
    move((y < term.shownLines ? y : term.shownLines) - 1,
         (x < term.shownColumns ? x : term.shownColumns) - 1);
    refresh();
}

bool TermWaitKey(int ms) {
    if (!term.active) return false;
    return WaitForKey(ms);
}

bool TermPollBreak() {
    bool sawBreak = false;
    unsigned char chunk[64];
    while (TermWaitKey(0)) {
        ssize_t n = ::read(term.inFd, chunk, sizeof chunk);
        if (n <= 0) break;
        // The whole chunk is searched and the reading goes on, so a Ctrl-C between other keys is
        // found and the rest is discarded.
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
            case '\n': PutConsole('\n'); return true;
            case KeyCtrlZ:
            case KeyCtrlD: PutConsole('\n'); return false;
            case KeyEscape: SkipEscapeTail(); break;
            case KeyBackspace:
            case KeyDelete:
                if (line.empty()) break;
                line.pop_back();
                TranscribeErase();
                if (term.cx > 1) {
                    --term.cx;
                } else if (term.cy > 1) {
                    --term.cy;
                    term.cx = Width();
                }
                SetCell(term.x1 + term.cx - 1, term.y1 + term.cy - 1, ' ');
                break;
            default:
                if (c == '\t' || c >= 32) {
                    line.push_back(static_cast<char>(c));
                    PutConsole(c == '\t' ? ' ' : static_cast<unsigned char>(c));
                }
        }
    }
}

} // namespace platform
