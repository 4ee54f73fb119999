#include "platform/console.h"

#include <cerrno>
#include <unistd.h>

#include "platform/process.h"
#include "platform/textfile.h"

namespace platform {

namespace {

constexpr size_t OutBufferSize = 1 << 16;

struct ConsoleState {
    std::string out; // pending output
    std::string *captureOut = nullptr;
    std::string *captureScreen = nullptr;
    bool captured = false;
    bool inputOpen = false;
    bool outputFailed = false; // standard output refused a write
    TextReader input;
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

TextReader &Input() {
    ConsoleState &c = Con();
    if (!c.inputOpen) {
        c.input.OpenFd(0);
        c.inputOpen = true;
    }
    return c.input;
}

} // namespace

void ConFlush() {
    EndIfStopRequested();
    ConsoleState &c = Con();
    if (c.out.empty()) return;
    if (c.captured) {
        if (c.captureOut) c.captureOut->append(c.out);
    } else if (!WriteAll(1, c.out)) {
        StandardOutputFailed();
    }
    c.out.clear();
    EndIfStopRequested(); // a closed pipe
}

void ConWrite(std::string_view text) {
    EndIfStopRequested();
    ConsoleState &c = Con();
    c.out.append(text);
    if (c.out.size() >= OutBufferSize) ConFlush();
}

void ConWriteChar(char ch) {
    ConsoleState &c = Con();
    c.out.push_back(ch);
    if (c.out.size() >= OutBufferSize) ConFlush();
}

void ConWriteLine(std::string_view text) {
    ConWrite(text);
    ConWriteChar('\n');
}

int ConPeek() {
    ConFlush();
    return Input().Peek();
}

int ConGet() {
    ConFlush();
    return Input().Get();
}

bool ConAtLineEnd() {
    ConFlush();
    return Input().AtLineEnd();
}

bool ConReadLine(std::string &line) {
    ConFlush();
    return Input().GetLine(line);
}

bool ConReadLine() {
    ConFlush();
    return Input().SkipLine();
}

void ScreenWrite(std::string_view text) {
    ConsoleState &c = Con();
    if (c.captured) {
        if (c.captureScreen) c.captureScreen->append(text);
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
