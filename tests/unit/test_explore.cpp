// The schedule search on small programs whose behaviours are known by hand:
// what it finds, that every schedule it reports replays to that end, that
// the reduction changes no finding, and what it says when cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/halvic.h"
#include "driver/objfile.h"
#include "explore/search.h"
#include "explore/state.h"
#include "interp/machine.h"
#include "platform/console.h"
#include "platform/process.h"
#include "program/tables.h"

namespace {

// Two processes add one to N through a local copy: a switch between the
// read and the write loses one update.
const char *const LostUpdate = R"(PROGRAM LOST(OUTPUT);
VAR N : INTEGER;
PROCEDURE INC;
VAR COPY : INTEGER;
BEGIN COPY := N; N := COPY + 1 END;
BEGIN
  N := 0;
  COBEGIN INC; INC COEND;
  WRITELN('N = ', N:1)
END.
)";

// The same with the update inside WAIT(M) ... SIGNAL(M).
const char *const Guarded = R"(PROGRAM GUARD(OUTPUT);
VAR N, M : INTEGER;
PROCEDURE INC;
VAR COPY : INTEGER;
BEGIN WAIT(M); COPY := N; N := COPY + 1; SIGNAL(M) END;
BEGIN
  N := 0; M := 1;
  COBEGIN INC; INC; INC COEND;
  WRITELN('N = ', N:1)
END.
)";

// Two semaphores taken in opposite orders.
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

// Mutual exclusion by a flag that is tested and then set: both processes
// can pass the test before either sets it, and then the second to enter
// divides by zero. The two busy-wait for the flag, so a process can also
// spin for ever while the other is never chosen.
const char *const BrokenLock = R"(PROGRAM BROKEN(OUTPUT);
VAR BUSY : BOOLEAN; INSIDE, X : INTEGER;
PROCEDURE USER;
BEGIN
  WHILE BUSY DO ;
  BUSY := TRUE;
  INSIDE := INSIDE + 1;
  IF INSIDE > 1 THEN X := 1 DIV 0;
  INSIDE := INSIDE - 1;
  BUSY := FALSE
END;
BEGIN
  BUSY := FALSE; INSIDE := 0;
  COBEGIN USER; USER COEND;
  WRITELN('NOBODY MET')
END.
)";

// The same protocol with a semaphore: correct, and nothing spins.
const char *const SemaphoreLock = R"(PROGRAM LOCKED(OUTPUT);
VAR M, INSIDE, X : INTEGER;
PROCEDURE USER;
BEGIN
  WAIT(M);
  INSIDE := INSIDE + 1;
  IF INSIDE > 1 THEN X := 1 DIV 0;
  INSIDE := INSIDE - 1;
  SIGNAL(M)
END;
BEGIN
  M := 1; INSIDE := 0;
  COBEGIN USER; USER COEND;
  WRITELN('NOBODY MET')
END.
)";

// RANDOM in a process and in the main program, and a SIGNAL with two
// waiters: every value and every waiter is a branch.
const char *const Chances = R"(PROGRAM CHANCE(OUTPUT);
VAR S, FIRST, R : INTEGER;
PROCEDURE WAITER(K : INTEGER);
BEGIN WAIT(S); IF FIRST = 0 THEN FIRST := K END;
PROCEDURE DRAW;
BEGIN R := RANDOM(2); SIGNAL(S); SIGNAL(S) END;
BEGIN
  S := 0; FIRST := 0;
  COBEGIN WAITER(1); WAITER(2); DRAW COEND;
  WRITELN(R:1, ' ', FIRST:1, ' ', RANDOM(1):1)
END.
)";

// A process that waits for a flag nobody sets: it spins for ever.
const char *const Spinner = R"(PROGRAM SPIN(OUTPUT);
VAR GO : BOOLEAN;
PROCEDURE WAITFOR;
BEGIN WHILE NOT GO DO ; WRITELN('GONE') END;
BEGIN
  GO := FALSE;
  COBEGIN WAITFOR COEND
END.
)";

// A division by zero in a process's own area, in the middle of a stretch
// of instructions that touch nothing else (K := 10 DIV (J - J)).
const char *const OwnError = R"(PROGRAM OWNERR(OUTPUT);
VAR N : INTEGER;
PROCEDURE P;
VAR J, K : INTEGER;
BEGIN J := 3; K := 10 DIV (J - J); N := K END;
BEGIN
  N := 0;
  COBEGIN P; P COEND;
  WRITELN(N)
END.
)";

// No processes at all: one schedule.
const char *const Sequential = R"(PROGRAM SEQ(OUTPUT);
VAR I, S : INTEGER;
BEGIN
  S := 0;
  FOR I := 1 TO 10 DO S := S + I;
  WRITELN('SUM ', S:1)
END.
)";

// Writes of every kind a process makes outside its stack top: a global
// FOR variable, an element through a VAR parameter, a function's frame, a
// record copied whole and passed by value, an integer made real, a value
// read, a semaphore.
const char *const Writes = R"(PROGRAM WRITES(INPUT, OUTPUT);
TYPE TRIPLE = RECORD A, B, C : INTEGER END;
VAR G : ARRAY[1..3] OF INTEGER; R, Q : TRIPLE; I, S, X : INTEGER; F : REAL;
FUNCTION TWICE(V : INTEGER) : INTEGER;
VAR W : INTEGER;
BEGIN W := V + V; TWICE := W END;
PROCEDURE PUT(VAR C : INTEGER; V : INTEGER);
BEGIN C := V END;
PROCEDURE KEEP(T : TRIPLE);
BEGIN R.A := T.C END;
PROCEDURE ONE;
BEGIN
  FOR I := 1 TO 3 DO PUT(G[I], TWICE(I));
  R.A := 1; R.B := 2; R.C := 3; Q := R; KEEP(Q);
  F := G[2]
END;
PROCEDURE TWO;
BEGIN READ(X); WAIT(S); G[1] := X; SIGNAL(S) END;
BEGIN
  S := 1;
  COBEGIN ONE; TWO COEND;
  WRITELN(G[1]:1, ' ', Q.B:1, ' ', F:4:1)
END.
)";

// Two processes write a character each to one data file; the main program
// reads the two back: the order of the writes is the order of the schedule.
const char *const FileOrder = R"(PROGRAM ORDER(INPUT, OUTPUT, LOG);
VAR C1, C2 : CHAR;
PROCEDURE PUT(C : CHAR);
BEGIN WRITE(LOG, C) END;
BEGIN
  REWRITE(LOG);
  COBEGIN PUT('A'); PUT('B') COEND;
  CLOSE(LOG);
  RESET(LOG);
  READ(LOG, C1, C2);
  CLOSE(LOG);
  WRITELN(C1, C2)
END.
)";

// A data file read as the disk has it, and one that is not there.
const char *const FileRead = R"(PROGRAM READER(INPUT, OUTPUT, KEPT, GONE);
VAR N, M : INTEGER;
PROCEDURE TAKE;
BEGIN READ(KEPT, M) END;
BEGIN
  RESET(KEPT);
  READ(KEPT, N);
  COBEGIN TAKE COEND;
  WRITELN(N:1, ' ', M:1);
  RESET(GONE)
END.
)";

// A finding's events as the lines of a schedule file.
std::string EventLines(const Finding &f) {
    std::string text;
    for (const ScheduleEvent &e : f.Events)
        text += FormatEvent(e) + "\n";
    return text;
}

class Explore : public ::testing::Test {
  protected:
    void SetUp() override {
        oldDir_ = std::filesystem::current_path();
        char pattern[] = "/tmp/halvic-explore-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        platform::ConUseStandardStreams();
        std::filesystem::current_path(oldDir_);
        std::filesystem::remove_all(dir_);
    }

