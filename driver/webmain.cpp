// The entry points of the web build: the page starts a run with a command
// line and then resumes it, one slice at a time, until it ends. Each call
// returns what the run waits for, so that the page stays responsive while it
// runs, waits for input or waits out a delay. The run goes through the same
// parts as RunHalvic, in the same order. The schedule search is one call
// that holds the thread to its end: the page runs it in a worker of its own.
#include <emscripten.h>

#include <string>
#include <vector>

#include "driver/halvic.h"
#include "explore/explore.h"
#include "interp/interpret.h"
#include "platform/console.h"
#include "platform/delay.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/web/page.h"
#include "platform/web/slice.h"

namespace {

// Where the run is: each phase is one part of RunHalvic; a part that has to
// wait is taken again when the page resumes.
enum class Phase {
    Idle,
    Prepare,
    Run,
    Explore,
    Halted,
    Report,
    Repeat,
    Closing,
    Prompt,
    LastPrompt
};

// What a call tells the page.
enum State : int { Ended = 0, Running = 1, AwaitingLine = 2, AwaitingKey = 3, Delaying = 4 };

struct WebRun {
    Phase phase = Phase::Idle;
    std::vector<std::string> words; // the command line, argv[0] first
    std::vector<const char *> argv;
    bool halted = false;
    int exitCode = 0;
};

WebRun run;

// Holds the slices for as long as it lives.
struct SlicesHeld {
    SlicesHeld() { platform::web::HoldSlices(true); }
    ~SlicesHeld() { platform::web::HoldSlices(false); }
    SlicesHeld(const SlicesHeld &) = delete;
    SlicesHeld &operator=(const SlicesHeld &) = delete;
};

// Runs the phases from the current one until the run ends or has to wait.
State Advance() {
    platform::web::PageInput &in = platform::web::Page();
    in.awaiting = platform::web::Awaiting::Nothing;
    try {
        platform::EndIfStopRequested();
        for (;;) {
            switch (run.phase) {
                case Phase::Idle: return Ended;
                case Phase::Prepare:
                    // A compilation with errors waits for Enter in its closing
                    // prompt and then ends the process.
                    run.phase = Phase::LastPrompt;
                    if (PrepareRun()) {
                        StartInterpret();
                        run.phase = Phase::Run;
                    } else {
                        run.phase = ExploreSettings.Explore ? Phase::Explore : Phase::Closing;
                    }
                    break;
                case Phase::Explore: {
                    // The search first reads the whole console input; while
                    // it waits for more, it starts again on resume with all
                    // that was typed.
                    const std::string unread = in.typed.substr(in.pos);
                    const SlicesHeld held;
                    try {
                        ExploreRun(static_cast<int>(run.words.size()), run.argv.data());
                    } catch (const platform::InputPending &) {
                        in.typed = unread;
                        in.pos = 0;
                        throw;
                    }
                    run.phase = Phase::Closing;
                    break;
                }
                case Phase::Run:
                    platform::web::StartSlice();
                    if (ContinueInterpret()) {
                        if (in.awaiting == platform::web::Awaiting::Line) return AwaitingLine;
                        if (in.awaiting == platform::web::Awaiting::Key) return AwaitingKey;
                        if (in.wakeAt > platform::MonotonicMs()) return Delaying;
                        return Running;
                    }
                    run.halted = EndInterpret();
                    run.phase = run.halted ? Phase::Halted : Phase::Report;
                    break;
                case Phase::Halted:
                    platform::ConReadLine(); // Enter after the HALT line
                    run.phase = Phase::Report;
                    break;
                case Phase::Report:
                    FinishInterpret(run.halted);
                    run.phase = Phase::Repeat;
                    break;
                case Phase::Repeat:
                    ReportRepeat(static_cast<int>(run.words.size()), run.argv.data());
                    run.phase = Phase::Closing;
                    break;
                case Phase::Closing:
                    WriteClosingPrompt();
                    run.phase = Phase::Prompt;
                    break;
                case Phase::Prompt:
                case Phase::LastPrompt: AnswerClosingPrompt();
            }
        }
    } catch (const platform::InputPending &) {
        return in.awaiting == platform::web::Awaiting::Key ? AwaitingKey : AwaitingLine;
    } catch (const platform::ProcessEnd &end) {
        run.exitCode = end.code;
    }
    run.phase = Phase::Idle;
    return Ended;
}

} // namespace

extern "C" {

// Starts a run with the command line's arguments after the program's name,
// separated by blanks ("PRIMES -R").
EMSCRIPTEN_KEEPALIVE int halvic_start(const char *arguments) {
    platform::web::PageInput &in = platform::web::Page();
    in.typed.clear();
    in.pos = 0;
    in.ended = false;
    in.keys.clear();
    in.wakeAt = 0;
    platform::RunPause = false;

    run = WebRun{};
    std::vector<std::string> &words = run.words;
    words.assign(1, "halvic");
    std::string text = arguments;
    for (size_t i = 0; i < text.size();) {
        size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        if (j > i) words.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    std::vector<const char *> &argv = run.argv;
    for (const std::string &w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);

    try {
        StartHalvic(static_cast<int>(words.size()), argv.data());
    } catch (const platform::ProcessEnd &end) {
        run.exitCode = end.code;
        return Ended;
    }
    run.phase = Phase::Prepare;
    return Advance();
}

// Goes on with the run after a slice, a delay or new input.
EMSCRIPTEN_KEEPALIVE int halvic_resume() {
    return Advance();
}

// The milliseconds left of the current delay.
EMSCRIPTEN_KEEPALIVE int halvic_delay_left() {
    long long left = platform::web::Page().wakeAt - platform::MonotonicMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A line typed in the console, without its line end. While the trace screen
// is open it shows there as typed.
EMSCRIPTEN_KEEPALIVE void halvic_type_line(const char *line) {
    platform::web::PageInput &in = platform::web::Page();
    in.typed += line;
    in.typed.push_back('\n');
    if (platform::TermActive()) {
        platform::TermWrite(line);
        platform::TermWrite("\n");
        platform::TermRefresh(true);
    }
}

// The end of the console input (Ctrl-Z or Ctrl-D).
EMSCRIPTEN_KEEPALIVE void halvic_end_input() {
    platform::web::Page().ended = true;
}

// A key for the trace screen or the graphics screen (Enter 13, Ctrl+letter 1..26).
EMSCRIPTEN_KEEPALIVE void halvic_key(int key) {
    platform::web::Page().keys.push_back(key);
}

// Stop or Ctrl-C: a user break, acted on at the run's next keyboard poll or
// at once when the run waits.
EMSCRIPTEN_KEEPALIVE void halvic_break() {
    platform::RequestStop();
}

EMSCRIPTEN_KEEPALIVE int halvic_running() {
    return run.phase != Phase::Idle;
}

} // extern "C"
