// The scheduler, SIGNAL's choice of the process to release and RANDOM's
// values, with the schedule source they come from (schedule.h): the machine's
// one random generator, a schedule being replayed, or the user choosing in the
// trace window; and the record of a run's choices.
#include <array>
#include <bit>

#include "interp/machine.h"
#include "interp/observer.h"
#include "interp/schedule.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/textfile.h"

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

unsigned ReadyProcesses() {
    unsigned ready = 0;
    for (int k = 1; k <= ProcessMax; ++k)
        ready |= static_cast<unsigned>(IsReady(k)) << k;
    return ready;
}

namespace {

// Where the choices of the current run come from, and where they go.
struct ScheduleState {
    // The generator alone, nothing recorded: the hot paths test only this.
    bool plain = true;
    uint64_t seed = 0;
    bool chosen = false; // the user picks at each decision with two or more ready
    // The replay.
    bool replaying = false;
    bool mismatched = false;
    std::string replayName;
    Schedule replay;
    size_t next = 0; // index of the next event to replay
    // The record.
    platform::TextWriter record;
    std::string recordName;
    uint64_t events = 0;    // events of the run so far
    ScheduleEvent lastRun;  // the latest scheduling decision, for the trace
    bool userChose = false; // whether the user made it
    SearchSource *search = nullptr;
};

ScheduleState Sched;

std::string ProcessList(unsigned set) {
    std::string text;
    for (int k = 0; k <= ProcessMax; ++k)
        if (set >> k & 1) text.append(text.empty() ? "" : ", ").append(std::to_string(k));
    return text.empty() ? "none" : text;
}

void Record(const ScheduleEvent &e) {
    ++Sched.events;
    if (Sched.record.IsOpen()) {
        Sched.record.Write(FormatEvent(e));
        Sched.record.Put('\n');
    }
}

// The replay stops: the message on the screen, and the run stops as on a
// run-time error.
void ReplayStops(const std::string &why) {
    Sched.mismatched = true;
    Machine.Status = RunStatus::ReplayStopped;
    const uint64_t number = Sched.events + 1;
    std::string where = "decision " + std::to_string(number);
    if (Sched.next < Sched.replay.Events.size())
        where += " (line " + std::to_string(Sched.replay.Events[Sched.next].Line) + ")";
    platform::ConFlush();
    platform::ScreenWrite("Schedule " + Sched.replayName + " does not fit at " + where + ": " +
                          why + "\n");
}

// The next event to replay when it is of the kind the run needs; otherwise
// the replay stops and the result is null.
const ScheduleEvent *NextEvent(EventKind kind, const char *needed) {
    if (Sched.next >= Sched.replay.Events.size()) {
        const std::string &end = Sched.replay.End;
        ReplayStops(std::string("the schedule has no more events, and the run needs ") + needed +
                    (end == "break" ? " (the recorded run was broken off here)" : ""));
        return nullptr;
    }
    const ScheduleEvent &e = Sched.replay.Events[Sched.next];
    if (e.Kind != kind) {
        ReplayStops(std::string("the run needs ") + needed + ", the schedule has \"" +
                    FormatEvent(e) + "\"");
        return nullptr;
    }
    return &e;
}

// A replayed event that fitted.
void Replayed(const ScheduleEvent &e) {
    ++Sched.next;
    Record(e);
}

// The random decision: the time slice, then the r-th ready process.
inline void RandomDecision(unsigned ready) {
    Machine.TimeSlice = static_cast<int16_t>(1 + RandomBelow(8));
    unsigned set = ready >> 1;
    Machine.CurrentProcess = NthReady[set][static_cast<size_t>(RandomBelow(ReadyCounts[set]))];
}

// The search's next event when it is of the kind asked for; otherwise the
// run stops there, the source saying what was asked.
const ScheduleEvent *SearchEvent(EventKind kind, unsigned choices, int range) {
    SearchSource &s = *Sched.search;
    if (s.Next < s.Count && s.Events[s.Next].Kind == kind) return &s.Events[s.Next++];
    s.Asked = s.Next >= s.Count;
    s.AskedKind = kind;
    s.Choices = choices;
    s.Range = range;
    Machine.Status = RunStatus::ReplayStopped;
    return nullptr;
}

// A scheduling decision from the replay or the user, or recorded; false when
// the user's key has not come yet (the host's read threw InputPending) and
// nothing of the decision was done.
bool ScheduleFromSource(unsigned ready) {
    if (Sched.search) {
        const ScheduleEvent *e = SearchEvent(EventKind::Run, ready, 0);
        if (!e) return true;
        if (!(ready >> e->Process & 1)) {
            Machine.Status = RunStatus::ReplayStopped;
            return true;
        }
        Machine.TimeSlice = static_cast<int16_t>(e->Slice);
        Machine.CurrentProcess = e->Process;
        return true;
    }
    if (Sched.replaying) {
        const ScheduleEvent *e = NextEvent(EventKind::Run, "a scheduling decision");
        if (!e) return true;
        if (!(ready >> e->Process & 1)) {
            ReplayStops("process " + std::to_string(e->Process) +
                        " is not ready (ready: " + ProcessList(ready) + ")");
            return true;
        }
        Machine.TimeSlice = static_cast<int16_t>(e->Slice);
        Machine.CurrentProcess = e->Process;
        Sched.lastRun = *e;
        Replayed(*e);
    } else {
        // The generator decides first, so that it is drawn as in any run with
        // the same seed; the user may then pick another process.
        const Generator drawnFrom = Rng;
        const int16_t slice = Machine.TimeSlice;
        const int current = Machine.CurrentProcess;
        RandomDecision(ready);
        Sched.userChose = false;
        if (Sched.chosen && Observer && std::popcount(ready) > 1) {
            int k = 0;
            try {
                k = Observer->AskForProcess(ready, "decision " + std::to_string(Sched.events + 1));
            } catch (const platform::InputPending &) {
                Rng = drawnFrom;
                Machine.TimeSlice = slice;
                Machine.CurrentProcess = current;
                return false;
            }
            Sched.userChose = k > 0;
            if (k > 0) Machine.CurrentProcess = k;
        }
        ScheduleEvent &e = Sched.lastRun;
        e.Kind = EventKind::Run;
        e.Process = Machine.CurrentProcess;
        e.Slice = Machine.TimeSlice;
        Record(e);
    }
    return true;
}

// The first waiter going up cyclically from a random start (11 looks at most,
// which reach every process; found without branches on the random start);
// -1 when nobody waits.
inline int FirstWaiterFromRandomStart(unsigned waiters) {
    constexpr int Processes = ProcessMax + 1;
    int start = static_cast<int>(10 * RandomReal());
    unsigned round = (waiters >> start | waiters << (Processes - start)) & ((1u << Processes) - 1);
    int k = start + std::countr_zero(round | 1u << Processes);
    if (k >= Processes) k -= Processes;
    return round == 0 ? -1 : k;
}

constexpr int SignalStopped = -2;

// SIGNAL's waiter from the replay, or recorded; SignalStopped when the replay
// does not fit.
int WaiterFromSource(int a, unsigned waiters) {
    const bool releases = waiters != 0 && StackCell(a).Int() >= 0;
    if (Sched.search) {
        if (!releases) return -1;
        const ScheduleEvent *e = SearchEvent(EventKind::Signal, waiters, 0);
        if (!e || !(waiters >> e->Process & 1)) {
            Machine.Status = RunStatus::ReplayStopped;
            return SignalStopped;
        }
        return e->Process;
    }
    if (Sched.replaying) {
        if (!releases) return -1;
        const ScheduleEvent *e = NextEvent(EventKind::Signal, "a SIGNAL's choice of waiter");
        if (!e) return SignalStopped;
        if (!(waiters >> e->Process & 1)) {
            ReplayStops("process " + std::to_string(e->Process) +
                        " does not wait on the semaphore at " + std::to_string(a) +
                        " (waiting: " + ProcessList(waiters) + ")");
            return SignalStopped;
        }
        Replayed(*e);
        return e->Process;
    }
    int k = FirstWaiterFromRandomStart(waiters);
    if (releases) {
        ScheduleEvent e;
        e.Kind = EventKind::Signal;
        e.Process = k;
        Record(e);
    }
    return k;
}

// The way a run ended, as the record's "end" line names it.
std::string EndText(RunStatus status) {
    switch (status) {
        case RunStatus::Finished: return "finished";
        case RunStatus::Deadlock: return "deadlock";
        default: return std::string("error ") + RunStatusText(status);
    }
}

void CloseRecord(const std::string &end) {
    if (!Sched.record.IsOpen()) return;
    Sched.record.Write("end " + end + "\n");
    if (!Sched.record.Close())
        platform::ScreenWrite("Cannot write schedule file : " + Sched.recordName + "\n");
}

// A run that ends the process (a user break) closes its record here.
void CloseRecordOnBreak() {
    CloseRecord("break");
}

[[noreturn]] void NoRun(const std::string &message) {
    platform::ScreenWrite(message + "\n");
    platform::EndProcess(0);
}

std::string ReadWhole(const std::string &name, bool *ok) {
    platform::TextReader in;
    std::string text;
    *ok = in.Open(name);
    if (!*ok) return text;
    for (int c; (c = in.Get()) >= 0;)
        text.push_back(static_cast<char>(c));
    *ok = !in.ReadFailed();
    return text;
}

} // namespace