    static std::string ReadFile(const std::string &name) {
        std::ifstream f(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    // The programs given, then the examples whose searches the tests compare.
    static std::vector<std::string> WithExamples(std::vector<std::string> programs) {
        for (const char *name : {"BUFFER", "COUNTER", "PHILDEAD", "READWRIT", "BUSYWAIT"})
            programs.push_back(
                ReadFile(std::string(HALVIC_SOURCE_DIR) + "/examples/" + name + ".PAS"));
        return programs;
    }

    // One run of the system: its standard output and screen.
    static std::pair<std::string, std::string> Run(std::vector<const char *> args,
                                                   const std::string &input = "\n") {
        args.insert(args.begin(), "halvic");
        std::string out, screen;
        platform::ConUseStrings(input, &out, &screen);
        try {
            RunHalvic(static_cast<int>(args.size()), args.data());
        } catch (const platform::ProcessEnd &) {
        }
        platform::ConUseStandardStreams();
        return {out, screen};
    }

    // Compiles the program into PROG.OBJ and searches it.
    static SearchResult Search(const char *program, bool reduce = true, uint64_t maxStates = 0,
                               const std::string &input = "") {
        SearchLimits limits;
        limits.Reduce = reduce;
        limits.MaxStates = maxStates;
        return SearchWith(program, limits, input);
    }

    static SearchResult SearchWith(const char *program, const SearchLimits &limits,
                                   const std::string &input = "") {
        std::ofstream("PROG.PAS") << program;
        std::filesystem::remove("PROG.OBJ"); // a program that does not compile searches nothing
        Run({"PROG", "-C"});
        ResetTables();
        ResetOptions();
        Options.SourceName = "PROG.PAS";
        ReadObjectFile(Options.SourceName);
        std::string out;
        platform::ConUseStrings("", &out);
        SearchResult r = SearchSchedules(limits, input, false);
        platform::ConUseStandardStreams();
        EXPECT_EQ(out, ""); // the runs' output is the search's, not the console's
        return r;
    }

    // Writes a finding's events as a schedule file and replays it in mode E
    // with `input` (and a line end for the closing prompt); the standard output.
    static std::string Replay(const Finding &f, const std::string &input = "") {
        std::ofstream file("found.sch");
        file << ScheduleHeader(ProgramFingerprint()) << "\n" << EventLines(f);
        file.close();
        const auto [out, screen] = Run({"PROG", "-E", "--replay=found.sch"}, input + "\n");
        EXPECT_EQ(screen.find("does not fit"), std::string::npos) << screen;
        return out;
    }

  private:
    std::filesystem::path oldDir_;
    std::filesystem::path dir_;
};

std::set<RunStatus> ErrorKinds(const SearchResult &r) {
    std::set<RunStatus> kinds;
    for (const auto &[s, f] : r.Errors)
        kinds.insert(s);
    return kinds;
}

std::set<std::string> Outputs(const SearchResult &r) {
    std::set<std::string> outputs;
    for (const Finding &f : r.Outputs)
        outputs.insert(f.Output);
    return outputs;
}

// The ends a search found, each with its schedule: outputs, errors, deadlock.
std::vector<const Finding *> Ends(const SearchResult &r) {
    std::vector<const Finding *> found;
    for (const Finding &f : r.Outputs)
        found.push_back(&f);
    for (const auto &[s, f] : r.Errors)
        found.push_back(&f);
    if (r.Deadlock) found.push_back(&*r.Deadlock);
    return found;
}

// Two searches of `program` found the same ends: outputs, deadlock, errors
// and cycle.
void ExpectSameEnds(const SearchResult &a, const SearchResult &b, const char *program) {
    EXPECT_EQ(Outputs(a), Outputs(b)) << program;
    EXPECT_EQ(a.Deadlock.has_value(), b.Deadlock.has_value()) << program;
    EXPECT_EQ(a.Cycle.has_value(), b.Cycle.has_value()) << program;
    EXPECT_EQ(ErrorKinds(a), ErrorKinds(b)) << program;
}

// The report of the crossed semaphores searched to the end: the deadlock,
// with one preemption at the fewest and three decisions at the shortest
// (OppositeOrdersDeadlock).
void ExpectCrossedReport(const std::string &out) {
    EXPECT_NE(out.find("A DEADLOCK can be reached.\n  the fewest preemptions (1): "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  the shortest: 3 scheduling decisions"), std::string::npos) << out;
    EXPECT_NE(out.find("The search is complete"), std::string::npos) << out;
}

TEST_F(Explore, LostUpdateShowsBothTotals) {
    const SearchResult r = Search(LostUpdate);
    EXPECT_TRUE(r.Complete);
    EXPECT_FALSE(r.Deadlock);
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_FALSE(r.Cycle);
    EXPECT_EQ(r.DistinctOutputs, 2u);
    EXPECT_EQ(Outputs(r), (std::set<std::string>{"N = 1\n", "N = 2\n"}));
    for (const Finding &f : r.Outputs)
        EXPECT_EQ(Replay(f), f.Output + "\nPress <ENTER> To Return To The Main Menu\n");
}

TEST_F(Explore, GuardedUpdateHasOneTotal) {
    const SearchResult r = Search(Guarded);
    EXPECT_TRUE(r.Complete);
    EXPECT_FALSE(r.Deadlock);
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_FALSE(r.Cycle);
    EXPECT_EQ(Outputs(r), (std::set<std::string>{"N = 3\n"}));
}

// The shortest deadlock: the first process must be switched out holding
// only its first semaphore (decision 1); the second takes its first and, in
// the same turn, blocks on the other (decision 2); the first then blocks on
// the second's (decision 3). The fourth decision finds nobody ready, which
// is no event. Fewer cannot do: each process must run, and the first twice.
TEST_F(Explore, OppositeOrdersDeadlock) {
    const SearchResult r = Search(Crossed);
    EXPECT_TRUE(r.Complete);
    ASSERT_TRUE(r.Deadlock);
    EXPECT_EQ(r.Deadlock->Decisions, 3u);
    EXPECT_EQ(Outputs(r), (std::set<std::string>{"DONE\n"}));
    const std::string out = Replay(*r.Deadlock);
    EXPECT_NE(out.find("because of DEADLOCK"), std::string::npos) << out;
    // Both processes wait at the end.
    EXPECT_NE(r.Deadlock->End.ProcessTable[1].suspend, 0);
    EXPECT_NE(r.Deadlock->End.ProcessTable[2].suspend, 0);
}

// Five philosophers, each taking the fork on his left and then the one on
// his right, for one meal. The shortest deadlock takes six turns: in five,
// each philosopher runs once, until he blocks or ends, and the first to run
// finds both his forks free, eats and ends, which leaves no ring for the
// others to close (the next finds his forks free too, and so on). In six,
// the first is switched out holding his left fork, the four others each take
// theirs and block on the next, and the first blocks on his right one.
const char *const Philosophers = R"(PROGRAM DINE(OUTPUT);
VAR FORK : ARRAY [0..4] OF INTEGER; I : INTEGER;
PROCEDURE EAT(SEAT : INTEGER);
BEGIN
  WAIT(FORK[SEAT]); WAIT(FORK[(SEAT + 1) MOD 5]);
  SIGNAL(FORK[SEAT]); SIGNAL(FORK[(SEAT + 1) MOD 5])
END;
BEGIN
  FOR I := 0 TO 4 DO FORK[I] := 1;
  COBEGIN EAT(0); EAT(1); EAT(2); EAT(3); EAT(4) COEND
END.
)";

// The search for the shortest schedule to a deadlock, guided by the turns
// that must still come, finds one of the least cost as the plain search in
// the order of decisions does, stores fewer states, and goes alone.
TEST_F(Explore, GuidedSearchFindsAShortestDeadlock) {
    const std::pair<const char *, uint32_t> cases[] = {{Crossed, 3}, {Philosophers, 6}};
    for (const auto &[program, turns] : cases) {
        SearchLimits limits;
        limits.StopWhenFound = true;
        limits.Targets = {RunStatus::Deadlock};
        limits.Guided = false;
        const SearchResult plain = SearchWith(program, limits);
        limits.Guided = true;
        const SearchResult guided = SearchWith(program, limits);
        limits.Workers = 2;
        const SearchResult withWorkers = SearchWith(program, limits);
        ASSERT_TRUE(plain.Deadlock && guided.Deadlock && withWorkers.Deadlock) << program;
        EXPECT_EQ(plain.Deadlock->Cost, turns) << program;
        EXPECT_EQ(guided.Deadlock->Cost, turns) << program;
        EXPECT_TRUE(guided.Deadlock->Least) << program;
        EXPECT_LE(guided.States, plain.States) << program;
        EXPECT_EQ(withWorkers.Workers, 1) << program;
        EXPECT_EQ(withWorkers.Deadlock->Cost, turns) << program;
        const std::string out = Replay(*guided.Deadlock);
        EXPECT_NE(out.find("because of DEADLOCK"), std::string::npos) << program << out;
    }
    // Five processes give the guidance room: far fewer states.
    SearchLimits limits;
    limits.StopWhenFound = true;
    limits.Targets = {RunStatus::Deadlock};
    const SearchResult guided = SearchWith(Philosophers, limits);
    limits.Guided = false;
    const SearchResult plain = SearchWith(Philosophers, limits);
    EXPECT_LT(guided.States * 2, plain.States);
}

// A program of two to four processes, each a loop of WAITs and SIGNALs on
// a few semaphores (some under a test of a shared counter) and updates of
// that counter, drawn from `seed`: many of them can deadlock, at costs no
// one has worked out by hand. With `spins`, the tests of the counter are
// loops that spin while it is low, which may spin for ever.
std::string SemaphoreProgram(uint32_t seed, bool spins = false) {
    uint32_t x = seed * 2654435761u + 12345;
    const auto draw = [&](uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % n;
    };
    const uint32_t semaphores = 2 + draw(3), processes = 2 + draw(3);
    std::string text = "PROGRAM GEN(OUTPUT);\nVAR S : ARRAY [0..";
    text += std::to_string(semaphores - 1) + "] OF INTEGER; X : INTEGER;\n";
    for (uint32_t p = 0; p < processes; ++p) {
        text += "PROCEDURE P" + std::to_string(p) + ";\nVAR K : INTEGER;\nBEGIN\n";
        text += "  FOR K := 1 TO " + std::to_string(1 + draw(2)) + " DO BEGIN\n";
        const uint32_t operations = 2 + draw(4);
        for (uint32_t k = 0; k < operations; ++k) {
            const std::string s = "S[" + std::to_string(draw(semaphores)) + "]";
            const uint32_t kind = draw(10);
            text += kind < 4   ? "    WAIT(" + s + ")"
                    : kind < 7 ? "    SIGNAL(" + s + ")"
                    : kind < 9 ? "    X := X + 1"
                    : spins    ? "    WHILE X < " + std::to_string(draw(3)) + " DO K := K"
                               : "    IF X > " + std::to_string(draw(3)) + " THEN WAIT(" + s + ")";
            text += k + 1 < operations ? ";\n" : "\n";
        }
        text += "  END\nEND;\n";
    }
    text += "BEGIN\n  X := 0;\n";
    for (uint32_t s = 0; s < semaphores; ++s)
        text += "  S[" + std::to_string(s) + "] := " + std::to_string(draw(3)) + ";\n";
    text += "  COBEGIN";
    for (uint32_t p = 0; p < processes; ++p)
        text += (p ? "; P" : " P") + std::to_string(p);
    text += " COEND;\n  WRITELN(X)\nEND.\n";
    return text;
}

// On generated programs the guided search gives every deadlock the least
// cost the plain search gives, whenever the plain one settles within its
// limit, and a schedule that replays to the deadlock.
TEST_F(Explore, GuidedSearchAgreesOnGeneratedPrograms) {
    int compared = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const std::string program = SemaphoreProgram(seed);
        SearchLimits limits;
        limits.StopWhenFound = true;
        limits.Targets = {RunStatus::Deadlock};
        limits.MaxStates = 20000;
        limits.Guided = false;
        const SearchResult plain = SearchWith(program.c_str(), limits);
        if (!plain.Deadlock || !plain.Deadlock->Least) continue;
        limits.Guided = true;
        const SearchResult guided = SearchWith(program.c_str(), limits);
        ASSERT_TRUE(guided.Deadlock) << program;
        EXPECT_TRUE(guided.Deadlock->Least) << program;
        EXPECT_EQ(guided.Deadlock->Cost, plain.Deadlock->Cost) << program;
        EXPECT_NE(Replay(*guided.Deadlock).find("because of DEADLOCK"), std::string::npos)
            << program;
        ++compared;
    }
    EXPECT_GE(compared, 10); // the programs do deadlock, most of them
}

TEST_F(Explore, MutualExclusion) {
    const SearchResult correct = Search(SemaphoreLock);
    EXPECT_TRUE(correct.Complete);
    EXPECT_TRUE(correct.Errors.empty());
    EXPECT_FALSE(correct.Deadlock);
    EXPECT_FALSE(correct.Cycle);
    EXPECT_EQ(Outputs(correct), (std::set<std::string>{"NOBODY MET\n"}));

    const SearchResult broken = Search(BrokenLock);
    EXPECT_TRUE(broken.Complete);
    ASSERT_EQ(broken.Errors.count(RunStatus::DivideByZero), 1u);
    const std::string out = Replay(broken.Errors.at(RunStatus::DivideByZero));
    EXPECT_NE(out.find("because of DIVIDE BY 0"), std::string::npos) << out;
    EXPECT_TRUE(broken.Cycle); // a spinner chosen for ever
    EXPECT_EQ(Outputs(broken), (std::set<std::string>{"NOBODY MET\n"}));
}

// A bound on the preemptions searches every schedule within it and claims
// nothing beyond. Two processes get inside the broken lock only when each
// is switched away from once inside its test-and-set (after the test, and
// after entering): two preemptions; with one, the second to enter can only
// spin once the first is inside.
TEST_F(Explore, PreemptionBound) {
    SearchLimits limits;
    limits.Order = SearchOrder::Preemptions;
    limits.MaxPreemptions = 1;
    const SearchResult one = SearchWith(BrokenLock, limits);
    EXPECT_FALSE(one.Complete);
    EXPECT_EQ(one.PreemptionBound, 1);
    EXPECT_TRUE(one.Errors.empty());
    EXPECT_TRUE(one.Cycle);
    EXPECT_EQ(Outputs(one), (std::set<std::string>{"NOBODY MET\n"}));

    limits.MaxPreemptions = 2;
    const SearchResult two = SearchWith(BrokenLock, limits);
    EXPECT_FALSE(two.Complete);
    ASSERT_EQ(two.Errors.count(RunStatus::DivideByZero), 1u);
    EXPECT_EQ(two.Errors.at(RunStatus::DivideByZero).Cost, 2u);
    EXPECT_GT(two.States, one.States);

    // A bound the program never reaches leaves the search complete.
    limits.MaxPreemptions = 1000;
    const SearchResult all = SearchWith(BrokenLock, limits);
    EXPECT_TRUE(all.Complete);
    EXPECT_EQ(all.PreemptionBound, -1);
    EXPECT_EQ(all.States, Search(BrokenLock).States);

    std::ofstream("BROKEN.PAS") << BrokenLock;
    const auto [out, screen] = Run({"BROKEN", "-R", "--explore", "--max-preemptions=1"});
    EXPECT_NE(out.find("No run-time error was found in the schedules with at most 1 preemption.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("The search is NOT complete: it followed every schedule with at most 1 "
                       "preemption (--max-preemptions); it expanded "),
              std::string::npos)
        << out;
}

// RANDOM(2) gives three values, the second SIGNAL's waiter either process,
// the main program's RANDOM(1) two values: 3 * 2 * 2 outputs.
TEST_F(Explore, RandomAndSignalBranch) {
    const SearchResult r = Search(Chances);
    EXPECT_TRUE(r.Complete);
    std::set<std::string> expected;
    for (const char *rv : {"0", "1", "2"})
        for (const char *first : {"1", "2"})
            for (const char *last : {"0", "1"})
                expected.insert(std::string(rv) + " " + first + " " + last + "\n");
    EXPECT_EQ(Outputs(r), expected);
    for (const Finding &f : r.Outputs)
        EXPECT_EQ(Replay(f), f.Output + "\nPress <ENTER> To Return To The Main Menu\n");
}

TEST_F(Explore, EndlessLoopIsACycle) {
    const SearchResult r = Search(Spinner);
    EXPECT_TRUE(r.Complete);
    ASSERT_TRUE(r.Cycle);
    EXPECT_EQ(r.DistinctOutputs, 0u);
    EXPECT_FALSE(r.Deadlock);
    // Its schedule replays to its end, where the run asks for more.
    std::ofstream file("cycle.sch");
    file << ScheduleHeader(ProgramFingerprint()) << "\n" << EventLines(*r.Cycle);
    file.close();
    const auto [out, screen] = Run({"PROG", "-E", "--replay=cycle.sch"});
    EXPECT_NE(screen.find("at decision " + std::to_string(r.Cycle->Events.size() + 1) +
                          ": the schedule has no more events"),
              std::string::npos)
        << screen;
}

// Console input is the same in every schedule: whichever process reads
// first takes the first number.
TEST_F(Explore, ConsoleInputIsTheSameInEverySchedule) {
    const SearchResult r = Search("PROGRAM RD(INPUT, OUTPUT);\n"
                                  "VAR A, B : INTEGER;\n"
                                  "PROCEDURE P; BEGIN READ(A) END;\n"
                                  "PROCEDURE Q; BEGIN READ(B) END;\n"
                                  "BEGIN COBEGIN P; Q COEND; WRITELN(A:1, ' ', B:1) END.\n",
                                  true, 0, "1 2\n");
    EXPECT_TRUE(r.Complete);
    EXPECT_EQ(Outputs(r), (std::set<std::string>{"1 2\n", "2 1\n"}));
}

TEST_F(Explore, ProgramWithoutProcesses) {
    const SearchResult r = Search(Sequential);
    EXPECT_TRUE(r.Complete);
    ASSERT_EQ(r.Outputs.size(), 1u);
    EXPECT_EQ(r.Outputs[0].Output, "SUM 55\n");
    EXPECT_TRUE(r.Outputs[0].Events.empty());
    EXPECT_EQ(r.States, 1u);
}

// After the processes, the main program runs on alone for some 180,000
// instructions in every schedule (30,000 rounds of a loop that leaves S at
// the sum 1 + ... + 30000 = 450015000, modulo 7: 1); the search runs that
// tail once for each state a last process ends in, well over a hundred
// million instructions in all, and still completes, with every total three
// unguarded adders of two increments each can leave: 2 to 6. A main program
// that never ends is stopped after a hundred million instructions of one
// run, and the report says so.
TEST_F(Explore, MainProgramRunsOnAloneInEachSchedule) {
    const char *const tail = R"(PROGRAM TAIL(OUTPUT);
VAR N, I, S : INTEGER;
PROCEDURE ADD;
VAR C, K : INTEGER;
BEGIN
  FOR K := 1 TO 2 DO BEGIN C := N; N := C + 1 END
END;
BEGIN
  N := 0;
  COBEGIN ADD; ADD; ADD COEND;
  S := 0;
  FOR I := 1 TO 30000 DO S := (S + I) MOD 7;
  WRITELN(N:1, ' ', S:1)
END.
)";
    const SearchResult r = Search(tail);
    EXPECT_TRUE(r.Complete) << r.Stopped;
    EXPECT_GT(r.Instructions, 100'000'000u);
    EXPECT_EQ(Outputs(r), (std::set<std::string>{"2 1\n", "3 1\n", "4 1\n", "5 1\n", "6 1\n"}));

    const SearchResult endless = Search(R"(PROGRAM LOOP(OUTPUT);
VAR I : INTEGER;
BEGIN
  I := 0;
  WHILE TRUE DO I := I + 1
END.
)");
    EXPECT_FALSE(endless.Complete);
    EXPECT_EQ(endless.Stopped,
              "the main program ran on alone for 100000000 instructions (it may run for ever)");
    EXPECT_EQ(endless.Instructions, 100'000'000u);
}

// Data files live in memory during the search: every schedule starts from
// the disk as it is, no schedule's writes reach another or the disk, and a
// file that is not there is the run-time error it is in a normal run.
TEST_F(Explore, DataFilesInEverySchedule) {
    std::ofstream("LOG.DAT") << "ZZ";
    const SearchResult order = Search(FileOrder);
    EXPECT_TRUE(order.Complete);
    EXPECT_EQ(Outputs(order), std::set<std::string>({"AB\n", "BA\n"}));
    EXPECT_TRUE(order.Errors.empty());
    for (const Finding &f : order.Outputs)
        EXPECT_EQ(Replay(f).rfind(f.Output, 0), 0u); // a normal run, on disk, prints it
    std::ofstream("LOG.DAT") << "ZZ";                // as before the replays wrote it
    EXPECT_EQ(Search(FileOrder).States, order.States);
    EXPECT_EQ(ReadFile("LOG.DAT"), "ZZ");

    std::ofstream("KEPT.DAT") << "12 34\r\n";
    const SearchResult read = Search(FileRead);
    EXPECT_TRUE(read.Complete);
    EXPECT_TRUE(read.Outputs.empty());
    ASSERT_EQ(read.Errors.size(), 1u);
    const Finding &gone = read.Errors.begin()->second;
    EXPECT_EQ(gone.Status, RunStatus::FileNotFound);
    EXPECT_EQ(gone.Output, "12 34\n");
    EXPECT_FALSE(std::filesystem::exists("GONE.DAT"));
    EXPECT_EQ(ReadFile("KEPT.DAT"), "12 34\r\n");
}

// The reduction keeps every finding: the search without it finds the same.
TEST_F(Explore, ReductionKeepsEveryFinding) {
    for (const char *program : {LostUpdate, Guarded, Crossed, BrokenLock, Chances, Spinner}) {
        const SearchResult reduced = Search(program, true);
        const SearchResult full = Search(program, false);
        ASSERT_TRUE(reduced.Complete && full.Complete) << program;
        ExpectSameEnds(reduced, full, program);
        EXPECT_LE(reduced.States, full.States) << program;
    }
}

// Loops counted up and down around shared updates and stores through an
// index, and one of the process's own alone over variables well below its
// top (B keeps them there), each process going on after its loops (K ends
// at 10: DOWN adds one to DONE as UP does).
const char *const Loops = R"(PROGRAM LOOPS(OUTPUT);
VAR N, DONE : INTEGER; A : ARRAY [1..3] OF INTEGER;
PROCEDURE UP;
VAR I, COPY : INTEGER;
BEGIN
  FOR I := 1 TO 3 DO BEGIN COPY := N; N := COPY + I END;
  DONE := DONE + 1
END;
PROCEDURE DOWN;
VAR J, K : INTEGER; B : ARRAY [1..10] OF INTEGER;
BEGIN
  FOR J := 3 DOWNTO 1 DO A[J] := N;
  K := 0;
  FOR J := 1 TO 4 DO K := K + J;
  DONE := DONE + K - 9;
  K := K * 2 + K * 3 + K * 4
END;
BEGIN
  N := 0; DONE := 0;
  COBEGIN UP; DOWN COEND;
  WRITELN(N:1, ' ', A[1]:1, ' ', A[2]:1, ' ', A[3]:1, ' ', DONE:1)
END.
)";

