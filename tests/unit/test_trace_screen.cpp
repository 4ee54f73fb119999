// The trace screen of option T as a person sees it: the test runs itself as
// a child inside a detached tmux terminal of 80 by 25 (the child, a disabled
// test, compiles PROG.PAS in its folder and runs it with the options in the
// file "options", with a fixed seed), and compares the captured screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "driver/halvic.h"
#include "interp/machine.h"
#include "platform/console.h"
#include "platform/process.h"
#include "tests/unit/temp_folder.h"

namespace {

std::string Run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    pclose(p);
    return out;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A tmux server of our own (its own socket) with one 80 by 25 pane.
class Tmux {
  public:
    Tmux() {
        static int count = 0;
        socket_ = "halvic-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    }
    ~Tmux() { Run(Tmux_() + " kill-server 2>/dev/null"); }

    bool Start(const std::string &dir, const std::string &command) {
        const std::string cmd = Tmux_() + " -f /dev/null new-session -d -x 80 -y 25 -s t 'cd " +
                                dir + " && exec " + command + "' \\; set -g status off \\; " +
                                "set -g remain-on-exit on 2>&1";
        return Run(cmd).empty();
    }
    // The pane's 25 lines, trailing blanks removed; with escapes, the
    // character-set switches and attributes too.
    std::vector<std::string> Capture(bool escapes = false) {
        std::vector<std::string> lines =
            Lines(Run(Tmux_() + " capture-pane -p " + (escapes ? "-e " : "") + "-t t"));
        lines.resize(25);
        return lines;
    }
    void Keys(const std::string &keys) { Run(Tmux_() + " send-keys -t t " + keys); }
    // A pane variable such as pane_pid, without the line end.
    std::string Variable(const std::string &name) {
        std::string value = Run(Tmux_() + " display-message -p -t t '#{" + name + "}'");
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }
    // Waits up to a minute for the screen to satisfy `ready`.
    bool WaitFor(const std::function<bool(const std::vector<std::string> &)> &ready) {
        for (int i = 0; i < 600; ++i) {
            if (ready(Capture())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

  private:
    std::string Tmux_() const { return "tmux -L " + socket_; }
    std::string socket_;
};

std::string SelfPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// A fresh folder with PROG.PAS and the options of the run, removed when the
// test ends.
struct Case {
    Case(const std::string &program, const std::string &options) {
        std::ofstream(folder.Path() + "/PROG.PAS") << program;
        std::ofstream(folder.Path() + "/options") << options;
    }
    TempFolder folder;
};

std::string ChildCommand() {
    return SelfPath() + " --gtest_also_run_disabled_tests --gtest_filter=TraceScreenChild.*";
}

// The child under a shell that writes its exit code into the file "status"
// (tmux does not always learn the exit code of a pane's process).
std::string ChildCommandKeepingStatus() {
    return "sh -c \"" + ChildCommand() + "; echo \\$? >status\"";
}

std::string FileText(const std::string &path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// Line 16 is the separator: 79 line-drawing characters. tmux shows the
// terminal's line-drawing set either as its own characters ("q" switched to
// the drawing set) or as U+2500.
void ExpectSeparator(Tmux &tmux, const std::vector<std::string> &screen) {
    const std::string plainLine(79, 'q');
    std::string boxLine;
    for (int i = 0; i < 79; ++i)
        boxLine += "\u2500";
    if (screen[15] == boxLine) return;
    ASSERT_EQ(screen[15], plainLine);
    const std::string escaped = tmux.Capture(true)[15];
    EXPECT_TRUE(escaped.find("\x0e") != std::string::npos ||
                escaped.find("\x1b(0") != std::string::npos)
        << "the separator is not drawn in the line-drawing set: " << escaped;
}

void ExpectScreen(const std::vector<std::string> &screen, const std::vector<std::string> &expected,
                  int from, int to) {
    for (int line = from; line <= to; ++line)
        EXPECT_EQ(screen[line - 1], expected[line - 1]) << "line " << line;
}

std::vector<std::string> Blank() {
    return std::vector<std::string>(25);
}

// Two processes: P waits for Enter at READLN, then signals S; Q waits on S
// (0 at the start) and writes; the main program writes before and after.
const char *const TwoProcesses = "PROGRAM TWO(INPUT, OUTPUT);\n"
                                 "VAR S : INTEGER;\n"
                                 "PROCEDURE P;\n"
                                 "BEGIN\n"
                                 "  READLN;\n"
                                 "  SIGNAL(S)\n"
                                 "END;\n"
                                 "PROCEDURE Q;\n"
                                 "BEGIN\n"
                                 "  WAIT(S);\n"
                                 "  WRITELN('Q WOKE')\n"
                                 "END;\n"
                                 "BEGIN\n"
                                 "  S := 0;\n"
                                 "  WRITELN('START');\n"
                                 "  COBEGIN\n"
                                 "    P; Q\n"
                                 "  COEND;\n"
                                 "  WRITELN('ALL DONE');\n"
                                 "  WRITELN('END')\n"
                                 "END.\n";

TEST(TraceScreen, ConcurrentProgram) {
    const Case run(TwoProcesses, "-T");
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(run.folder.Path(), ChildCommand()));

    // P is the only process that can reach its READLN and it does so at its
    // first instruction, so while it waits there the trace shows the
    // scheduling decision that chose P, with P's pc at its first instruction.
    // Code indices: P's body is the first code (0: ReadLine, 1-2: SIGNAL,
    // 3: exit), Q's follows at 4 (4-5: WAIT, 6-9: WRITELN, 10: exit), the
    // main program's at 11 (11-13: S := 0, 14-17: WRITELN, 18: COBEGIN,
    // 19-22: the two calls, 23: COEND), so after COEND its pc is 24. S is the
    // first variable of the main frame: address 5. Q either has not run yet
    // (ready at 4) or was chosen first and blocked in WAIT (suspend 5, pc 6).
    const bool ready = tmux.WaitFor([](const auto &s) { return s[0].find("curr") != s[0].npos; });
    std::vector<std::string> screen = tmux.Capture();
    ASSERT_TRUE(ready) << "no trace appeared; screen:\n" << screen[0];
    std::vector<std::string> expected = Blank();
    expected[0] = "     main         inactive        24    *P            curr             0";
    expected[1] = screen[1] == "     Q            ready            4"
                      ? "     Q            ready            4"
                      : "     Q            wait       5     6";
    expected[16] = "START";
    ExpectScreen(screen, expected, 1, 15);
    ExpectSeparator(tmux, screen);
    ExpectScreen(screen, expected, 17, 25);
    EXPECT_EQ(screen[0][36 + 4], '*'); // the second entry's fifth column: line column 41

    // Enter ends P's READLN (its echo moves the cursor to line 19); Q writes
    // there. When the last process ends the trace is cleared and the cursor
    // goes to the top of the output area, so the main program's two lines
    // overwrite lines 17 and 18; the closing empty line moves on to 20.
    tmux.Keys("Enter");
    const bool done = tmux.WaitFor([](const auto &s) { return s[19].find("Press") == 0; });
    screen = tmux.Capture();
    ASSERT_TRUE(done) << "no closing prompt; line 20: " << screen[19];
    expected = Blank();
    expected[16] = "ALL DONE";
    expected[17] = "END";
    expected[18] = "Q WOKE";
    expected[19] = "Press <ENTER> To Return To The Main Menu";
    ExpectScreen(screen, expected, 1, 15);
    ExpectSeparator(tmux, screen);
    ExpectScreen(screen, expected, 17, 25);
    tmux.Keys("Enter");
}

TEST(TraceScreen, ProgramWithoutProcessesScrollsItsOutput) {
    const Case run("PROGRAM LINES(OUTPUT);\n"
                   "VAR I : INTEGER;\n"
                   "BEGIN\n"
                   "  FOR I := 1 TO 12 DO WRITELN('LINE ', I:1)\n"
                   "END.\n",
                   "-T");
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(run.folder.Path(), ChildCommand()));
    const bool done = tmux.WaitFor([](const auto &s) { return s[23].find("Press") == 0; });
    const std::vector<std::string> screen = tmux.Capture();
    ASSERT_TRUE(done) << "no closing prompt; line 24: " << screen[23];
    // Fourteen lines (twelve, the empty one and the prompt) each ended, in a
    // window of nine: the last eight stand above the cursor's empty line.
    std::vector<std::string> expected = Blank();
    for (int k = 7; k <= 12; ++k)
        expected[16 + k - 7] = "LINE " + std::to_string(k);
    expected[23] = "Press <ENTER> To Return To The Main Menu";
    ExpectScreen(screen, expected, 1, 15); // no COBEGIN: the trace area stays empty
    ExpectSeparator(tmux, screen);
    ExpectScreen(screen, expected, 17, 25);
    tmux.Keys("Enter");
}

// A break while processes run under T ends the run at once, without the
// closing prompt, and gives the terminal back: the trace screen is gone and
// the screen shows again what stood there before the run (the banner), and
// the exit code is 0. The break is Ctrl-C typed at the terminal (a key, since
// the terminal reads keys raw) or a stop signal.
TEST(TraceScreen, BreakRestoresTheTerminal) {
    const char *const spin = "PROGRAM SPIN(OUTPUT);\n"
                             "PROCEDURE P;\n"
                             "VAR I : INTEGER;\n"
                             "BEGIN\n"
                             "  I := 0;\n"
                             "  REPEAT I := I + 1; IF I > 30000 THEN I := 0 UNTIL FALSE\n"
                             "END;\n"
                             "BEGIN\n"
                             "  WRITELN('START');\n"
                             "  COBEGIN P COEND\n"
                             "END.\n";
    for (const char *stop : {"Ctrl-C", "SIGTERM", "SIGHUP"}) {
        const Case run(spin, "-T");
        const std::string dir = run.folder.Path();
        Tmux tmux;
        ASSERT_TRUE(tmux.Start(dir, ChildCommandKeepingStatus()));
        const bool tracing =
            tmux.WaitFor([](const auto &s) { return s[0].find("curr") != s[0].npos; });
        ASSERT_TRUE(tracing) << stop << ": no trace appeared; screen:\n" << tmux.Capture()[0];
        if (std::string(stop) == "Ctrl-C")
            tmux.Keys("C-c");
        else
            ::Run("kill -" + std::string(stop + 3) + " " + FileText(dir + "/pid"));
        bool ended = false;
        for (int i = 0; i < 300 && !ended; ++i) {
            ended = tmux.Variable("pane_dead") == "1";
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(ended) << stop << ": the run did not end";
        EXPECT_EQ(FileText(dir + "/status"), "0") << stop;
        const std::vector<std::string> screen = tmux.Capture();
        bool banner = false;
        for (const std::string &line : screen) {
            EXPECT_EQ(line.find("*P"), line.npos) << stop << ": the trace screen stayed";
            EXPECT_EQ(line.find("Press <ENTER>"), line.npos) << stop << ": a closing prompt";
            banner = banner || line.find("Halvic - concurrent Pascal") != line.npos;
        }
        EXPECT_TRUE(banner) << stop << ": the screen before the run did not come back";
    }
}

// The child, run by the tests above inside tmux; it prepares the process as
// the system's entry point does, so that stop signals are caught.
TEST(TraceScreenChild, DISABLED_RunInTerminal) {
    platform::StartProcess();
    std::ofstream("pid") << getpid() << "\n";
    std::string options;
    std::ifstream("options") >> options;
    std::string listing;
    platform::ConUseStrings("\n", &listing);
    const char *compile[] = {"halvic", "PROG.PAS", "-C"};
    EXPECT_THROW(RunHalvic(3, compile), platform::ProcessEnd);
    platform::ConUseStandardStreams();
    FixRandomSeed(20);
    const char *run[] = {"halvic", "PROG", options.c_str()};
    EXPECT_THROW(RunHalvic(3, run), platform::ProcessEnd);
}

} // namespace
