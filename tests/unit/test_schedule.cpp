// Seeds, recorded schedules and their replay through the whole system: the
// same seed gives the same run in every mode, a record replays to the same
// output, and schedules that do not fit or are damaged stop with a message.
#include <gtest/gtest.h>

#include <SDL.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "driver/halvic.h"
#include "driver/objfile.h"
#include "interp/interpret.h"
#include "interp/machine.h"
#include "interp/schedule.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/process.h"
#include "program/tables.h"

namespace {

// Lost updates, SIGNALs with several waiters and RANDOM: every kind of
// choice, and an output that depends on them.
const char *const Mixed = R"(PROGRAM MIX(OUTPUT);
VAR TOTAL, S, R : INTEGER;
PROCEDURE ADDER;
VAR I, COPY : INTEGER;
BEGIN
  WAIT(S);
  FOR I := 1 TO 20 DO BEGIN COPY := TOTAL; TOTAL := COPY + 1 END;
  R := R + RANDOM(1000)
END;
PROCEDURE RELEASER;
VAR I, J : INTEGER;
BEGIN
  FOR I := 1 TO 30 DO J := I;
  SIGNAL(S); SIGNAL(S); SIGNAL(S)
END;
BEGIN
  TOTAL := 0; S := 0; R := 0;
  COBEGIN ADDER; ADDER; ADDER; RELEASER COEND;
  WRITELN(TOTAL:1, ' ', R:1)
END.
)";

// Two processes that take two semaphores in opposite orders: some schedules
// deadlock, others finish.
const char *const Crossed = R"(PROGRAM CROSS(OUTPUT);
VAR A, B : INTEGER;
PROCEDURE P;
BEGIN WAIT(A); WAIT(B); SIGNAL(B); SIGNAL(A) END;
PROCEDURE Q;
BEGIN WAIT(B); WAIT(A); SIGNAL(A); SIGNAL(B) END;
BEGIN
  A := 1; B := 1;
  COBEGIN P; Q COEND;
  WRITELN('DONE')
END.
)";

struct Result {
    std::string out;    // standard output
    std::string screen; // the screen (standard error)
};

class Schedules : public ::testing::Test {
  protected:
    void SetUp() override {
        oldDir_ = std::filesystem::current_path();
        char pattern[] = "/tmp/halvic-sched-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        platform::ConUseStandardStreams();
        ClockRandomSeed();
        std::filesystem::current_path(oldDir_);
        std::filesystem::remove_all(dir_);
    }

