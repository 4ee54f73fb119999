// The P-code machine: data cells, the data stack with its ten process areas,
// the process table, the run status, the interpreter's state and its random
// generator. Everything the instruction groups, the input/output handlers, the
// post-mortem report and the displays share lives in one struct, `Machine`,
// with one reset.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "program/tables.h"

// ---- Cells --------------------------------------------------------------

// One cell of the data stack. A cell carries no type: it holds one 64-bit
// word that is read either as a 16-bit integer (its low 16 bits, two's
// complement) or as a real (the word's bits as an IEEE double). Writing an
// integer stores its 16 bits zero-extended, so the integer 0 is the word 0,
// which also reads as the real 0.0; any other integer reads as a meaningless
// (tiny, finite) real. Writing a real leaves the integer view meaningless.
// Booleans (0/1) and characters (their code) are integers. Copying a cell
// copies the whole word.
struct Cell {
    uint64_t Bits = 0;

    int16_t Int() const { return static_cast<int16_t>(static_cast<uint16_t>(Bits)); }
    double Real() const { return std::bit_cast<double>(Bits); }
    void SetInt(int v) { Bits = static_cast<uint16_t>(v); } // wraps to 16 bits
    void SetReal(double r) { Bits = std::bit_cast<uint64_t>(r); }

    static Cell FromInt(int v) {
        Cell c;
        c.SetInt(v);
        return c;
    }
    static Cell FromReal(double r) {
        Cell c;
        c.SetReal(r);
        return c;
    }

    bool operator==(const Cell &) const = default; // the same bits
};

