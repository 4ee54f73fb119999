// A run from its start to its end around the run loop (interpret.cpp).
#include <algorithm>
#include <string>

#include "interp/interpret.h"
#include "interp/io.h"
#include "interp/machine.h"
#include "interp/observer.h"
#include "interp/postmortem.h"
#include "interp/schedule.h"
#include "interp/trace.h"
#include "platform/console.h"

namespace {

// The start of a run: the machine reset, the schedule started, the displays
// opened, the main program's frame header at base 0 and the process areas
// laid out. A table index it cannot use stops the run with BadTableIndex
// before the first step.
void StartUp() {
    ResetMachine();
    StartSchedule();
    Observer = OpenDisplay();

    // The main program's frame header at base 0.
    auto &s = Machine.DataStack;
    int mainEntry = Tables.BlockTable[StandardBlock].Last;
    s[FrameReturn].SetInt(0);
    s[FrameStatic].SetInt(0);
    s[FrameDynamic].SetInt(-1);
    s[FrameRoutine].SetInt(mainEntry);
    bool entryOk = static_cast<unsigned>(mainEntry) <= IdentMax;

    ProcessEntry &p0 = Machine.ProcessTable[0];
    p0.pc = entryOk ? Tables.IdentTable[mainEntry].Adr : 0;
    p0.top = Wrap16(Tables.BlockTable[MainBlock].Vsze - 1);
    p0.base = 0;
    p0.display[1] = 0;
    p0.limit = MainStorageMax;
    p0.suspend = 0;
    p0.active = true;
    for (int i = 1; i <= ProcessMax; ++i) {
        ProcessEntry &p = Machine.ProcessTable[i];
        p.active = false;
        p.display[1] = 0;
        p.pc = 0;
        p.suspend = 0;
        p.base = static_cast<int16_t>(Machine.ProcessTable[i - 1].limit + 1);
        p.limit = static_cast<int16_t>(p.base + ProcessArea - 1);
        p.top = static_cast<int16_t>(p.base - 1);
    }
    // The rest of the registers start as the reset left them.

    if (entryOk)
        std::copy_n("main", 4, Tables.IdentTable[mainEntry].name.begin());
    else
        Machine.Status = RunStatus::BadTableIndex;
}

} // namespace

void StartInterpret() {
    StartUp();
    PrepareLoop();
}

void StartMachine() {
    StartInterpret();
}

bool EndInterpret() {
    // Closing the data files first puts their data on disk before the report
    // waits for Enter, and lets a failed write turn a finished run into a failed one.
    CloseProgramFiles();
    EndSchedule();
    if (Machine.Status == RunStatus::Finished) return false;
    ReportHalt();
    return true;
}

void FinishInterpret(bool halted) {
    if (halted) PostMortemTables();
    if (Options.OptDumpTables) {
        platform::ConWriteLine();
        platform::ConWrite(std::to_string(Machine.StepCount) + " STEPS");
        platform::ConWriteLine();
        PrintProcessTable();
    }
}

void Interpret() {
    StartInterpret();
    while (ContinueInterpret()) {
    }
    const bool halted = EndInterpret();
    if (halted)
        platform::ConReadLine(); // the user presses Enter; at the end of the input it goes on
    FinishInterpret(halted);
}
