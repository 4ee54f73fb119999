// The trace window of option T, the process states handed to the semaphore
// display of option G, and the keyboard as the running program meets it.
//
// Screen of option T (80 by 25, lines from 1): the trace area on lines 1 to
// 15, where five lines hold two entries of 36 characters each (processes 0
// and 1, 2 and 3, ...); a separator on line 16; the output area on lines 17
// to 25, in which the program's console input and output appear and scroll.
#include "interp/trace.h"

#include <string>

#include "interp/machine.h"
#include "interp/numfmt.h"
#include "interp/schedule.h"
#include "platform/delay.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "semdisplay/semdisplay.h"

namespace {

constexpr int ScreenColumns = 80;
constexpr int TraceBottom = 15;
constexpr int SeparatorLine = 16;
constexpr int SeparatorLength = 79;
constexpr int OutputTop = 17;
constexpr int OutputBottom = 25;
// The line below the entries that names the decision in a replay or a run
// the user steers.
constexpr int ScheduleLine = 7;

enum class Shown { Current, Waiting, Inactive, Ready, None };

// The state of process i when process `current` is the current one (-1: none).
Shown StateOf(int i, int current) {
    const ProcessEntry &p = Machine.ProcessTable[i];
    if (i == current) return Shown::Current;
    if (p.suspend != 0) return Shown::Waiting;
    // An active process is ready even at pc 0: the first routine of the
    // program starts at code index 0, and a process calling it has that pc
    // until it first runs.
    if (p.active) return Shown::Ready;
    if (p.pc > 0) return Shown::Inactive;
    return Shown::None;
}

// Colours of the states on the semaphore display.
int ColourOf(Shown state) {
    switch (state) {
        case Shown::Current: return platform::ColourGreen;
        case Shown::Waiting: return platform::ColourWhite;
        case Shown::Inactive: return platform::ColourRed;
        default: return platform::ColourYellow;
    }
}

// The name of the routine whose frame is the process's current one; blanks
// when the frame header does not name an identifier.
std::string ProcessName(int i) {
    const int base = Machine.ProcessTable[i].base;
    if (ValidFrameBase(base)) {
        const int ident = StackCell(base + FrameRoutine).Int();
        if (ident >= 0 && ident <= IdentMax) return Name10Text(Tables.IdentTable[ident].name);
    }
    return std::string(10, ' ');
}

void SwapPause() {
    if (Options.SwapDelay > 0) platform::Delay(Options.SwapDelay);
}

std::string EntryOf(int i, int current) {
    const ProcessEntry &p = Machine.ProcessTable[i];
    switch (StateOf(i, current)) {
        case Shown::Current: return "    *" + ProcessName(i) + "   curr" + FormatInteger(p.pc, 14);
        case Shown::Waiting:
            return "     " + ProcessName(i) + PadLeft("wait    ", 11) +
                   FormatInteger(p.suspend, 4) + FormatInteger(p.pc, 6);
        case Shown::Inactive:
            return "     " + ProcessName(i) + PadLeft("inactive", 11) + FormatInteger(p.pc, 10);
        case Shown::Ready:
            return "     " + ProcessName(i) + PadLeft("ready   ", 11) + FormatInteger(p.pc, 10);
        case Shown::None: break;
    }
    return std::string(TraceEntryWidth, ' ');
}

// Redraws the trace area with `current` as the current process and, when it
// is not empty, `line` below the entries; the cursor stays in the output area.
void DrawTrace(int current, const std::string &line) {
    const int x = platform::TermWhereX(), y = platform::TermWhereY();
    platform::TermWindow(1, 1, ScreenColumns, TraceBottom);
    for (int i = 0; i <= ProcessMax; ++i) {
        platform::TermDraw(EntryOf(i, current));
        if (i == 1 || i == 3 || i == 5 || i == 7) platform::TermDraw("\n");
    }
    if (!line.empty()) {
        platform::TermGotoXY(1, ScheduleLine);
        std::string text = line.substr(0, ScreenColumns - 1);
        text.resize(ScreenColumns - 1, ' '); // blanks over a longer line drawn before
        platform::TermDraw(text);
    }
    platform::TermWindow(1, OutputTop, ScreenColumns, OutputBottom);
    platform::TermGotoXY(x, y);
}

} // namespace