void ChooseProcess() {
    ChooseAmong(ReadyProcesses());
}

void ChooseAmong(unsigned ready) {
    ++Machine.Decisions;
    if (ready == 0) {
        Machine.Status = RunStatus::Deadlock;
        return;
    }
    if (Sched.plain) [[likely]] {
        RandomDecision(ready);
    } else {
        if (!ScheduleFromSource(ready)) {
            // The run loop returns before this decision and takes it again on
            // resume: its pause gives the slice back the unit of the step,
            // which brings it to 0 again.
            --Machine.Decisions;
            Machine.TimeSlice = -1;
            platform::RunPause = true;
            return;
        }
        if (Machine.Status != RunStatus::Running) return;
    }
    if (Observer) [[unlikely]]
        Observer->Scheduled();
}

int SignalSemaphore(int a) {
    auto &table = Machine.ProcessTable;
    constexpr int Processes = ProcessMax + 1;
    unsigned waiters = 0;
    for (int j = 0; j < Processes; ++j)
        waiters |= static_cast<unsigned>(table[j].suspend == a) << j;
    const int k = Sched.plain ? FirstWaiterFromRandomStart(waiters) : WaiterFromSource(a, waiters);
    if (k == SignalStopped) return -1;
    Cell &sem = StackCell(a);
    const bool releases = k >= 0 && sem.Int() >= 0;
    if (Observer) [[unlikely]]
        Observer->Signalled(FindProcessByBase(CurrentEntry().base), a,
                            releases ? FindProcessByBase(table[k].base) : -1);
    if (!releases) {
        sem.SetInt(sem.Int() + 1);
        return -1;
    }
    table[k].suspend = 0;
    return k;
}

