// The trace window's entries on a prepared machine state, the user break by
// SIGINT (at a keyboard poll and during a blocked console read), and option T
// without a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "interp/machine.h"
#include "interp/trace.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "program/tables.h"

namespace {

// Gives process i a frame at `base` whose header names identifier `ident`.
void Frame(int i, int base, int ident) {
    Machine.ProcessTable[i].base = static_cast<int16_t>(base);
    StackCell(base + FrameRoutine).SetInt(ident);
}

TEST(TraceEntry, EveryStateAndItsLayout) {
    ResetTables();
    ResetMachine();
    Tables.IdentTable[35].name = MakeName10("main");
    Tables.IdentTable[40].name = MakeName10("PRODUCER");
    Tables.IdentTable[41].name = MakeName10("CONSUMER");
    auto &t = Machine.ProcessTable;
    // 0: the main program, inactive while its processes run.
    Frame(0, 0, 35);
    t[0].pc = 24;
    // 1: current. 2: waiting on the semaphore at 5. 3: ready. 4: never started.
    Frame(1, 401, 40);
    t[1].pc = 7;
    t[1].active = true;
    Frame(2, 601, 41);
    t[2].pc = 12;
    t[2].active = true;
    t[2].suspend = 5;
    Frame(3, 801, 41);
    t[3].pc = 300;
    t[3].active = true;
    t[4].pc = 0;
    // 5: a frame header that names no identifier shows a blank name.
    Frame(5, 1001, 9999);
    t[5].pc = 3;
    t[5].active = true;
    // 6: waiting, with a semaphore address wider than its field of 4.
    Frame(6, 1201, 40);
    t[6].pc = 9;
    t[6].active = true;
    t[6].suspend = 12345;
    // 7: ended: pc 0 and no longer active. 8: started, not yet run, in the
    // program's first routine, whose code begins at index 0.
    t[7].pc = 0;
    Frame(8, 1601, 41);
    t[8].pc = 0;
    t[8].active = true;
    Machine.CurrentProcess = 1;

    // Fields: 5 columns (asterisk in the fifth for the current process), the
    // name in 10, then "   curr" and pc in 14; or the state word left-aligned
    // in 8 and right-aligned in 11, then suspend in 4 and pc in 6 (waiting)
    // or pc in 10 (inactive, ready).
    EXPECT_EQ(TraceEntry(0), "     main         inactive        24");
    EXPECT_EQ(TraceEntry(1), "    *PRODUCER     curr             7");
    EXPECT_EQ(TraceEntry(2), "     CONSUMER     wait       5    12");
    EXPECT_EQ(TraceEntry(3), "     CONSUMER     ready          300");
    EXPECT_EQ(TraceEntry(4), std::string(36, ' '));
    EXPECT_EQ(TraceEntry(5), "                  ready            3");
    // "wait    " right-aligned in 11, then 12345 in full: one column more.
    EXPECT_EQ(TraceEntry(6), "     PRODUCER     wait    12345     9");
    EXPECT_EQ(TraceEntry(7), std::string(36, ' '));
    EXPECT_EQ(TraceEntry(8), "     CONSUMER     ready            0");
    for (int i : {0, 1, 2, 3, 4, 5})
        EXPECT_EQ(TraceEntry(i).size(), 36u) << i;
    EXPECT_EQ(TraceEntry(1)[4], '*');

    // The current process comes first whatever else holds for it; the main
    // program is shown current when it runs.
    t[2].suspend = 0;
    Machine.CurrentProcess = 2;
    EXPECT_EQ(TraceEntry(2), "    *CONSUMER     curr            12");
    EXPECT_EQ(TraceEntry(1), "     PRODUCER     ready            7");
    Machine.CurrentProcess = 0;
    EXPECT_EQ(TraceEntry(0), "    *main         curr            24");
}

TEST(UserBreak, StopSignalsEndTheRunAtTheNextPoll) {
    platform::StartProcess();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        PollKeyboard(); // nothing requested: returns
        raise(signal);
        EXPECT_TRUE(platform::StopRequested()) << signal;
        EXPECT_THROW(PollKeyboard(), platform::ProcessEnd) << signal;
        EXPECT_FALSE(platform::StopRequested()) << signal;
    }
}

// A stop sent twice at once (timeout signals the process, then its group) is
// one request, acted on as usual; a second request that comes later while the
// first waits ends the process from the handler, with exit code 0. Each runs
// in a child, whose exit code tells how it ended.
TEST(UserBreak, ARepeatedStopIsOneRequestUnlessItComesLater) {
    EXPECT_EXIT(
        {
            platform::StartProcess();
            raise(SIGTERM);
            raise(SIGTERM);
            raise(SIGINT);
            bool ended = false;
            try {
                PollKeyboard();
            } catch (const platform::ProcessEnd &) {
                ended = true;
            }
            _exit(ended ? 5 : 6);
        },
        testing::ExitedWithCode(5), "");
    EXPECT_EXIT(
        {
            platform::StartProcess();
            raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            raise(SIGTERM);
            _exit(3); // still running: the second request was not acted on
        },
        testing::ExitedWithCode(0), "");
}

TEST(UserBreak, SigintEndsABlockedConsoleRead) {
    platform::StartProcess();
    // Standard input becomes a pipe that nobody writes: ConGet blocks.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    dup2(pipeFds[0], 0);
    platform::ConUseStandardStreams();

    const pthread_t reader = pthread_self();
    std::thread breaker([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(reader, SIGINT); // the user's Ctrl-C, to the blocked thread
    });
    EXPECT_THROW(platform::ConGet(), platform::ProcessEnd);
    breaker.join();

    dup2(savedStdin, 0);
    close(savedStdin);
    close(pipeFds[0]);
    close(pipeFds[1]);
    platform::ConUseStandardStreams();
}

TEST(TraceTerminal, RefusedWithoutATerminal) {
    if (isatty(1)) GTEST_SKIP() << "standard output is a terminal here";
    std::string out, screen;
    platform::ConUseStrings("", &out, &screen);
    EXPECT_THROW(SetUpTrace(), platform::ProcessEnd);
    platform::ConUseStandardStreams();
    EXPECT_EQ(screen, "trace error: standard output is not a terminal\n");
    EXPECT_EQ(out, "");
}

} // namespace