// COUNT's loop takes its limit from N once, before or after SETN sets it:
// the same registers at its step meet a limit of 1 or of 3; and it stores
// through an address taken from N again, B[3] or B[1] (well below its
// top, past PAD). TWICE returns to COUNT (its end is not the process's).
const char *const Limits = R"(PROGRAM LIMITS(OUTPUT);
VAR N, S : INTEGER;
PROCEDURE COUNT;
VAR B : ARRAY [1..3] OF INTEGER; PAD : ARRAY [1..8] OF INTEGER; I, K : INTEGER;
  PROCEDURE TWICE;
  BEGIN K := K + 2 END;
BEGIN
  K := 0; B[1] := 0; B[3] := 0;
  FOR I := 1 TO N DO TWICE;
  B[4 - N] := K;
  S := B[1] + B[3]
END;
PROCEDURE SETN;
BEGIN N := 3 END;
BEGIN
  N := 1; S := 0;
  COBEGIN COUNT; SETN COEND;
  WRITELN(S:1)
END.
)";

// Own-area instructions run a stretch at a time make the same search as
// when they run one at a time: the same states and transitions, and every
// end with the same schedule. A stretch that stops inside (OwnError) is run
// again one instruction at a time. A stretch planned once is found again
// only where the registers and the cells that decided it are the same
// (Limits). Each stretch stops where it was known to
// before it ran; where it runs as one with the instruction after it (known
// beforehand), run alone it stops at that instruction, of another area,
// with the top, the writes and the touch of another process's area known
// (what the scan after the joined run relies on).
TEST_F(Explore, OwnAreaStretchesChangeNothing) {
    std::vector<std::string> programs =
        WithExamples({LostUpdate, Guarded, Crossed, BrokenLock, Chances, Spinner, Writes, OwnError,
                      Loops, Limits});
    for (uint32_t seed = 1; seed <= 10; ++seed)
        programs.push_back(SemaphoreProgram(seed));
    uint64_t stretchedRuns = 0, singleRuns = 0, ends = 0, kept = 0;
    for (const std::string &program : programs) {
        SearchLimits limits;
        limits.MaxStates = 20000;
        const SearchResult stretched = SearchWith(program.c_str(), limits, "5\n");
        limits.CheckStretchEnds = true;
        const SearchResult checked = SearchWith(program.c_str(), limits, "5\n");
        limits.CheckStretchEnds = false;
        limits.OwnStretches = false;
        const SearchResult single = SearchWith(program.c_str(), limits, "5\n");
        EXPECT_EQ(checked.StretchEndsWrong, 0u) << program;
        ends += checked.StretchEnds;
        for (const SearchResult *other : {&checked, &single}) {
            EXPECT_EQ(stretched.States, other->States) << program;
            EXPECT_EQ(stretched.Transitions, other->Transitions) << program;
            ExpectSameEnds(stretched, *other, program.c_str());
        }
        // More where a stretch stopped inside and was run again.
        EXPECT_GE(stretched.Instructions, single.Instructions) << program;
        const std::vector<const Finding *> a = Ends(stretched), b = Ends(single);
        ASSERT_EQ(a.size(), b.size()) << program;
        for (size_t k = 0; k < a.size(); ++k)
            EXPECT_EQ(EventLines(*a[k]), EventLines(*b[k])) << program;
        stretchedRuns += stretched.Runs;
        singleRuns += single.Runs;
        kept += stretched.StretchesKept;
    }
    EXPECT_LT(stretchedRuns * 4, singleRuns * 3); // the stretches take fewer runs
    EXPECT_GT(kept * 2, stretchedRuns);           // most stretches planned once and found again
    EXPECT_GT(ends, 1000u);
    // The division by zero inside a stretch, and its schedule replays to it.
    const SearchResult r = Search(OwnError);
    ASSERT_EQ(r.Errors.count(RunStatus::DivideByZero), 1u);
    const std::string out = Replay(r.Errors.at(RunStatus::DivideByZero));
    EXPECT_NE(out.find("because of DIVIDE BY 0"), std::string::npos) << out;
}

