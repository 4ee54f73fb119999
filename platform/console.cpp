#include "platform/console.h"

#include <cerrno>
#include <unistd.h>

#include "platform/graphics.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/textfile.h"

namespace platform {

namespace {

// The terminal below flushes the console and writes its refusals through these.
[[maybe_unused]] const bool RegisteredWithTerminal = (TermUseConsole(ConFlush, ScreenWrite), true);

constexpr size_t OutBufferSize = 1 << 16;

struct ConsoleState {
    std::string out; // pending output
    std::string *captureOut = nullptr;
    std::string *captureScreen = nullptr;
    bool captured = false;
    bool inputOpen = false;
    bool outputFailed = false; // standard output refused a write
    TextReader input;
    // Lines typed in the terminal window while the trace terminal is active.
    std::string typed;
    size_t typedPos = 0;
    bool typedEnded = false;
    // The search's diversion (ConDivert).
    bool diverted = false;
    std::string *divertedOut = nullptr;
    TextReader divertedIn;
};

ConsoleState &Con() {
    static ConsoleState state;
    return state;
}

// Writes text to fd; false when the stream refused it (the text is lost).
bool WriteAll(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            EndIfStopRequested();
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Standard output refused a write. Nobody reads a closed pipe any more, so
// the run stops as on a break; on any other failure (a full disk, say) the
// screen says so once and the run goes on without its console output.
void StandardOutputFailed() {
    ConsoleState &c = Con();
    if (errno == EPIPE) {
        RequestStop();
        return;
    }
    if (c.outputFailed) return;
    c.outputFailed = true;
    WriteAll(2, "\nInput/output error writing standard output\n");
}

// Pending output is flushed at every end of the run: the first character
// put into an empty buffer registers the flush as an end action.
void Buffer(std::string_view text) {
    ConsoleState &c = Con();
    if (c.out.empty()) AtProcessEnd(ConFlush);
    c.out.append(text);
    if (c.out.size() >= OutBufferSize) ConFlush();
}

TextReader &Input() {
    ConsoleState &c = Con();
    if (c.diverted) return c.divertedIn;
    if (!c.inputOpen) {
        c.input.OpenFd(0);
        c.inputOpen = true;
    }
    return c.input;
}

bool OnTerminal() {
    return !Con().captured && !Con().diverted && TermActive();
}

// The next typed character in the terminal window, reading a line when none
// is left; -1 once a line was ended with Ctrl-Z or Ctrl-D.
int TypedPeek() {
    ConsoleState &c = Con();
    while (c.typedPos >= c.typed.size() && !c.typedEnded) {
        c.typed.erase(0, c.typedPos);
        c.typedPos = 0;
        std::string line;
        bool ended = !TermReadLine(line);
        c.typed += line;
        if (ended) {
            c.typedEnded = true;
        } else {
            c.typed.push_back('\n');
        }
    }
    if (c.typedPos >= c.typed.size()) return -1;
    return static_cast<unsigned char>(c.typed[c.typedPos]);
}

int TypedGet() {
    int ch = TypedPeek();
    if (ch >= 0) ++Con().typedPos;
    return ch;
}

// While the graphics window is open, waits for console input or Enter in the
// window, keeping the window answering; false for the Enter.
bool WaitForInputOrWindowEnter() {
    if (Con().captured || !GraphicsOpen() || Input().Pending()) return true;
    return GraphicsWaitForInput(0);
}

// A read of standard input that a stop request may cut short (see process.h).
template <typename Read> auto GuardedRead(Read read) {
    BeginConsoleRead();
    auto result = read(Input());
    EndConsoleRead();
    EndIfStopRequested();
    return result;
}

} // namespace

void ConFlush() {
    EndIfStopRequested();
    ConsoleState &c = Con();
    if (OnTerminal()) TermRefresh(true);
    if (c.out.empty()) return;
    if (c.diverted) {
        c.divertedOut->append(c.out);
    } else if (c.captured) {
        if (c.captureOut) c.captureOut->append(c.out);
    } else if (!WriteAll(1, c.out)) {
        StandardOutputFailed();
    }
    c.out.clear();
    EndIfStopRequested(); // a closed pipe
}

void ConWrite(std::string_view text) {
    EndIfStopRequested();
    if (OnTerminal()) {
        TermWrite(text);
        TermRefresh(false);
        return;
    }
    Buffer(text);
}

void ConWriteChar(char ch) {
    if (OnTerminal()) {
        TermWriteChar(ch);
        TermRefresh(false);
        return;
    }
    Buffer(std::string_view(&ch, 1));
}

void ConWriteLine(std::string_view text) {
    ConWrite(text);
    ConWriteChar('\n');
}

int ConPeek() {
    ConFlush();
    if (OnTerminal()) return TypedPeek();
    return GuardedRead([](TextReader &in) { return in.Peek(); });
}

int ConGet() {
    ConFlush();
    if (OnTerminal()) return TypedGet();
    return GuardedRead([](TextReader &in) { return in.Get(); });
}

bool ConAtLineEnd() {
    ConFlush();
    if (OnTerminal()) {
        int ch = TypedPeek();
        return ch < 0 || ch == '\n';
    }
    return GuardedRead([](TextReader &in) { return in.AtLineEnd(); });
}

bool ConReadLine(std::string &line) {
    ConFlush();
    if (OnTerminal()) {
        line.clear();
        int ch = TypedGet();
        if (ch < 0) return false;
        for (; ch >= 0 && ch != '\n'; ch = TypedGet())
            line.push_back(static_cast<char>(ch));
        return true;
    }
    return GuardedRead([&line](TextReader &in) { return in.GetLine(line); });
}

bool ConReadLine() {
    ConFlush();
    if (OnTerminal()) {
        std::string line;
        return ConReadLine(line);
    }
    // Enter in the graphics window answers as a typed line does; once the
    // console input has ended, only the window answers (or closing it).
    if (!WaitForInputOrWindowEnter()) return true;
    // Skipping holds none of the line, however long it is.
    if (GuardedRead([](TextReader &in) { return in.SkipLine(); })) return true;
    if (!Con().captured && GraphicsOpen()) GraphicsWaitForInput(-1);
    return false;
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
    WriteAll(2, text); // a screen that cannot be written has nobody to tell
}

void ConUseStrings(const std::string &input, std::string *output, std::string *screen) {
    ConFlush();
    ConsoleState &c = Con();
    c.captured = true;
    c.captureOut = output;
    c.captureScreen = screen;
    c.input.OpenString(input);
    c.inputOpen = true;
}

void ConDivert(const std::string &input, std::string *output) {
    ConFlush();
    ConsoleState &c = Con();
    c.diverted = true;
    c.divertedOut = output;
    c.divertedIn.OpenString(input);
}

void ConEndDiversion() {
    ConFlush();
    ConsoleState &c = Con();
    c.diverted = false;
    c.divertedOut = nullptr;
    c.divertedIn.Close();
}

size_t ConInputPosition() {
    return Input().Position();
}

void ConSetInputPosition(size_t position) {
    Input().SetPosition(position);
}

void ConUseStandardStreams() {
    ConFlush();
    ConsoleState &c = Con();
    c.captured = false;
    c.captureOut = nullptr;
    c.captureScreen = nullptr;
    c.input.Close();
    c.inputOpen = false;
}

} // namespace platform
