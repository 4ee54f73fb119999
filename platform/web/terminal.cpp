// The trace screen in the page: an 80 by 25 text screen kept here and drawn
// by the page at every refresh, with the window, wrap and scroll rules of the
// terminal. Keys come from the page's key queue.
#include "platform/terminal.h"

#include <cstring>

#include "platform/console.h"
#include "platform/delay.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/web/page.h"
#include "platform/web/slice.h"

namespace platform {

namespace {

constexpr int Columns = 80;
constexpr int Lines = 25;
constexpr int RefreshIntervalMs = 20;
// The horizontal line's cell; the page draws it as a line. Text never holds
// it, since text shows non-ASCII bytes as "?".
constexpr char LineCell = static_cast<char>(0xC4);

struct TermState {
    bool active = false;
    char cells[Lines][Columns];
    int x1 = 1, y1 = 1, x2 = Columns, y2 = Lines; // window, screen coordinates
    int cx = 1, cy = 1;                           // cursor, window coordinates
    long long lastRefresh = 0;
    std::string line; // the line being typed (TermReadLine)
};

TermState term;

int Width() {
    return term.x2 - term.x1 + 1;
}
int Height() {
    return term.y2 - term.y1 + 1;
}

void ScrollUp() {
    for (int y = term.y1; y < term.y2; ++y)
        memcpy(&term.cells[y - 1][term.x1 - 1], &term.cells[y][term.x1 - 1],
               static_cast<size_t>(Width()));
    memset(&term.cells[term.y2 - 1][term.x1 - 1], ' ', static_cast<size_t>(Width()));
}

void LineFeed() {
    term.cx = 1;
    if (term.cy < Height()) {
        ++term.cy;
    } else {
        ScrollUp();
    }
}

void PutCell(char ch) {
    term.cells[term.y1 + term.cy - 2][term.x1 + term.cx - 2] = ch;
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
        case '\a': return;
        default: PutCell(c >= 32 && c < 127 ? static_cast<char>(c) : '?');
    }
}

void Show() {
    web::ShowTerminal(&term.cells[0][0], Columns, Lines, term.x1 + term.cx - 1,
                      term.y1 + term.cy - 1, term.active);
}

} // namespace

void TermOpen() {
    if (term.active) return;
    ConFlush();
    term.active = true;
    memset(term.cells, ' ', sizeof term.cells);
    term.x1 = term.y1 = 1;
    term.x2 = Columns;
    term.y2 = Lines;
    term.cx = term.cy = 1;
    term.line.clear();
    TermRefresh(true);
    AtProcessEnd(TermClose);
}

void TermClose() {
    if (!term.active) return;
    Show(); // the last picture stays in the page
    term.active = false;
}

bool TermActive() {
    return term.active;
}

void TermWindow(int x1, int y1, int x2, int y2) {
    if (!term.active) return;
    if (x2 > Columns) x2 = Columns;
    if (y2 > Lines) y2 = Lines;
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
        memset(&term.cells[y - 1][term.x1 - 1], ' ', static_cast<size_t>(Width()));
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

// The page's screen keeps no transcript: display text is written as any.
void TermDraw(std::string_view text) {
    TermWrite(text);
}

void TermWriteChar(char c) {
    if (term.active) Put(static_cast<unsigned char>(c));
}

void TermHorizontalLine(int count) {
    if (!term.active) return;
    for (int i = 0; i < count; ++i)
        PutCell(LineCell);
}

void TermRefresh(bool force) {
    if (!term.active) return;
    long long now = MonotonicMs();
    if (!force && now - term.lastRefresh < RefreshIntervalMs) return;
    term.lastRefresh = now;
    Show();
}

bool TermWaitKey(int) {
    return term.active && !web::Page().keys.empty();
}

bool TermPollBreak() {
    web::PageInput &in = web::Page();
    bool sawBreak = false;
    for (int key : in.keys)
        if (key == KeyCtrlC) sawBreak = true;
    in.keys.clear();
    return sawBreak;
}

int TermReadKey() {
    TermRefresh(true);
    int c = web::NextKey();
    if (c == KeyCtrlC) StopNow();
    if (c == '\n') c = KeyEnter;
    return c;
}

// The line typed so far is kept across the waits for its keys.
bool TermReadLine(std::string &line) {
    for (;;) {
        TermRefresh(true);
        int c = web::NextKey();
        switch (c) {
            case KeyCtrlC: StopNow();
            case KeyEnter:
            case '\n':
                Put('\n');
                line = std::move(term.line);
                term.line.clear();
                return true;
            case KeyCtrlZ:
            case KeyCtrlD:
                Put('\n');
                line = std::move(term.line);
                term.line.clear();
                return false;
            case KeyBackspace:
            case KeyDelete:
                if (term.line.empty()) break;
                term.line.pop_back();
                TermWrite("\b \b");
                break;
            default:
                if (c >= 32 && c < 127) {
                    term.line.push_back(static_cast<char>(c));
                    Put(static_cast<unsigned char>(c));
                }
        }
    }
}

} // namespace platform
