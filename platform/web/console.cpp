// The console in the page: output goes to the page's console pane (or, while
// the trace screen is open, to its output area), input comes from the lines
// typed in the pane. A read that finds no typed line waits by returning to
// the page (platform/host.h).
#include "platform/console.h"

#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/web/page.h"

namespace platform {

namespace {

constexpr size_t OutBufferSize = 1 << 16;

struct ConsoleState {
    std::string out; // pending output
    bool captured = false;
    std::string *captureOut = nullptr;
    std::string *captureScreen = nullptr;
    std::string capturedInput;
    size_t capturedPos = 0;
    // The search's diversion (ConDivert): its input and output apart from
    // the page's.
    bool diverted = false;
    std::string *divertedOut = nullptr;
    std::string divertedInput;
    size_t divertedPos = 0;
    unsigned divertedFlushes = 0;
};

ConsoleState &Con() {
    static ConsoleState state;
    return state;
}

bool OnTerminal() {
    return !Con().captured && !Con().diverted && TermActive();
}

// The next character of the input, -1 at its end; without one yet, waits.
int InputPeek() {
    ConsoleState &c = Con();
    if (c.diverted)
        return c.divertedPos < c.divertedInput.size()
                   ? static_cast<unsigned char>(c.divertedInput[c.divertedPos])
                   : -1;
    if (c.captured)
        return c.capturedPos < c.capturedInput.size()
                   ? static_cast<unsigned char>(c.capturedInput[c.capturedPos])
                   : -1;
    web::PageInput &in = web::Page();
    if (in.pos < in.typed.size()) return static_cast<unsigned char>(in.typed[in.pos]);
    if (in.ended) return -1;
    web::Await(web::Awaiting::Line);
}

int InputGet() {
    int ch = InputPeek();
    if (ch < 0) return ch;
    ConsoleState &c = Con();
    if (c.diverted) {
        ++c.divertedPos;
    } else if (c.captured) {
        ++c.capturedPos;
    } else {
        web::PageInput &in = web::Page();
        if (++in.pos == in.typed.size()) {
            in.typed.clear();
            in.pos = 0;
        }
    }
    return ch;
}

// Makes sure a whole line, or the end of the input, is there before a line
// is read, so that the read takes nothing when it has to wait.
void NeedLine() {
    ConsoleState &c = Con();
    if (c.captured || c.diverted) return;
    web::PageInput &in = web::Page();
    if (!in.ended && in.typed.find('\n', in.pos) == std::string::npos)
        web::Await(web::Awaiting::Line);
}

} // namespace

void ConFlush() {
    ConsoleState &c = Con();
    // The search flushes after each of its runs: now and then it looks
    // whether the page asked it to stop.
    if (c.diverted && (++c.divertedFlushes & 255) == 0 && web::StopAsked()) RequestStop();
    EndIfStopRequested();
    if (OnTerminal()) TermRefresh(true);
    if (c.out.empty()) return;
    if (c.diverted) {
        c.divertedOut->append(c.out);
    } else if (c.captured) {
        if (c.captureOut) c.captureOut->append(c.out);
    } else {
        web::ShowConsole(c.out, 1);
    }
    c.out.clear();
}

void ConWrite(std::string_view text) {
    EndIfStopRequested();
    if (OnTerminal()) {
        TermWrite(text);
        TermRefresh(false);
        return;
    }
    // Pending output is flushed at every end of the run: the first character
    // put into an empty buffer registers the flush as an end action.
    ConsoleState &c = Con();
    if (c.out.empty()) AtProcessEnd(ConFlush);
    c.out.append(text);
    if (c.out.size() >= OutBufferSize) ConFlush();
}

void ConWriteChar(char ch) {
    ConWrite(std::string_view(&ch, 1));
}

void ConWriteLine(std::string_view text) {
    ConWrite(text);
    ConWriteChar('\n');
}

int ConPeek() {
    ConFlush();
    EndIfStopRequested();
    return InputPeek();
}

int ConGet() {
    ConFlush();
    EndIfStopRequested();
    return InputGet();
}

bool ConAtLineEnd() {
    int ch = ConPeek();
    return ch < 0 || ch == '\n';
}

bool ConReadLine(std::string &line) {
    ConFlush();
    EndIfStopRequested();
    NeedLine();
    line.clear();
    int ch = InputGet();
    if (ch < 0) return false;
    for (; ch >= 0 && ch != '\n'; ch = InputGet())
        line.push_back(static_cast<char>(ch));
    return true;
}

bool ConReadLine() {
    std::string line;
    return ConReadLine(line);
}

void ScreenWrite(std::string_view text) {
    ConsoleState &c = Con();
    if (c.captured) {
        if (c.captureScreen) c.captureScreen->append(text);
        return;
    }
    if (TermActive()) {
        TermWrite(text);
        return;
    }
    ConFlush(); // the screen and the output in the order written
    web::ShowConsole(text, 2);
}

void ConUseStrings(const std::string &input, std::string *output, std::string *screen) {
    ConFlush();
    ConsoleState &c = Con();
    c.captured = true;
    c.captureOut = output;
    c.captureScreen = screen;
    c.capturedInput = input;
    c.capturedPos = 0;
}

void ConDivert(const std::string &input, std::string *output) {
    ConFlush();
    ConsoleState &c = Con();
    c.diverted = true;
    c.divertedOut = output;
    c.divertedInput = input;
    c.divertedPos = 0;
}

void ConEndDiversion() {
    ConFlush();
    ConsoleState &c = Con();
    c.diverted = false;
    c.divertedOut = nullptr;
    c.divertedInput.clear();
    c.divertedPos = 0;
}

size_t ConInputPosition() {
    const ConsoleState &c = Con();
    if (c.diverted) return c.divertedPos;
    return c.captured ? c.capturedPos : web::Page().pos;
}

void ConSetInputPosition(size_t position) {
    ConsoleState &c = Con();
    if (c.diverted)
        c.divertedPos = position;
    else if (c.captured)
        c.capturedPos = position;
    else
        web::Page().pos = position;
}

void ConUseStandardStreams() {
    ConFlush();
    ConsoleState &c = Con();
    c.captured = false;
    c.captureOut = nullptr;
    c.captureScreen = nullptr;
    c.capturedInput.clear();
    c.capturedPos = 0;
}

} // namespace platform