// UP alone writes N, which goes 0, 1, 3, 6; DOWN copies it into A[3], A[2]
// and A[1] in that order, each at any point of UP's: every A[1] >= A[2] >=
// A[3] among those values. Either process may stop between reading DONE
// and writing it back whatever the copies were: DONE is 1 or 2 with each,
// forty outputs.
TEST_F(Explore, LoopsLeaveEveryCopy) {
    const SearchResult r = Search(Loops);
    ASSERT_TRUE(r.Complete);
    std::set<std::string> expected;
    const int values[] = {0, 1, 3, 6};
    for (int a : values)
        for (int b : values)
            for (int c : values)
                for (int done = 1; done <= 2; ++done)
                    if (a >= b && b >= c)
                        expected.insert("6 " + std::to_string(a) + " " + std::to_string(b) + " " +
                                        std::to_string(c) + " " + std::to_string(done) + "\n");
    EXPECT_EQ(r.DistinctOutputs, expected.size());
    for (const std::string &out : Outputs(r)) // the first OutputsKept of them
        EXPECT_EQ(expected.count(out), 1u) << out;
    // COUNT adds 2 as many times as N said when its loop began (6 only
    // when N was 3 then and stays so), and keeps the sum in B[1] or B[3].
    EXPECT_EQ(Outputs(Search(Limits)), (std::set<std::string>{"2\n", "6\n"}));
}