    static void WriteFile(const std::string &name, const std::string &text) {
        std::ofstream(name, std::ios::binary) << text;
    }
    static std::string ReadFile(const std::string &name) {
        std::ifstream f(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    static Result Run(std::vector<const char *> args, const std::string &input = "\n") {
        args.insert(args.begin(), "halvic");
        Result r;
        platform::ConUseStrings(input, &r.out, &r.screen);
        try {
            RunHalvic(static_cast<int>(args.size()), args.data());
        } catch (const platform::ProcessEnd &e) {
            EXPECT_EQ(e.code, 0);
        }
        platform::ConUseStandardStreams();
        return r;
    }

    // What the program printed: in mode R the output after the execution
    // heading, in mode E all of it.
    static std::string ProgramOutput(const std::string &out) {
        const size_t start = out.find(" begin execution for : ");
        if (start == std::string::npos) return out;
        const size_t body = out.find("\n\n", start);
        return body == std::string::npos ? "" : out.substr(body + 2);
    }

  private:
    std::filesystem::path oldDir_;
    std::filesystem::path dir_;
};

// The seed alone decides the schedule: modes R, E and G (offscreen) with one
// seed make the same decisions, SIGNAL choices and RANDOM values, and print
// the same output; other seeds make other runs.
TEST_F(Schedules, SeedRepeatsTheRunInEveryMode) {
    WriteFile("MIX.PAS", Mixed);
    Run({"MIX", "-C"});
    std::set<std::string> records;
    for (const char *seed : {"--seed=1", "--seed=2", "--seed=3"}) {
        const Result r1 = Run({"MIX", "-R", seed, "--record=r.sch"});
        const std::string fromR = ReadFile("r.sch");
        const Result r2 = Run({"MIX", "--record=e.sch", "-E", seed});
        EXPECT_EQ(ProgramOutput(r1.out), ProgramOutput(r2.out)) << seed;
        EXPECT_EQ(fromR, ReadFile("e.sch")) << seed;
        EXPECT_NE(fromR.find("\nsignal "), std::string::npos) << fromR;
        EXPECT_NE(fromR.find("\nrandom 1000 "), std::string::npos) << fromR;
        records.insert(fromR);

        // Option G, in SDL's offscreen window (its closing prompt would wait
        // for a key in the window, so the interpreter runs alone).
        std::string out;
        platform::ConUseStrings("", &out);
        ResetTables();
        ResetOptions();
        ResetScheduleSettings();
        Options.OptGraphics = true;
        Options.SourceName = "MIX.PAS";
        ScheduleSettings.Seed = std::stoull(std::string(seed).substr(7));
        ScheduleSettings.Record = "g.sch";
        ReadObjectFile(Options.SourceName);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        Interpret();
        platform::CloseGraphics();
        platform::ConUseStandardStreams();
        ResetScheduleSettings();
        EXPECT_EQ(fromR, ReadFile("g.sch")) << seed;
    }
    EXPECT_GT(records.size(), 1u);
}

// A recorded run replays to the same output in either mode, and the replay's
// own record is the schedule it followed.
TEST_F(Schedules, RecordThenReplay) {
    WriteFile("MIX.PAS", Mixed);
    const Result recorded = Run({"MIX", "-R", "--record=run.sch"});
    const std::string schedule = ReadFile("run.sch");
    ASSERT_EQ(schedule.rfind("halvic schedule 1 program ", 0), 0u) << schedule;
    EXPECT_NE(schedule.find("\nend finished\n"), std::string::npos) << schedule;

    const Result replayR = Run({"MIX", "-R", "--replay=run.sch", "--record=again.sch"});
    EXPECT_EQ(ProgramOutput(replayR.out), ProgramOutput(recorded.out));
    Run({"MIX", "-C"});
    const Result replayE = Run({"MIX", "-E", "--replay=run.sch"});
    EXPECT_EQ(ProgramOutput(replayE.out), ProgramOutput(recorded.out));
    EXPECT_EQ(replayE.screen.find("does not fit"), std::string::npos) << replayE.screen;

    // The replay's record has no seed line (no seed decided anything).
    std::string withoutSeed = schedule;
    const size_t seedLine = withoutSeed.find("# seed ");
    ASSERT_NE(seedLine, std::string::npos);
    withoutSeed.erase(seedLine, withoutSeed.find('\n', seedLine) - seedLine + 1);
    EXPECT_EQ(ReadFile("again.sch"), withoutSeed);
}

// After an abnormal end the screen names the seed and the commands that
// repeat the run; after a normal end it says nothing; standard output does
// not mention schedules at all.
TEST_F(Schedules, AbnormalEndNamesTheSeed) {
    WriteFile("CROSS.PAS", Crossed);
    std::string deadlockSeed, finishSeed;
    for (int seed = 1; seed <= 200 && (deadlockSeed.empty() || finishSeed.empty()); ++seed) {
        const std::string arg = "--seed=" + std::to_string(seed);
        const Result r = Run({"CROSS", "-R", arg.c_str()});
        (r.out.find(" DEADLOCK") != std::string::npos ? deadlockSeed : finishSeed) =
            std::to_string(seed);
    }
    ASSERT_FALSE(deadlockSeed.empty());
    ASSERT_FALSE(finishSeed.empty());

    const std::string arg = "--seed=" + deadlockSeed;
    const Result dead = Run({"CROSS", "-R", arg.c_str()});
    EXPECT_NE(dead.screen.find("This run's seed is " + deadlockSeed + ": \"halvic CROSS -R " + arg +
                               "\" repeats it, \"halvic CROSS -T200 " + arg +
                               "\" shows it in the trace window (after \"halvic CROSS -C\")\n"),
              std::string::npos)
        << dead.screen;
    EXPECT_EQ(dead.out.find("seed"), std::string::npos);
    const Result drawn = Run({"CROSS", "-R", ("--seed=" + finishSeed).c_str()});
    EXPECT_EQ(drawn.screen.find("seed"), std::string::npos) << drawn.screen;
    EXPECT_NE(drawn.out.find("DONE"), std::string::npos);

    // A recorded deadlock: its replay ends the same way and names the file.
    Run({"CROSS", "-R", arg.c_str(), "--record=dead.sch"});
    EXPECT_NE(ReadFile("dead.sch").find("\nend deadlock\n"), std::string::npos);
    Run({"CROSS", "-C"});
    const Result replay = Run({"CROSS", "-E", "--replay=dead.sch"});
    EXPECT_NE(replay.out.find(" DEADLOCK"), std::string::npos);
    EXPECT_NE(replay.screen.find("This run followed schedule dead.sch: \"halvic CROSS -E "
                                 "--replay=dead.sch\" repeats it"),
              std::string::npos)
        << replay.screen;
}

// A schedule that does not fit the run stops it at the first decision that
// does not fit, naming the decision and the schedule's line.
TEST_F(Schedules, ReplayThatDoesNotFit) {
    WriteFile("CROSS.PAS", Crossed);
    Run({"CROSS", "-R", "--seed=1", "--record=good.sch"});
    std::string good = ReadFile("good.sch");
    const std::string head = good.substr(0, good.find('\n') + 1);
    struct Case {
        const char *events;
        const char *message;
    } cases[] = {
        // Process 3 was never started: only P (1) and Q (2) are ready.
        {"run 1 1\nrun 3 2\n", "does not fit at decision 2 (line 3): process 3 is not ready "
                               "(ready: 1, 2)"},
        // Both WAITs pass (A and B are 1), so no SIGNAL releases anybody
        // before a scheduling decision is needed.
        {"signal 1\n", "does not fit at decision 1 (line 2): the run needs a scheduling "
                       "decision, the schedule has \"signal 1\""},
        // P's first two instructions push A's address and WAIT; Q's the same.
        {"run 1 1\n", "does not fit at decision 2: the schedule has no more events, and the "
                      "run needs a scheduling decision"},
    };
    for (const Case &c : cases) {
        WriteFile("bad.sch", head + c.events);
        const Result r = Run({"CROSS", "-R", "--replay=bad.sch"});
        EXPECT_NE(r.screen.find("Schedule bad.sch " + std::string(c.message)), std::string::npos)
            << c.events << r.screen;
        EXPECT_NE(r.out.find("REPLAY STOPPED"), std::string::npos) << r.out;
        EXPECT_EQ(r.screen.find("This run"), std::string::npos) << r.screen;
    }
    // A schedule of another program is refused before the run.
    WriteFile("MIX.PAS", Mixed);
    const Result other = Run({"MIX", "-R", "--replay=good.sch"});
    EXPECT_NE(other.screen.find("Schedule file good.sch was recorded for another program"),
              std::string::npos)
        << other.screen;
    EXPECT_EQ(ProgramOutput(other.out), "");
}

// Damaged and foreign files: a message naming the fault, and no run; a
// record being written is not damaged by the refusal.
TEST_F(Schedules, DamagedScheduleFiles) {
    WriteFile("CROSS.PAS", Crossed);
    Run({"CROSS", "-R", "--seed=1", "--record=good.sch"});
    const std::string good = ReadFile("good.sch");
    const std::string head = good.substr(0, good.find('\n') + 1);
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        {"", "is damaged: the file is empty"},
        {"PROGRAM X;\n", "is damaged: this is not a schedule file"},
        {"halvic schedule\n", "is damaged: line 1: the format's version is missing"},
        {"halvic schedule 2 program 0000000000000000\n", "is damaged: the schedule is of format "
                                                         "version 2; this halvic reads version 1"},
        {"halvic schedule 1 program 12\n", "is damaged: line 1: the program's fingerprint"},
        {head + "run 1 9\n", "is damaged: line 2: \"run 1 9\" is no event"},
        {head + "run 0 1\n", "is damaged: line 2: \"run 0 1\" is no event"},
        {head + "random 5 6\n", "is damaged: line 2: \"random 5 6\" is no event"},
        {head + "# a comment\n\nwalk 1\n", "is damaged: line 4: \"walk 1\" is no event"},
        {head + "end finished\nrun 1 1\n", "is damaged: line 3: there is more after the"},
        {head + "end badly\n", "is damaged: line 2: \"end\" is followed by none of"},
    };
    for (const Case &c : cases) {
        WriteFile("bad.sch", c.text);
        WriteFile("keep.sch", "kept");
        const Result r = Run({"CROSS", "-R", "--replay=bad.sch", "--record=keep.sch"});
        EXPECT_NE(r.screen.find("Schedule file bad.sch " + std::string(c.message)),
                  std::string::npos)
            << c.text << "\n"
            << r.screen;
        EXPECT_EQ(ProgramOutput(r.out), "") << c.text;
        EXPECT_EQ(ReadFile("keep.sch"), "kept") << c.text;
    }
    const Result missing = Run({"CROSS", "-R", "--replay=none.sch"});
    EXPECT_NE(missing.screen.find("Cannot read schedule file : none.sch"), std::string::npos);
}

// Long options that are wrong show the usage and a line naming the fault.
TEST_F(Schedules, BadLongOptions) {
    WriteFile("CROSS.PAS", Crossed);
    struct Case {
        std::vector<const char *> args;
        const char *line;
    } cases[] = {
        {{"CROSS", "--seed=abc"},
         "The seed is not a number from 0 to 18446744073709551615 : "
         "--seed=abc"},
        {{"CROSS", "-R", "--seed="}, "The seed is not a number"},
        {{"CROSS", "--seed=-1"}, "The seed is not a number"},
        {{"CROSS", "--seed=1.5"}, "The seed is not a number"},
        {{"CROSS", "--seed=18446744073709551616"}, "The seed is not a number"},
        {{"CROSS", "--seed"}, "The seed is not a number"},
        {{"CROSS", "-R", "--sed=1"}, "Unknown option : --sed=1"},
        {{"CROSS", "--choose=1", "-T"}, "Unknown option : --choose=1"},
        {{"CROSS", "--record="}, "No file named : --record= (--record=FILE)"},
        {{"CROSS", "-R", "--choose"}, "--choose asks in the trace window: give it with -T"},
        {{"CROSS", "-C", "--seed=1"}, "Mode C runs no program"},
        {{"CROSS", "--replay=a.sch", "--seed=1"}, "--replay takes every choice from its file"},
    };
    for (const Case &c : cases) {
        const Result r = Run(c.args);
        EXPECT_NE(r.screen.find("\nusage: halvic file -{ C | E | R | Tswap_delay} M * "),
                  std::string::npos)
            << c.line << r.screen;
        EXPECT_NE(r.screen.find(std::string(c.line)), std::string::npos) << r.screen;
        EXPECT_EQ(r.out, "") << c.line;
    }
    // The largest seed is a number.
    const Result largest = Run({"CROSS", "--seed=18446744073709551615"});
    EXPECT_NE(largest.out.find(" begin execution"), std::string::npos) << largest.screen;
}

} // namespace