std::string TraceEntry(int i) {
    return EntryOf(i, Machine.CurrentProcess);
}

void PollKeyboard() {
    platform::PollKeys();
}

void WaitForEnter() {
    while (ReadKeyNoEcho() != platform::KeyEnter) {
    }
}

int ReadKeyNoEcho() {
    return platform::ReadKey();
}

void SetUpTrace() {
    platform::TermOpen();
    // Clear what stands above the cursor, then the trace area and the
    // separator's line.
    const int y = platform::TermWhereY();
    if (y > 1) {
        platform::TermWindow(1, 1, ScreenColumns, y - 1);
        platform::TermClearWindow();
    }
    platform::TermWindow(1, 1, ScreenColumns, SeparatorLine);
    platform::TermClearWindow();
    platform::TermGotoXY(1, SeparatorLine);
    platform::TermHorizontalLine(SeparatorLength);
    platform::TermWindow(1, OutputTop, ScreenColumns, OutputBottom);
    platform::TermRefresh(true);
}

void ShowTraceWindow() {
    DrawTrace(Machine.CurrentProcess, ScheduleStatusLine());
    platform::TermRefresh(Options.SwapDelay > 0);
    SwapPause();
}

int AskForProcess(unsigned ready, const std::string &decision) {
    std::string digits;
    for (int k = 1; k <= ProcessMax; ++k)
        if (ready >> k & 1) digits.append(digits.empty() ? "" : " ").append(std::to_string(k));
    DrawTrace(-1, decision + ": which process runs? " + digits +
                      " (another key: the scheduler chooses)");
    platform::TermRefresh(true);
    const int key = ReadKeyNoEcho();
    const int k = key - '0';
    return k >= 1 && k <= ProcessMax && (ready >> k & 1) ? k : 0;
}

void ClearTrace() {
    platform::TermWindow(1, 1, ScreenColumns, TraceBottom);
    platform::TermClearWindow();
    platform::TermWindow(1, OutputTop, ScreenColumns, OutputBottom);
    platform::TermRefresh(false);
}

void ShowProcessGraphics() {
    for (int i = 0; i <= ProcessMax; ++i) {
        const Shown state = StateOf(i, Machine.CurrentProcess);
        if (state != Shown::None) SetProcessState(ProcessName(i), i, ColourOf(state));
    }
    DrawProcesses();
    platform::GraphicsPresent(Options.SwapDelay > 0);
    SwapPause();
}

namespace {

class TraceWindow final : public RunObserver {
  public:
    void Scheduled() override { ShowTraceWindow(); }
    int AskForProcess(unsigned ready, const std::string &decision) override {
        return ::AskForProcess(ready, decision);
    }
    void ProcessesEnded() override { ClearTrace(); }
};

// The semaphore display draws the processes' states at each decision and
// the semaphores each one holds; under G it also shows the console's strings.
class SemaphoreDisplay final : public RunObserver {
  public:
    void Scheduled() override { ShowProcessGraphics(); }
    void Waited(int process, int address) override { TakeSemaphore(process, address); }
    void Signalled(int process, int address, int released) override {
        ReleaseSemaphore(process, address);
        if (released >= 0) TakeSemaphore(released, address);
    }
    void WroteString(int process, std::string_view text) override {
        ShowProcessText(process, text);
    }
};

TraceWindow TheTraceWindow;
SemaphoreDisplay TheSemaphoreDisplay;

} // namespace

RunObserver *OpenDisplay() {
    if (Options.OptTrace) {
        SetUpTrace();
        return &TheTraceWindow;
    }
    if (Options.OptGraphics) {
        OpenSemaphoreDisplay();
        return &TheSemaphoreDisplay;
    }
    return nullptr;
}