// Scanning only the cells a transition can write misses none: the search
// stores the same states and makes the same transitions as one that
// compares the whole stack after every run (a cell missed would give its
// state another fingerprint).
TEST_F(Explore, BoundedScansMissNoWrite) {
    const std::vector<std::string> programs = WithExamples(
        {LostUpdate, Guarded, Crossed, BrokenLock, Chances, Spinner, Writes, FileOrder, Loops});
    for (const std::string &program : programs) {
        SearchLimits limits;
        limits.MaxStates = 20000;
        const SearchResult bounded = SearchWith(program.c_str(), limits, "5\n");
        limits.BoundedScans = false;
        const SearchResult whole = SearchWith(program.c_str(), limits, "5\n");
        EXPECT_GT(bounded.States, 1u) << program;
        EXPECT_EQ(bounded.States, whole.States) << program;
        EXPECT_EQ(bounded.Transitions, whole.Transitions) << program;
        EXPECT_EQ(bounded.Instructions, whole.Instructions) << program;
        ExpectSameEnds(bounded, whole, program.c_str());
    }
    // The program of all writes ends with what both processes wrote.
    const SearchResult r = Search(Writes, true, 0, "5\n");
    ASSERT_TRUE(r.Complete);
    EXPECT_EQ(Outputs(r), std::set<std::string>({"2 2  4.0\n", "5 2  4.0\n"}));
}