int RandomChoice(int n) {
    if (Sched.plain) [[likely]]
        return RandomBelow(n + 1);
    if (Sched.search) {
        const ScheduleEvent *e = SearchEvent(EventKind::Random, 0, n);
        if (!e || e->Range != n || e->Value < 0 || e->Value > n) {
            Machine.Status = RunStatus::ReplayStopped;
            return 0;
        }
        return e->Value;
    }
    if (Sched.replaying) {
        const ScheduleEvent *e = NextEvent(EventKind::Random, "a RANDOM value");
        if (!e) return 0;
        if (e->Range != n) {
            ReplayStops("the run asks for RANDOM(" + std::to_string(n) + "), the schedule has \"" +
                        FormatEvent(*e) + "\"");
            return 0;
        }
        Replayed(*e);
        return e->Value;
    }
    ScheduleEvent e;
    e.Kind = EventKind::Random;
    e.Range = n;
    e.Value = RandomBelow(n + 1);
    Record(e);
    return e.Value;
}

void StartSchedule() {
    const ScheduleOptions &o = ScheduleSettings;
    CloseRecord("break"); // a record left open by a run that never ended
    Sched.plain = true;
    Sched.chosen = o.Choose && Options.OptTrace;
    Sched.replaying = !o.Replay.empty();
    Sched.mismatched = false;
    Sched.replayName = o.Replay;
    Sched.replay = Schedule{};
    Sched.next = 0;
    Sched.recordName = o.Record;
    Sched.events = 0;

    if (o.Seed) {
        Sched.seed = *o.Seed;
    } else if (Rng.fixed) {
        Sched.seed = Rng.fixedSeed;
    } else {
        // A short seed, easy to type again: 32 bits of the clock, mixed.
        SeedRandom(platform::WallClockNs());
        Sched.seed = RandomBits() & 0xffffffffu;
    }
    SeedRandom(Sched.seed);

    const uint64_t fingerprint = ProgramFingerprint();
    if (Sched.replaying) {
        bool ok = false;
        const std::string text = ReadWhole(o.Replay, &ok);
        if (!ok) NoRun("Cannot read schedule file : " + o.Replay);
        std::string error;
        if (!ParseSchedule(text, &Sched.replay, &error))
            NoRun("Schedule file " + o.Replay + " is damaged: " + error);
        if (Sched.replay.Fingerprint != fingerprint)
            NoRun("Schedule file " + o.Replay +
                  " was recorded for another program (its "
                  "fingerprint differs from this program's)");
    }
    if (!o.Record.empty()) {
        if (!Sched.record.Create(o.Record)) NoRun("Cannot create schedule file : " + o.Record);
        Sched.record.Write(ScheduleHeader(fingerprint) + "\n");
        if (!Sched.replaying) Sched.record.Write("# seed " + std::to_string(Sched.seed) + "\n");
        platform::AtProcessEnd(CloseRecordOnBreak);
    }
    Sched.plain = !Sched.search && !Sched.replaying && !Sched.chosen && !Sched.record.IsOpen();
}

