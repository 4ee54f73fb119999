// The random scheduler, SIGNAL's choice of the process to release, and the
// machine's one random generator.
#include <array>
#include <bit>
#include <chrono>

#include "interp/machine.h"
#include "interp/trace.h"
#include "semdisplay/semdisplay.h"

namespace {

// splitmix64: small, fast and uniform enough for scheduling and RANDOM.
struct Generator {
    uint64_t state = 0;
    bool fixed = false;
    uint64_t fixedSeed = 0;
};

Generator Rng;

// The number of processes in each set of processes 1..9, by the set's bits
// 1..9 (shifted down by one).
constexpr std::array<uint8_t, 1 << ProcessMax> ReadyCounts = [] {
    std::array<uint8_t, 1 << ProcessMax> n{};
    for (unsigned k = 0; k < n.size(); ++k)
        n[k] = static_cast<uint8_t>(std::popcount(k));
    return n;
}();
// The r-th process (from r = 0) of each set of processes 1..9, by the same
// index: a table lookup, so that the random r costs no branch.
constexpr std::array<std::array<uint8_t, ProcessMax>, 1 << ProcessMax> NthReady = [] {
    std::array<std::array<uint8_t, ProcessMax>, 1 << ProcessMax> nth{};
    for (unsigned set = 0; set < nth.size(); ++set) {
        int r = 0;
        for (int k = 1; k <= ProcessMax; ++k)
            if (set >> (k - 1) & 1) nth[set][static_cast<size_t>(r++)] = static_cast<uint8_t>(k);
    }
    return nth;
}();

} // namespace

void SeedRandom(uint64_t seed) {
    Rng.state = seed;
}

uint64_t RandomBits() {
    uint64_t z = (Rng.state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Multiply-shift: the high 64 bits of bits * n; the bias is below n / 2^64.
int RandomBelow(int n) {
    unsigned __int128 p = static_cast<unsigned __int128>(RandomBits()) * static_cast<uint64_t>(n);
    return static_cast<int>(p >> 64);
}

double RandomReal() {
    return static_cast<double>(RandomBits() >> 11) * 0x1p-53;
}

void FixRandomSeed(uint64_t seed) {
    Rng.fixed = true;
    Rng.fixedSeed = seed;
}

void ClockRandomSeed() {
    Rng.fixed = false;
}

// Called by Interpret at start-up.
void SeedRandomForRun() {
    if (Rng.fixed) {
        SeedRandom(Rng.fixedSeed);
    } else {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        SeedRandom(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    }
}

unsigned ReadyProcesses() {
    unsigned ready = 0;
    for (int k = 1; k <= ProcessMax; ++k)
        ready |= static_cast<unsigned>(IsReady(k)) << k;
    return ready;
}

void ChooseProcess() {
    ChooseAmong(ReadyProcesses());
}

void ChooseAmong(unsigned ready) {
    ++Machine.Decisions;
    if (ready == 0) {
        Machine.Status = RunStatus::Deadlock;
        return;
    }
    Machine.TimeSlice = static_cast<int16_t>(1 + RandomBelow(8));
    // The r-th ready process in increasing order.
    unsigned set = ready >> 1;
    Machine.CurrentProcess = NthReady[set][static_cast<size_t>(RandomBelow(ReadyCounts[set]))];
    if (Options.OptTrace)
        ShowTraceWindow();
    else if (Options.OptGraphics)
        ShowProcessGraphics();
}

int SignalSemaphore(int a) {
    auto &table = Machine.ProcessTable;
    // Look for a waiter cyclically from a random process, 11 looks at most,
    // which reach every process: the first waiter from the start, found
    // without branches on the random start.
    constexpr int Processes = ProcessMax + 1;
    int start = static_cast<int>(10 * RandomReal());
    unsigned waiters = 0;
    for (int j = 0; j < Processes; ++j)
        waiters |= static_cast<unsigned>(table[j].suspend == a) << j;
    unsigned round = (waiters >> start | waiters << (Processes - start)) & ((1u << Processes) - 1);
    int k = start + std::countr_zero(round | 1u << Processes);
    if (k >= Processes) k -= Processes;
    if (Options.OptGraphics) {
        int j = FindProcessByBase(CurrentEntry().base);
        if (j > -1) ReleaseSemaphore(j, a);
    }
    Cell &sem = StackCell(a);
    if (round == 0 || sem.Int() < 0) {
        sem.SetInt(sem.Int() + 1);
        return -1;
    }
    if (Options.OptGraphics) {
        int j = FindProcessByBase(table[k].base);
        if (j > -1) TakeSemaphore(j, a);
    }
    table[k].suspend = 0;
    return k;
}
