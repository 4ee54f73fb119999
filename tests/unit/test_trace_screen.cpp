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

// A fresh folder with PROG.PAS and the options of the run.
std::string MakeCase(const std::string &program, const std::string &options) {
    char dir[] = "/tmp/halvic-screen-XXXXXX";
    if (!mkdtemp(dir)) return "";
    std::ofstream(std::string(dir) + "/PROG.PAS") << program;
    std::ofstream(std::string(dir) + "/options") << options;
    return dir;
}

void RemoveCase(const std::string &dir) {
    for (const char *f : {"PROG.PAS", "PROG.OBJ", "options", "error.dba"})
        unlink((dir + "/" + f).c_str());
    rmdir(dir.c_str());
}

std::string ChildCommand() {
    return SelfPath() + " --gtest_also_run_disabled_tests --gtest_filter=TraceScreenChild.*";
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
    const std::string dir = MakeCase(TwoProcesses, "-T");
    ASSERT_FALSE(dir.empty());
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(dir, ChildCommand()));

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
    RemoveCase(dir);
}

TEST(TraceScreen, ProgramWithoutProcessesScrollsItsOutput) {
    const std::string dir = MakeCase("PROGRAM LINES(OUTPUT);\n"
                                     "VAR I : INTEGER;\n"
                                     "BEGIN\n"
                                     "  FOR I := 1 TO 12 DO WRITELN('LINE ', I:1)\n"
                                     "END.\n",
                                     "-T");
    ASSERT_FALSE(dir.empty());
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(dir, ChildCommand()));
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
    RemoveCase(dir);
}

// The child, run by the tests above inside tmux.
TEST(TraceScreenChild, DISABLED_RunInTerminal) {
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

// ---- Schedules in the trace window ------------------------------------------

namespace {

// The child of the tests below: compiles PROG.PAS and runs the arguments in
// the file "args" (one a line).
std::string ScheduleChildCommand() {
    return SelfPath() + " --gtest_also_run_disabled_tests --gtest_filter=ScheduleScreenChild.*";
}

std::string ReadText(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs the system in-process in folder dir; its standard output.
std::string RunIn(const std::string &dir, std::vector<const char *> args) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(dir.c_str()) != 0) return "";
    args.insert(args.begin(), "halvic");
    std::string out, screen;
    platform::ConUseStrings("\n", &out, &screen);
    try {
        RunHalvic(static_cast<int>(args.size()), args.data());
    } catch (const platform::ProcessEnd &) {
    }
    platform::ConUseStandardStreams();
    if (chdir(cwd) != 0) return "";
    return out;
}

void RemoveFiles(const std::string &dir, std::initializer_list<const char *> names) {
    for (const char *f : names)
        unlink((dir + "/" + f).c_str());
    RemoveCase(dir);
}

} // namespace

// A deadlock recorded in mode R, replayed with T: the trace window shows the
// replay decision by decision, ending at the schedule's last decision, and the
// replay's own record is the same schedule.
TEST(ScheduleScreen, ReplayShowsTheRecordedDecisions) {
    const std::string dir = MakeCase("PROGRAM CROSS(OUTPUT);\n"
                                     "VAR A, B : INTEGER;\n"
                                     "PROCEDURE P;\n"
                                     "BEGIN WAIT(A); WAIT(B); SIGNAL(B); SIGNAL(A) END;\n"
                                     "PROCEDURE Q;\n"
                                     "BEGIN WAIT(B); WAIT(A); SIGNAL(A); SIGNAL(B) END;\n"
                                     "BEGIN\n"
                                     "  A := 1; B := 1;\n"
                                     "  COBEGIN P; Q COEND\n"
                                     "END.\n",
                                     "");
    ASSERT_FALSE(dir.empty());
    bool deadlock = false;
    for (int seed = 1; seed <= 200 && !deadlock; ++seed) {
        const std::string arg = "--seed=" + std::to_string(seed);
        deadlock = RunIn(dir, {"PROG", "-R", arg.c_str(), "--record=run.sch"}).find(" DEADLOCK") !=
                   std::string::npos;
    }
    ASSERT_TRUE(deadlock);
    const std::string schedule = ReadText(dir + "/run.sch");
    // The deadlock takes no SIGNAL: every event is a scheduling decision.
    std::vector<std::string> runs;
    for (const std::string &line : Lines(schedule))
        if (line.rfind("run ", 0) == 0) runs.push_back(line);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(schedule.find("signal"), std::string::npos);
    const std::string last = runs.back(); // "run P S"

    std::ofstream(dir + "/args") << "PROG\n-T\n--replay=run.sch\n--record=again.sch\n";
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(dir, ScheduleChildCommand()));
    // The post-mortem's first line; the record is closed before it.
    const bool done = tmux.WaitFor([](const auto &s) {
        for (const std::string &line : s)
            if (line.find("because of DEADLOCK") != std::string::npos) return true;
        return false;
    });
    const std::vector<std::string> screen = tmux.Capture();
    ASSERT_TRUE(done) << "no deadlock report; line 17: " << screen[16];
    const std::string n = std::to_string(runs.size());
    EXPECT_EQ(screen[6], "replay of run.sch, decision " + n + " of " + n + ": process " +
                             last.substr(4, 1) + " runs, time slice " + last.substr(6));
    std::string expected = schedule;
    const size_t seedLine = expected.find("# seed ");
    ASSERT_NE(seedLine, std::string::npos);
    expected.erase(seedLine, expected.find('\n', seedLine) - seedLine + 1);
    EXPECT_EQ(ReadText(dir + "/again.sch"), expected);
    tmux.Keys("Enter");

    // The recorded run's seed makes the same decisions under T.
    const size_t seedEnd = schedule.find('\n', seedLine);
    const std::string seed = schedule.substr(seedLine + 7, seedEnd - seedLine - 7);
    std::ofstream(dir + "/args") << "PROG\n-T\n--seed=" << seed << "\n--record=seeded.sch\n";
    Tmux seeded;
    ASSERT_TRUE(seeded.Start(dir, ScheduleChildCommand()));
    seeded.WaitFor([&](const auto &) {
        return ReadText(dir + "/seeded.sch").find("\nend ") != std::string::npos;
    });
    EXPECT_EQ(ReadText(dir + "/seeded.sch"), schedule);
    seeded.Keys("Enter");
    RemoveFiles(dir, {"run.sch", "again.sch", "seeded.sch", "args"});
}