void EndSchedule() {
    CloseRecord(EndText(Machine.Status));
    const bool wasReplay = Sched.replaying;
    Sched.plain = true; // the unit tests' direct calls use the generator
    Sched.chosen = false;
    Sched.replaying = false;
    if (!wasReplay || Sched.mismatched) return;
    const size_t left = Sched.replay.Events.size() - Sched.next;
    const std::string ended = EndText(Machine.Status);
    if (left > 0)
        platform::ScreenWrite("Schedule " + Sched.replayName + " does not fit: the run ended (" +
                              ended + ") after decision " + std::to_string(Sched.events) +
                              ", before the schedule's last " + std::to_string(left) + "\n");
    else if (!Sched.replay.End.empty() && Sched.replay.End != ended)
        platform::ScreenWrite("Schedule " + Sched.replayName + " ends with \"" + Sched.replay.End +
                              "\", but the run ended with \"" + ended + "\"\n");
}

uint64_t RunSeed() {
    return Sched.seed;
}

bool RunReplayed() {
    return !Sched.replayName.empty();
}

std::string ScheduleStatusLine() {
    if (Sched.events == 0 || !(Sched.replaying || Sched.chosen)) return "";
    const ScheduleEvent &e = Sched.lastRun;
    std::string line = "decision " + std::to_string(Sched.events);
    if (Sched.replaying)
        line = "replay of " + Sched.replayName + ", " + line + " of " +
               std::to_string(Sched.replay.Events.size());
    return line + ": process " + std::to_string(e.Process) + " runs, time slice " +
           std::to_string(e.Slice) +
           (Sched.chosen ? (Sched.userChose ? " (your choice)" : " (the scheduler's choice)") : "");
}

bool ReplayMismatched() {
    return Sched.mismatched;
}

void UseSearchSource(SearchSource *source) {
    Sched.search = source;
    Sched.plain = !source && !Sched.replaying && !Sched.chosen && !Sched.record.IsOpen();
}