// The depth-first search stores the same states as the breadth-first one,
// finds the same ends and cycles, and each schedule it reports replays to
// its end (with data files in memory too, which its states carry from one
// to the next). It makes the same transitions but the new turns that a
// state of the same machine, with another process's turn going on, has
// taken already; with those taken again, every one.
TEST_F(Explore, DepthFirstFindsWhatBreadthFirstFinds) {
    uint64_t passed = 0;
    for (const char *program : {LostUpdate, Guarded, Crossed, BrokenLock, SemaphoreLock, Chances,
                                Spinner, Writes, FileOrder}) {
        SearchLimits limits;
        limits.Order = SearchOrder::Depth;
        const SearchResult deep = SearchWith(program, limits, "5\n");
        limits.TakenTurns = false;
        const SearchResult every = SearchWith(program, limits, "5\n");
        const SearchResult broad = Search(program, true, 0, "5\n");
        ASSERT_TRUE(deep.Complete && every.Complete && broad.Complete) << program;
        EXPECT_EQ(deep.States, broad.States) << program;
        EXPECT_EQ(every.States, broad.States) << program;
        EXPECT_EQ(every.Transitions, broad.Transitions) << program;
        EXPECT_LE(deep.Transitions, broad.Transitions) << program;
        passed += broad.Transitions - deep.Transitions;
        ExpectSameEnds(deep, broad, program);
        ExpectSameEnds(every, broad, program);
        for (const Finding *f : Ends(deep)) {
            EXPECT_FALSE(f->Least);
            const std::string out = Replay(*f, "5\n");
            EXPECT_EQ(out.rfind(f->Output, 0), 0u) << program << out;
            if (f->Status != RunStatus::Finished) {
                EXPECT_NE(out.find("because of"), std::string::npos) << program << out;
            }
        }
    }
    // So on generated programs, with and without loops that may spin for
    // ever: a state left on the path, or one lost from it, would show as a
    // cycle that is not there or miss one that is.
    int cycles = 0, compared = 0;
    for (uint32_t seed = 1; seed <= 30; ++seed)
        for (const bool spins : {false, true}) {
            const std::string program = SemaphoreProgram(seed, spins);
            SearchLimits limits;
            limits.MaxStates = 20000;
            const SearchResult broad = SearchWith(program.c_str(), limits);
            if (!broad.Complete) continue;
            limits.Order = SearchOrder::Depth;
            const SearchResult deep = SearchWith(program.c_str(), limits);
            limits.TakenTurns = false;
            const SearchResult every = SearchWith(program.c_str(), limits);
            ASSERT_TRUE(deep.Complete && every.Complete) << program;
            EXPECT_EQ(deep.States, broad.States) << program;
            EXPECT_EQ(every.Transitions, broad.Transitions) << program;
            passed += broad.Transitions - deep.Transitions;
            ExpectSameEnds(deep, broad, program.c_str());
            ExpectSameEnds(every, broad, program.c_str());
            cycles += broad.Cycle.has_value();
            ++compared;
        }
    EXPECT_GT(passed, 0u); // new turns were passed over
    EXPECT_GE(compared, 30);
    EXPECT_GE(cycles, 5);
    EXPECT_LT(cycles, compared);

    // Cut short, it says so and counts the states it entered.
    SearchLimits cut;
    cut.Order = SearchOrder::Depth;
    cut.MaxStates = 5;
    const SearchResult five = SearchWith(BrokenLock, cut);
    EXPECT_FALSE(five.Complete);
    EXPECT_EQ(five.States, 5u);
    EXPECT_NE(five.Stopped.find("--max-states"), std::string::npos) << five.Stopped;

    // The report takes the deadlock's schedules from the breadth-first searches.
    std::ofstream("CROSS.PAS") << Crossed;
    const auto [out, screen] = Run({"CROSS", "-R", "--explore", "--depth-first"});
    ExpectCrossedReport(out);
}

// The cheapest cost of each output.
std::map<std::string, uint32_t> OutputCosts(const SearchResult &r) {
    std::map<std::string, uint32_t> costs;
    for (const Finding &f : r.Outputs)
        costs[f.Output] = f.Cost;
    return costs;
}

// Shared by workers, the search stores the same states, expands them all
// and makes the same transitions as alone (each state has one owner, which
// expands it once), in both orders; it finds the same ends at the same least
// cost (the costs are done one after the other by all workers together), and
// each schedule it reports, put together from the workers' nodes, replays
// to its end.
TEST_F(Explore, SharedSearchFindsWhatOneWorkerFinds) {
    for (const char *program :
         {LostUpdate, Guarded, Crossed, BrokenLock, SemaphoreLock, Chances, Spinner}) {
        for (SearchOrder order : {SearchOrder::Decisions, SearchOrder::Preemptions}) {
            SearchLimits limits;
            limits.Order = order;
            const SearchResult alone = SearchWith(program, limits, "5\n");
            for (int workers : {2, 3}) {
                limits.Workers = workers;
                const SearchResult shared = SearchWith(program, limits, "5\n");
                ASSERT_TRUE(alone.Complete && shared.Complete) << program << workers;
                EXPECT_EQ(shared.Workers, workers);
                EXPECT_EQ(shared.States, alone.States) << program << workers;
                EXPECT_EQ(shared.Expanded, alone.Expanded) << program << workers;
                EXPECT_EQ(shared.Transitions, alone.Transitions) << program << workers;
                ExpectSameEnds(shared, alone, program);
                EXPECT_EQ(OutputCosts(shared), OutputCosts(alone)) << program << workers;
                EXPECT_EQ(shared.DistinctOutputs, alone.DistinctOutputs) << program;
                if (alone.Deadlock) {
                    EXPECT_EQ(shared.Deadlock->Cost, alone.Deadlock->Cost) << program;
                }
                for (const auto &[status, f] : alone.Errors)
                    if (shared.Errors.count(status)) {
                        EXPECT_EQ(shared.Errors.at(status).Cost, f.Cost) << program;
                    }
                for (const Finding *f : Ends(shared)) {
                    const std::string out = Replay(*f, "5\n");
                    EXPECT_EQ(out.rfind(f->Output, 0), 0u) << program << out;
                    if (f->Status != RunStatus::Finished) {
                        EXPECT_NE(out.find("because of"), std::string::npos) << program << out;
                    }
                }
            }
        }
    }
    // The search for the shortest schedule to the deadlock stops, shared as
    // alone, once no cheaper one can come, with a schedule of the same length
    // (unguided: a guided search goes alone).
    SearchLimits targeted;
    targeted.StopWhenFound = true;
    targeted.Targets = {RunStatus::Deadlock};
    targeted.Guided = false;
    const SearchResult shortest = SearchWith(Crossed, targeted);
    targeted.Workers = 2;
    const SearchResult sharedShortest = SearchWith(Crossed, targeted);
    ASSERT_TRUE(shortest.Deadlock && sharedShortest.Deadlock);
    EXPECT_EQ(sharedShortest.Workers, 2);
    EXPECT_EQ(sharedShortest.Deadlock->Cost, shortest.Deadlock->Cost);
    EXPECT_EQ(sharedShortest.Deadlock->Decisions, shortest.Deadlock->Decisions);
    EXPECT_NE(Replay(*sharedShortest.Deadlock).find("because of"), std::string::npos);

    // A program with data files is searched alone.
    SearchLimits limits;
    limits.Workers = 2;
    EXPECT_EQ(SearchWith(FileOrder, limits).Workers, 1);

    // Bounds: the same states within a bound of preemptions; a limit of
    // states stops all the workers, which may store a few more before they see it.
    limits = SearchLimits{};
    limits.Order = SearchOrder::Preemptions;
    limits.MaxPreemptions = 1;
    const SearchResult bounded = SearchWith(BrokenLock, limits);
    limits.Workers = 3;
    const SearchResult sharedBound = SearchWith(BrokenLock, limits);
    EXPECT_EQ(sharedBound.PreemptionBound, 1);
    EXPECT_EQ(sharedBound.States, bounded.States);
    EXPECT_EQ(sharedBound.Errors.size(), bounded.Errors.size());
    limits.MaxPreemptions = -1;
    limits.MaxStates = 5;
    const SearchResult cut = SearchWith(BrokenLock, limits);
    EXPECT_FALSE(cut.Complete);
    EXPECT_GE(cut.States, 5u);
    EXPECT_LT(cut.States, bounded.States);
    EXPECT_NE(cut.Stopped.find("--max-states"), std::string::npos) << cut.Stopped;

    // The report says how many workers searched, with the same schedules' costs.
    std::ofstream("CROSS.PAS") << Crossed;
    const auto [out, screen] = Run({"CROSS", "-R", "--explore", "--workers=2"});
    ExpectCrossedReport(out);
    EXPECT_NE(out.find("It ran on 2 workers (processes)"), std::string::npos) << out;
}

// Shared pools that fill up stop every worker; the search says why, claims
// nothing absent, and what it found replays.
TEST_F(Explore, FullSharedPoolsStopTheSharedSearch) {
    SearchLimits limits;
    limits.Workers = 2;
    const SearchResult whole = SearchWith(BrokenLock, limits);
    ASSERT_TRUE(whole.Complete);
    limits.SharedParts = 12;
    const SearchResult full = SearchWith(BrokenLock, limits);
    EXPECT_FALSE(full.Complete);
    EXPECT_EQ(full.Stopped, "the pools the workers share were full");
    EXPECT_GT(full.States, 0u);
    EXPECT_LT(full.States, whole.States);
    for (const Finding *f : Ends(full)) {
        const std::string out = Replay(*f);
        EXPECT_EQ(out.rfind(f->Output, 0), 0u) << out;
    }
}