// --choose: the user types the process at each decision with two ready. Always
// choosing process 2 runs B to its end before A runs at all, and the record
// keeps the choices.
TEST(ScheduleScreen, ChooseAtTheKeyboard) {
    const std::string dir = MakeCase("PROGRAM TWO(OUTPUT);\n"
                                     "PROCEDURE A; VAR I : INTEGER;\n"
                                     "BEGIN FOR I := 1 TO 5 DO WRITE('A') END;\n"
                                     "PROCEDURE B; VAR I : INTEGER;\n"
                                     "BEGIN FOR I := 1 TO 5 DO WRITE('B') END;\n"
                                     "BEGIN COBEGIN A; B COEND; WRITELN; WRITELN('END') END.\n",
                                     "");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/args") << "PROG\n-T\n--choose\n--record=chosen.sch\n";
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(dir, ScheduleChildCommand()));
    // Answers each prompt once, by its decision number, until the end.
    int answered = 0, asked = 0;
    const bool done = tmux.WaitFor([&](const auto &s) {
        for (const std::string &line : s)
            if (line.find("Press") == 0) return true;
        const std::string prompt = ": which process runs? 1 2 (another key: the scheduler chooses)";
        if (s[6].rfind("decision ", 0) == 0 && s[6].find(prompt) != std::string::npos) {
            const int k = std::atoi(s[6].c_str() + 9);
            if (k > answered) {
                answered = k;
                ++asked;
                tmux.Keys("2");
            }
        }
        return false;
    });
    const std::vector<std::string> screen = tmux.Capture();
    ASSERT_TRUE(done) << "no closing prompt; line 7: " << screen[6];
    EXPECT_GE(asked, 1);
    EXPECT_EQ(screen[16], "BBBBBAAAAA");
    EXPECT_EQ(screen[17], "END");
    tmux.Keys("Enter");
    tmux.WaitFor([&](const auto &) {
        return ReadText(dir + "/chosen.sch").find("end ") != std::string::npos;
    });
    // Process 2 in every decision until B ended, then process 1 alone.
    bool sawOne = false;
    int decisions = 0;
    for (const std::string &line : Lines(ReadText(dir + "/chosen.sch"))) {
        if (line.rfind("run ", 0) != 0) continue;
        ++decisions;
        if (line[4] == '1') sawOne = true;
        EXPECT_EQ(line[4], sawOne ? '1' : '2') << line;
    }
    EXPECT_TRUE(sawOne);
    EXPECT_GE(decisions, asked + 1);
    RemoveFiles(dir, {"chosen.sch", "args"});
}

// The child, run by the schedule tests above inside tmux.
TEST(ScheduleScreenChild, DISABLED_RunWithArguments) {
    std::vector<std::string> words;
    std::ifstream in("args");
    for (std::string word; std::getline(in, word);)
        words.push_back(word);
    std::string listing;
    platform::ConUseStrings("\n", &listing);
    const char *compile[] = {"halvic", "PROG.PAS", "-C"};
    EXPECT_THROW(RunHalvic(3, compile), platform::ProcessEnd);
    platform::ConUseStandardStreams();
    std::vector<const char *> args{"halvic"};
    for (const std::string &w : words)
        args.push_back(w.c_str());
    EXPECT_THROW(RunHalvic(static_cast<int>(args.size()), args.data()), platform::ProcessEnd);
}