// 16-bit two's complement wrapping of an int result.
inline int16_t Wrap16(int v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// Largest magnitude of a Real6 value: 2^126 * (2 - 2^-39).
constexpr double Real6Max = 0x1.fffffffffp+126;

// ---- Data stack and process areas ----------------------------------------

constexpr int StackSize = 2200;  // cells 1..2200
constexpr int ProcessMax = 9;    // processes 0..9; 0 is the main program
constexpr int ProcessArea = 200; // process 0 owns cells 1..MainStorageMax, 1..9 200 cells each
constexpr int FrameBaseMax = StackSize - FrameRoutine; // a frame's header must fit

// A data address used by the running program: a cell of the data stack.
inline bool ValidAddress(int a) {
    return static_cast<unsigned>(a - 1) < StackSize;
}
// Cells a .. a+n-1 all lie in the data stack (true for n <= 0).
inline bool ValidBlock(int a, int n) {
    return n <= 0 || (ValidAddress(a) && a + n - 1 <= StackSize);
}
// A frame base whose five header cells lie in the stack (0 is the main frame).
inline bool ValidFrameBase(int f) {
    return static_cast<unsigned>(f) <= FrameBaseMax;
}

// ---- Processes ------------------------------------------------------------

// The registers of one process. display[1..7] hold the frame bases visible
// at each static level; display[0] is unused.
struct ProcessEntry {
    int16_t pc = 0;
    int16_t top = 0;
    int16_t base = 0;
    std::array<int16_t, LevelMax + 1> display{};
    int16_t limit = 0;
    int16_t suspend = 0; // 0, or the address of the semaphore waited on
    bool active = false;

    bool operator==(const ProcessEntry &) const = default;
};

// Why the run stopped. 0..8 are the fixed reasons; the values after 8 are
// this machine's own checks on values and code that would otherwise reach
// outside the stack or the tables, or have no defined result.
enum class RunStatus : uint8_t {
    Running = 0,
    Finished = 1,
    UndefinedCase = 2,
    DivideByZero = 3,
    InvalidIndex = 4,
    StorageOverflow = 5,
    LineTooLong = 6,
    ReadPastEnd = 7,
    Deadlock = 8,
    StackUnderflow = 9,    // a process's top fell below the stack's first cells
    BadAddress = 10,       // a data address or frame base outside the data stack
    BadCodeIndex = 11,     // pc or a case table outside the code table
    BadLevel = 12,         // a display level outside 1..7 (or a bad level pair)
    BadTableIndex = 13,    // y or a frame's routine index outside its table
    TooManyProcesses = 14, // a COBEGIN marking a tenth process
    RealOverflow = 15,     // a real result outside the range of Real6
    BadArgument = 16,      // LN, SQRT, ROUND, TRUNC, RANDOM outside their domain
    // The program's data files and input.
    FileNotFound = 17,      // RESET of a file that cannot be opened
    FileNotCreated = 18,    // REWRITE of a file that cannot be created
    FileNotOpen = 19,       // CLOSE of a file that is not open
    NotOpenForReading = 20, // READ, READLN, EOF, EOLN of a file not opened by RESET
    NotOpenForWriting = 21, // WRITE, WRITELN to a file not opened by REWRITE
    BadNumber = 22,         // no number where READ expects one, or out of range
    DiskWriteError = 23,    // written data did not reach the disk
    DiskReadError = 24,     // a data file could not be read
    BadTypeCode = 25,       // a TypeKind in y that the instruction cannot read or write
    ReplayStopped = 26,     // the schedule being replayed does not fit the run
};

// The text the post-mortem report prints for a status.
inline const char *RunStatusText(RunStatus s) {
    switch (s) {
        case RunStatus::Running: return "RUNNING";
        case RunStatus::Finished: return "FINISHED";
        case RunStatus::UndefinedCase: return "UNDEFINED CASE";
        case RunStatus::DivideByZero: return "DIVIDE BY 0";
        case RunStatus::InvalidIndex: return "INVALID INDEX";
        case RunStatus::StorageOverflow: return "STORAGE OVERFLOW";
        case RunStatus::LineTooLong: return "LINE TOO LONG";
        case RunStatus::ReadPastEnd: return "READ PAST END OF FILE";
        case RunStatus::Deadlock: return "DEADLOCK";
        case RunStatus::StackUnderflow: return "STACK UNDERFLOW";
        case RunStatus::BadAddress: return "ADDRESS OUT OF RANGE";
        case RunStatus::BadCodeIndex: return "CODE INDEX OUT OF RANGE";
        case RunStatus::BadLevel: return "DISPLAY LEVEL OUT OF RANGE";
        case RunStatus::BadTableIndex: return "TABLE INDEX OUT OF RANGE";
        case RunStatus::TooManyProcesses: return "TOO MANY PROCESSES";
        case RunStatus::RealOverflow: return "REAL OVERFLOW";
        case RunStatus::BadArgument: return "INVALID ARGUMENT";
        case RunStatus::FileNotFound: return "FILE NOT FOUND";
        case RunStatus::FileNotCreated: return "CANNOT CREATE FILE";
        case RunStatus::FileNotOpen: return "FILE NOT OPEN";
        case RunStatus::NotOpenForReading: return "FILE NOT OPEN FOR READING";
        case RunStatus::NotOpenForWriting: return "FILE NOT OPEN FOR WRITING";
        case RunStatus::BadNumber: return "INVALID NUMBER IN INPUT";
        case RunStatus::DiskWriteError: return "DISK WRITE ERROR";
        case RunStatus::DiskReadError: return "DISK READ ERROR";
        case RunStatus::BadTypeCode: return "TYPE CODE OUT OF RANGE";
        case RunStatus::ReplayStopped: return "REPLAY STOPPED";
    }
    return "UNKNOWN ERROR";
}

// ---- The machine ------------------------------------------------------------

struct MachineState {
    // Cells 1..2200; cell 0 exists only as the result cell of the main
    // program's frame (base 0) and is no valid data address.
    std::array<Cell, StackSize + 1> DataStack{};
    std::array<ProcessEntry, ProcessMax + 1> ProcessTable{};

    int CurrentProcess = 0;
    int ProcessCount = 0; // processes of the current COBEGIN not yet ended
    bool CreatingProcesses = false;
    int16_t TimeSlice = 0;
    int16_t StepCount = 0;  // wraps from 32767 to -32768
    uint64_t Steps = 0;     // the same count without the wrap, for measurements
    uint64_t Decisions = 0; // scheduling decisions (ChooseProcess), for measurements
    RunStatus Status = RunStatus::Running;

    // Output line bookkeeping, used by the write instructions.
    int16_t OutputColumn = 0;
    std::array<int16_t, TypeChar + 1> DefaultWidths{0, 10, 22, 10, 1}; // by TypeKind
    int SelectedFile = 0; // 0 = console, 1..20 = program file

    // Every field: two runs that should agree are compared with this.
    bool operator==(const MachineState &) const = default;
};

inline MachineState Machine;

inline void ResetMachine() {
    Machine = MachineState{};
}

// s[a] for a data address checked by the caller.
inline Cell &StackCell(int a) {
    return Machine.DataStack[static_cast<unsigned>(a)];
}

inline ProcessEntry &CurrentEntry() {
    return Machine.ProcessTable[Machine.CurrentProcess];
}

// The first process (0..9) whose base is v; -1 when there is none.
inline int FindProcessByBase(int v) {
    for (int k = 0; k <= ProcessMax; ++k)
        if (Machine.ProcessTable[k].base == v) return k;
    return -1;
}

// Push with check on the current process's entry (its registers must be in
// the entry): top grows by one; above the limit the status becomes
// StorageOverflow and nothing is stored.
inline bool PushCell(Cell c) {
    ProcessEntry &p = CurrentEntry();
    int t = p.top + 1;
    p.top = static_cast<int16_t>(t);
    if (t > p.limit || !ValidAddress(t)) {
        Machine.Status = RunStatus::StorageOverflow;
        return false;
    }
    StackCell(t) = c;
    return true;
}

// ---- Scheduling and semaphores ---------------------------------------------

// Picks the next process among the ready ones (1..9, active and not
// suspended) and its time slice of 1..8 further steps; none ready: Deadlock.
// Works on the process table; the caller's registers must be in it.
void ChooseProcess();

// A process that the scheduler may choose.
inline bool IsReady(int k) {
    const ProcessEntry &p = Machine.ProcessTable[k];
    return k != 0 && p.active && p.suspend == 0;
}
// The ready processes as the bits 1..9 of a set.
unsigned ReadyProcesses();
// ChooseProcess for a caller that keeps the set of ready processes itself
// (as ReadyProcesses() would give it).
void ChooseAmong(unsigned ready);

// SIGNAL on the semaphore at data address a (checked by the caller), with the
// registers of the signalling process in its entry. Returns the process
// released, or -1.
int SignalSemaphore(int a);

// RANDOM(n) for n >= 0: a value of 0..n.
int RandomChoice(int n);

// The three take their choices from the run's schedule source (schedule.h);
// when a replay does not fit, they set the status to ReplayStopped.

// ---- Randomness -------------------------------------------------------------

// The one uniform generator of the machine, used by the scheduler, SIGNAL and
// RANDOM. Interpret seeds it at start-up (StartSchedule): with the seed the
// command line gives, or one a test fixed, or one drawn from the clock.
void SeedRandom(uint64_t seed);
uint64_t RandomBits();
int RandomBelow(int n); // uniform in 0..n-1, for n >= 1
double RandomReal();    // uniform in [0, 1)

// Test seam: from now on Interpret seeds the generator with `seed` instead of
// the clock (a seed on the command line still comes first); ClockRandomSeed
// returns to the clock.
void FixRandomSeed(uint64_t seed);
void ClockRandomSeed();

// ---- Step budget --------------------------------------------------------------

// Test seam: bounds the runs that follow to about `steps` instructions in
// all (0: no bound, the default); each call fills the budget again. A run
// that spends its budget ends as a user break does, through
// platform::EndProcess, so that a fuzz case whose program loops forever
// simply ends. The run loop counts the budget only at its keyboard polls, so
// the bound is rounded up to the poll interval and the per-step path does no
// extra work.
void LimitSteps(int64_t steps);
// Called by the run loop at each keyboard poll with the steps since the last one.
void SpendSteps(int steps);
// Whether the last run that ended through platform::EndProcess was ended by
// the budget rather than by a stop request; the answer is given once.
bool StepBudgetRanOut();