// Fingerprints cut to two bits make nearly every state collide with
// another: the hashed search merges them and stores four states at most,
// while the exact search still tells every state apart and finds what the
// search with whole fingerprints finds, with schedules that replay.
TEST_F(Explore, ExactModeTellsCollidingStatesApart) {
    for (const char *program : {LostUpdate, Guarded, Crossed, BrokenLock, Chances, Spinner}) {
        SearchLimits limits;
        const SearchResult hashed = SearchWith(program, limits);
        limits.Exact = true;
        const SearchResult exact = SearchWith(program, limits);
        limits.FingerprintBits = 2;
        const SearchResult forced = SearchWith(program, limits);
        limits.Exact = false;
        const SearchResult merged = SearchWith(program, limits);
        ASSERT_TRUE(hashed.Complete && exact.Complete && forced.Complete) << program;
        EXPECT_TRUE(exact.Exact && forced.Exact && !hashed.Exact) << program;
        for (const SearchResult *r : {&exact, &forced}) {
            EXPECT_EQ(r->States, hashed.States) << program;
            EXPECT_EQ(r->Transitions, hashed.Transitions) << program;
            EXPECT_EQ(Outputs(*r), Outputs(hashed)) << program;
            EXPECT_EQ(r->DistinctOutputs, hashed.DistinctOutputs) << program;
            EXPECT_EQ(r->Deadlock.has_value(), hashed.Deadlock.has_value()) << program;
            if (r->Deadlock && hashed.Deadlock) {
                EXPECT_EQ(r->Deadlock->Cost, hashed.Deadlock->Cost) << program;
            }
            EXPECT_EQ(r->Cycle.has_value(), hashed.Cycle.has_value()) << program;
            EXPECT_EQ(ErrorKinds(*r), ErrorKinds(hashed)) << program;
        }
        EXPECT_LE(merged.States, 4u) << program;
        EXPECT_LT(merged.States, hashed.States) << program;
        if (forced.Deadlock) {
            EXPECT_NE(Replay(*forced.Deadlock).find("because of DEADLOCK"), std::string::npos);
        }
        for (const auto &[status, f] : forced.Errors)
            EXPECT_NE(Replay(f).find("because of"), std::string::npos);
        for (const Finding &f : forced.Outputs)
            EXPECT_EQ(Replay(f), f.Output + "\nPress <ENTER> To Return To The Main Menu\n");
    }
}

// With two bits the hashed search loses what the exact one keeps: the lost
// update's two totals need more than four states apart.
TEST_F(Explore, MergedStatesLoseFindings) {
    SearchLimits limits;
    limits.FingerprintBits = 2;
    const SearchResult merged = SearchWith(LostUpdate, limits);
    limits.Exact = true;
    const SearchResult exact = SearchWith(LostUpdate, limits);
    EXPECT_EQ(Outputs(exact), (std::set<std::string>{"N = 1\n", "N = 2\n"}));
    EXPECT_NE(Outputs(merged), Outputs(exact));
}

