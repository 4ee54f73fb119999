// The trace screen of option T as a person sees it: the test runs itself as
// a child inside a detached tmux terminal of 80 by 25 (the child, a disabled
// test, compiles PROG.PAS in its folder and runs it with the options in the
// file "options", with a fixed seed), and compares the captured screen, also
// after resizing the terminal and, once the run has ended, the normal screen
// with the transcript of the run.
#include <gtest/gtest.h>

#include <algorithm>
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
    // The normal screen's scrollback and what it shows, as lines.
    std::vector<std::string> History() {
        return Lines(Run(Tmux_() + " capture-pane -p -S - -t t"));
    }
    void Keys(const std::string &keys) { Run(Tmux_() + " send-keys -t t " + keys); }
    // A pane variable such as pane_pid, without the line end.
    std::string Variable(const std::string &name) {
        std::string value = Run(Tmux_() + " display-message -p -t t '#{" + name + "}'");
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }
    // Resizes the pane and waits until its terminal has the new size: tmux
    // passes a resize on a little later, and from then on the program has
    // had its resize signal.
    bool Resize(int columns, int lines) {
        Run(Tmux_() + " resize-window -t t -x " + std::to_string(columns) + " -y " +
            std::to_string(lines));
        std::string tty = Run(Tmux_() + " display -p -t t '#{pane_tty}'");
        tty.erase(tty.find_last_not_of('\n') + 1);
        const std::string size = std::to_string(lines) + " " + std::to_string(columns) + "\n";
        for (int i = 0; i < 600; ++i) {
            if (Run("stty -F " + tty + " size 2>/dev/null") == size) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Waits up to a minute for the program in the pane to end.
    bool WaitForEnd() {
        for (int i = 0; i < 600; ++i) {
            if (Run(Tmux_() + " list-panes -t t -F '#{pane_dead}'") == "1\n") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Waits for the closing prompt at the start of line `line`; `screen` is
    // the screen then.
    bool WaitForPrompt(int line, std::vector<std::string> &screen) {
        const bool shown =
            WaitFor([line](const auto &s) { return s[line - 1].find("Press") == 0; });
        screen = Capture();
        return shown;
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

// How many line-drawing characters a captured line holds, in either form.
int SeparatorCells(const std::string &line) {
    if (line.find_first_not_of('q') == std::string::npos) return static_cast<int>(line.size());
    int n = 0;
    for (size_t at = 0; (at = line.find("\u2500", at)) != std::string::npos; at += 3)
        ++n;
    return n;
}

void ExpectScreen(const std::vector<std::string> &screen, const std::vector<std::string> &expected,
                  int from, int to) {
    for (int line = from; line <= to; ++line)
        EXPECT_EQ(screen[line - 1], expected[line - 1]) << "line " << line;
}

std::vector<std::string> Blank() {
    return std::vector<std::string>(25);
}

// After the run: the normal screen holds the banner and, after it, the
// transcript as one block of lines.
void ExpectTranscript(Tmux &tmux, const std::vector<std::string> &transcript) {
    ASSERT_TRUE(tmux.WaitForEnd()) << "the run did not end";
    const std::vector<std::string> history = tmux.History();
    size_t banner = 0;
    while (banner < history.size() && history[banner].find("Halvic - ") == history[banner].npos)
        ++banner;
    ASSERT_LT(banner, history.size()) << "no banner on the normal screen";
    std::string all;
    for (const std::string &line : history)
        all += line + "\n";
    bool found = false;
    for (size_t at = banner + 1; at + transcript.size() <= history.size() && !found; ++at)
        found = std::equal(transcript.begin(), transcript.end(), history.begin() + at);
    EXPECT_TRUE(found) << "the transcript is not on the normal screen:\n" << all;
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
    // overwrite lines 17 and 18, and the closing empty line clears line 19.
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitForPrompt(20, screen)) << "no closing prompt; line 20: " << screen[19];
    expected = Blank();
    expected[16] = "ALL DONE";
    expected[17] = "END";
    expected[19] = "Press <ENTER> To Return To The Main Menu";
    ExpectScreen(screen, expected, 1, 15);
    ExpectSeparator(tmux, screen);
    ExpectScreen(screen, expected, 17, 25);
    tmux.Keys("Enter");
    ExpectTranscript(tmux, {"START", "", "Q WOKE", "ALL DONE", "END", "",
                            "Press <ENTER> To Return To The Main Menu", ""});
}

// Output after COEND starts again at the top of the output area: each line
// it writes is cleared beyond its text, so no older text is left beside it;
// lines not yet reached keep what they hold.
TEST(TraceScreen, OutputAfterCoendLeavesNoOlderText) {
    const Case run("PROGRAM OVER(OUTPUT);\n"
                                     "VAR N : INTEGER;\n"
                                     "PROCEDURE P;\n"
                                     "BEGIN\n"
                                     "  WRITELN('P WROTE THIS');\n"
                                     "  WRITELN('AND THIS');\n"
                                     "  WRITELN('AND THIS TOO');\n"
                                     "  WRITELN('AND ITS LAST LINE')\n"
                                     "END;\n"
                                     "BEGIN\n"
                                     "  N := 12345;\n"
                                     "  WRITELN('N IS', N:6);\n"
                                     "  COBEGIN P COEND;\n"
                                     "  N := -6;\n"
                                     "  WRITELN('N IS', N:3);\n"
                                     "  WRITELN('END')\n"
                                     "END.\n",
                                     "-T");
    const std::string dir = run.folder.Path();
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(dir, ChildCommand()));
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux.WaitForPrompt(20, screen)) << "no closing prompt; line 20: " << screen[19];
    // Before COEND: line 17 "N IS 12345", P's four lines on 18 to 21. After
    // it: "N IS -6" and "END" on 17 and 18, the closing empty line on 19 and
    // the prompt on 20; line 21 still holds P's last line.
    std::vector<std::string> expected = Blank();
    expected[16] = "N IS -6";
    expected[17] = "END";
    expected[19] = "Press <ENTER> To Return To The Main Menu";
    expected[20] = "AND ITS LAST LINE";
    ExpectScreen(screen, expected, 1, 15);
    ExpectSeparator(tmux, screen);
    ExpectScreen(screen, expected, 17, 25);
    tmux.Keys("Enter");
    // Everything written, in the order written, with the echo of the last Enter.
    ExpectTranscript(tmux,
                     {"N IS 12345", "P WROTE THIS", "AND THIS", "AND THIS TOO", "AND ITS LAST LINE",
                      "N IS -6", "END", "", "Press <ENTER> To Return To The Main Menu", ""});
}

// Shrinking the terminal shows what fits; growing it again shows the whole
// screen as it was written, including output written beyond the shrunken
// terminal's bottom.
TEST(TraceScreen, ResizeRedrawsTheScreen) {
    const Case run("PROGRAM GROW(INPUT, OUTPUT);\n"
                                     "VAR I : INTEGER;\n"
                                     "PROCEDURE P;\n"
                                     "BEGIN\n"
                                     "  READLN;\n"
                                     "  FOR I := 1 TO 12 DO WRITELN('LINE ', I:1)\n"
                                     "END;\n"
                                     "BEGIN\n"
                                     "  COBEGIN P COEND\n"
                                     "END.\n",
                                     "-T");
    const std::string dir = run.folder.Path();
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(dir, ChildCommand()));
    // P waits in its READLN, the program's first instruction (code index 0).
    ASSERT_TRUE(tmux.WaitFor([](const auto &s) { return s[0].find("curr") != s[0].npos; }));
    const std::vector<std::string> before = tmux.Capture();
    ASSERT_EQ(before[0].substr(36), "    *P            curr             0");
    ASSERT_EQ(SeparatorCells(before[15]), 79);

    // 60 by 20: the first 60 columns of the first 20 lines.
    ASSERT_TRUE(tmux.Resize(60, 20));
    const bool narrow = tmux.WaitFor([](const auto &s) { return SeparatorCells(s[15]) == 60; });
    std::vector<std::string> screen = tmux.Capture();
    ASSERT_TRUE(narrow) << "line 16 after shrinking: " << screen[15];
    for (int line : {1, 17}) {
        std::string cut = before[line - 1].substr(0, 60);
        cut.erase(cut.find_last_not_of(' ') + 1);
        EXPECT_EQ(screen[line - 1], cut) << "line " << line;
    }
    for (int line = 21; line <= 25; ++line)
        EXPECT_EQ(screen[line - 1], "") << "line " << line;

    // Back to 80 by 25: the screen as before.
    ASSERT_TRUE(tmux.Resize(80, 25));
    const bool wide = tmux.WaitFor([](const auto &s) { return SeparatorCells(s[15]) == 79; });
    screen = tmux.Capture();
    ASSERT_TRUE(wide) << "line 16 after growing: " << screen[15];
    ExpectScreen(screen, before, 1, 15);
    ExpectSeparator(tmux, screen);
    ExpectScreen(screen, before, 17, 25);

    // 80 by 20, then Enter: the echo leaves line 17 empty, LINE 1 to 8 fill
    // lines 18 to 25 and the four more scroll the area by five lines (the
    // last line end too): LINE 5 to 12 on 17 to 24. P ends, the trace is
    // cleared and the cursor goes to line 17: the closing empty line clears
    // line 17, the prompt overwrites line 18.
    ASSERT_TRUE(tmux.Resize(80, 20));
    tmux.Keys("Enter");
    std::vector<std::string> expected = Blank();
    expected[17] = "Press <ENTER> To Return To The Main Menu";
    for (int k = 7; k <= 12; ++k)
        expected[18 + k - 7] = "LINE " + std::to_string(k);
    const bool prompt =
        tmux.WaitFor([](const auto &s) { return s[17].find("Press") == 0 && s[19] == "LINE 8"; });
    screen = tmux.Capture();
    ASSERT_TRUE(prompt) << "no closing prompt; line 18: " << screen[17];
    ExpectScreen(screen, expected, 17, 20);
    ASSERT_TRUE(tmux.Resize(80, 25));
    const bool all = tmux.WaitFor([](const auto &s) { return s[23] == "LINE 12"; });
    screen = tmux.Capture();
    ASSERT_TRUE(all) << "line 24 after growing: " << screen[23];
    ExpectScreen(screen, expected, 1, 15);
    ExpectSeparator(tmux, screen);
    ExpectScreen(screen, expected, 17, 25);

    tmux.Keys("Enter");
    std::vector<std::string> transcript = {""};
    for (int k = 1; k <= 12; ++k)
        transcript.push_back("LINE " + std::to_string(k));
    for (const char *line : {"", "Press <ENTER> To Return To The Main Menu", ""})
        transcript.push_back(line);
    ExpectTranscript(tmux, transcript);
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
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux.WaitForPrompt(24, screen)) << "no closing prompt; line 24: " << screen[23];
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