// A search cut short says so and claims nothing absent.
TEST_F(Explore, MaxStatesCutsTheSearchShort) {
    std::ofstream("CROSS.PAS") << Crossed;
    Run({"CROSS", "-C"});
    const auto [out, screen] = Run({"CROSS", "--explore", "--max-states=3"});
    EXPECT_NE(out.find("The search is NOT complete: the limit of 3 stored states (--max-states) "
                       "was reached"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("No deadlock was found in the part searched."), std::string::npos) << out;
    EXPECT_EQ(out.find("can be reached"), std::string::npos) << out;
    EXPECT_EQ(out.find("cannot happen"), std::string::npos) << out;
}

// A search cut short at every number of states calls an end's schedule
// the cheapest only when it is: when no state left could reach that end for
// less. Its cost is then the whole search's.
TEST_F(Explore, CutSearchClaimsTheLeastCostOnlyWhenCertain) {
    for (const char *program : {Crossed, BrokenLock, LostUpdate, Philosophers}) {
        for (SearchOrder order : {SearchOrder::Decisions, SearchOrder::Preemptions}) {
            SearchLimits limits;
            limits.Order = order;
            const SearchResult whole = SearchWith(program, limits);
            ASSERT_TRUE(whole.Complete) << program;
            const std::map<std::string, uint32_t> costs = OutputCosts(whole);
            int uncertain = 0;
            const uint64_t step = std::max<uint64_t>(1, whole.States / 50);
            for (uint64_t n = 1; n < whole.States; n += step) {
                limits.MaxStates = n;
                const SearchResult cut = SearchWith(program, limits);
                ASSERT_FALSE(cut.Complete) << program << n;
                std::vector<std::pair<const Finding *, uint32_t>> ends;
                if (cut.Deadlock) ends.push_back({&*cut.Deadlock, whole.Deadlock->Cost});
                for (const auto &[status, f] : cut.Errors)
                    ends.push_back({&f, whole.Errors.at(status).Cost});
                for (const Finding &f : cut.Outputs)
                    ends.push_back({&f, costs.at(f.Output)});
                for (const auto &[f, least] : ends) {
                    EXPECT_GE(f->Cost, least) << program << n;
                    if (f->Least) {
                        EXPECT_EQ(f->Cost, least) << program << n;
                    }
                    uncertain += !f->Least;
                }
            }
            // In the order of decisions a turn can end in a deadlock as it
            // begins, at a cost above that of the state it left.
            if (order == SearchOrder::Decisions && program == Crossed) {
                EXPECT_GT(uncertain, 0) << program;
            }
        }
    }
}

// The main search, in the order of preemptions, first searches every
// schedule without one, where the philosophers cannot deadlock (each runs
// until he blocks or ends, and the first finds his forks free); cut short
// there, it finds no deadlock, while the guided search for the shortest,
// which comes first, finds it within the same limit. The report gives its
// schedule, which replays to the deadlock. Under a bound of preemptions the
// guided search does not come first.
TEST_F(Explore, DeadlockFoundByTheShortestSearchAlone) {
    std::ofstream("DINE.PAS") << Philosophers;
    const auto [out, screen] = Run({"DINE", "-R", "--explore", "--max-states=1000"});
    EXPECT_NE(out.find("The search is NOT complete: the limit of 1000 stored states"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("A DEADLOCK can be reached.\n"
                       "  the fewest preemptions: not found within the limits of the search for "
                       "it\n  the shortest: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("No run-time error was found in the part searched."), std::string::npos)
        << out;
    const auto replay = Run({"DINE", "-R", "--replay=DINE-deadlock-shortest.sch"});
    EXPECT_NE(replay.first.find("because of DEADLOCK"), std::string::npos) << replay.first;
    // Each of the five waits at the end.
    for (int p = 1; p <= 5; ++p) {
        EXPECT_NE(out.find("    process " + std::to_string(p) + " EAT waits on FORK["),
                  std::string::npos)
            << out;
    }
    const auto bounded = Run({"DINE", "-R", "--explore", "--max-preemptions=0"});
    EXPECT_NE(bounded.first.find("No deadlock was found in the schedules with at most 0 "
                                 "preemptions."),
              std::string::npos)
        << bounded.first;
}

// The whole command: the report names the findings and the commands that
// replay them, and the schedule files replay.
TEST_F(Explore, ReportAndScheduleFiles) {
    std::ofstream("CROSS.PAS") << Crossed;
    const auto [out, screen] = Run({"CROSS", "-R", "--explore"});
    // One preemption at least: the first process is switched out holding
    // its first semaphore.
    EXPECT_NE(out.find("A DEADLOCK can be reached.\n  the fewest preemptions (1): "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  the shortest: 3 scheduling decisions, in CROSS-deadlock-shortest.sch"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    halvic CROSS -R --replay=CROSS-deadlock.sch\n"), std::string::npos);
    // A and B are the main program's first variables (addresses 5 and 6);
    // P's body is line 3, Q's line 5 (the listing counts from 0).
    EXPECT_NE(out.find("    process 1 P waits on B (address 6) at line 3: BEGIN WAIT(A); WAIT(B); "
                       "SIGNAL(B); SIGNAL(A) END;\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    process 2 Q waits on A (address 5) at line 5: BEGIN WAIT(B);"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Complete runs print 1 output:"), std::string::npos) << out;
    EXPECT_NE(out.find("The search is complete"), std::string::npos) << out;
    for (const char *file :
         {"--replay=CROSS-deadlock.sch", "--replay=CROSS-deadlock-shortest.sch"}) {
        const auto replay = Run({"CROSS", "-R", file});
        EXPECT_NE(replay.first.find("because of DEADLOCK"), std::string::npos) << replay.first;
        EXPECT_EQ(replay.second.find("does not fit"), std::string::npos) << replay.second;
    }
    EXPECT_EQ(ReadFile("CROSS-output1.sch").rfind("halvic schedule 1 program ", 0), 0u);
    EXPECT_NE(out.find("States are told apart by 64-bit fingerprints"), std::string::npos) << out;

    // The exact mode reports the same and says how states were told apart.
    const auto exact = Run({"CROSS", "-R", "--explore", "--exact"});
    EXPECT_NE(exact.first.find("  the shortest: 3 scheduling decisions"), std::string::npos);
    EXPECT_NE(exact.first.find("States were compared whole (--exact): no state was taken for "
                               "another.\n"),
              std::string::npos)
        << exact.first;
    EXPECT_EQ(exact.first.find("fingerprints"), std::string::npos) << exact.first;
}

// On an object file (mode E) as after compiling (R), the search reads the
// console input a program reads and keeps the data files it opens in memory.
TEST_F(Explore, ObjectFileSearchReadsInputAndKeepsFiles) {
    std::ofstream("PROG.PAS") << "PROGRAM ECHO(INPUT, OUTPUT);\nVAR N : INTEGER;\n"
                                 "BEGIN READ(N); WRITELN('N = ', N:1) END.\n";
    Run({"PROG", "-C"});
    const auto echo = Run({"PROG", "--explore"}, "7\n");
    EXPECT_NE(echo.first.find("    | N = 7\n"), std::string::npos) << echo.first;
    EXPECT_NE(echo.first.find("No run-time error can be reached."), std::string::npos);

    std::ofstream("PROG.PAS") << FileOrder;
    std::ofstream("LOG.DAT") << "ZZ";
    Run({"PROG", "-C"});
    const auto order = Run({"PROG", "--explore"});
    EXPECT_NE(order.first.find("Complete runs print 2 different outputs:"), std::string::npos)
        << order.first;
    EXPECT_NE(order.first.find("    | AB\n"), std::string::npos) << order.first;
    EXPECT_NE(order.first.find("    | BA\n"), std::string::npos) << order.first;
    EXPECT_EQ(ReadFile("LOG.DAT"), "ZZ");
}

TEST_F(Explore, BadOptions) {
    std::ofstream("CROSS.PAS") << Crossed;
    struct Case {
        std::vector<const char *> args;
        const char *line;
    } cases[] = {
        {{"CROSS", "-C", "--explore"}, "Mode C runs no program: --explore needs E or R"},
        {{"CROSS", "-T", "--explore"}, "--explore shows no window"},
        {{"CROSS", "--explore", "--seed=1"}, "--explore tries every schedule"},
        {{"CROSS", "--max-states=10"}, "give them with --explore"},
        {{"CROSS", "--exact"}, "--exact is a mode of the search: give it with --explore"},
        {{"CROSS", "--explore", "--exact=1"}, "Unknown option : --exact=1"},
        {{"CROSS", "--explore", "--max-states=0"}, "Not a limit"},
        {{"CROSS", "--explore", "--max-preemptions=-1"}, "Not a bound"},
        {{"CROSS", "--max-preemptions=2"}, "give them with --explore"},
        {{"CROSS", "--depth-first"}, "--depth-first is a mode of the search"},
        {{"CROSS", "--explore", "--depth-first", "--exact"},
         "not with --exact or --max-preemptions"},
        {{"CROSS", "--explore", "--max-memory=x"}, "Not a limit"},
        {{"CROSS", "--explore=1"}, "Unknown option : --explore=1"},
        {{"CROSS", "--workers=2"}, "--workers shares the search: give it with --explore"},
        {{"CROSS", "--explore", "--workers=17"}, "Not a count of workers"},
        {{"CROSS", "--explore", "--workers=two"}, "Not a count of workers"},
        {{"CROSS", "--explore", "--workers=2", "--depth-first"}, "search alone"},
        {{"CROSS", "--explore", "--workers=2", "--exact"}, "search alone"},
    };
    for (const Case &c : cases) {
        const auto [out, screen] = Run(c.args);
        EXPECT_NE(screen.find(c.line), std::string::npos) << c.line << screen;
        EXPECT_EQ(out, "") << c.line;
    }
}

// Packed states come back whole from any other state (a cell set back to the
// start's value included), and a state's fingerprint does not depend on the
// state it was reached from.
TEST(StateCodec, PackedStatesComeBackWhole) {
    std::string out;
    platform::ConUseStrings("", &out);
    ResetMachine();
    Machine.DataStack[5].SetInt(7);
    Machine.ProcessTable[1].active = true;
    StateCodec codec;
    codec.Reset();
    const MachineState start = Machine;
    std::vector<uint8_t> packedStart, packedA, packedB;
    const uint64_t startPrint = codec.Scan(0);
    packedStart.resize(codec.Encode(packedStart));
    auto same = [](const MachineState &want) {
        for (size_t i = 0; i <= StackSize; ++i)
            if (Machine.DataStack[i].Bits != want.DataStack[i].Bits) return false;
        return Machine.ProcessTable[1].pc == want.ProcessTable[1].pc;
    };

    // A: cells of the main program's part and of two process areas, an
    // entry, and the start's cell cleared.
    codec.Begin(packedStart.data());
    Machine.DataStack[5].SetInt(0);
    Machine.DataStack[MainStorageMax + 1].SetInt(3);
    Machine.DataStack[StackSize].SetReal(2.5);
    Machine.ProcessTable[1].pc = 12;
    const MachineState a = Machine;
    const uint64_t printA = codec.Scan(11);
    packedA.resize(codec.Encode(packedA));

    // B from A: one of A's cells back as at the start, another changed.
    codec.Begin(packedA.data());
    EXPECT_TRUE(same(a));
    Machine.DataStack[MainStorageMax + 1].SetInt(0);
    Machine.DataStack[MainStorageMax].SetInt(9);
    const MachineState b = Machine;
    const uint64_t printB = codec.Scan(11);
    packedB.resize(codec.Encode(packedB));
    EXPECT_NE(printA, printB);
    EXPECT_NE(printA, startPrint);

    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(codec.Decode(packedStart.data()), 0u);
        EXPECT_TRUE(same(start));
        EXPECT_EQ(codec.Scan(0), startPrint);
        EXPECT_EQ(codec.Decode(packedB.data()), 11u);
        EXPECT_TRUE(same(b));
        EXPECT_EQ(codec.Scan(11), printB);
        codec.Decode(packedA.data());
        EXPECT_TRUE(same(a));
        EXPECT_EQ(codec.Scan(11), printA);
    }
    // A change behind the codec's back, as a run makes, is undone too.
    Machine.DataStack[1000].SetInt(1);
    codec.Touched();
    codec.Decode(packedB.data());
    EXPECT_TRUE(same(b));

    // B reached from the start directly has B's fingerprint.
    codec.Begin(packedStart.data());
    Machine.DataStack = b.DataStack;
    Machine.ProcessTable = b.ProcessTable;
    codec.Touched();
    EXPECT_EQ(codec.Scan(11), printB);
    EXPECT_NE(codec.Scan(12), printB); // the output is in it
    platform::ConUseStandardStreams();
}

} // namespace
