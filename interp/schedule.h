// Schedules: the choices a run leaves open and where they come from.
//
// A run leaves three kinds of choice open: at each scheduling decision the
// process to run and its time slice, at each SIGNAL that releases a process
// which of the waiters it releases, and the value of each RANDOM(n). They come
// from one schedule source: the random generator (seeded from the clock, or
// with a seed given), a schedule file being replayed, or, with the trace
// window, the user at the keyboard. Whatever the source, a run can record its
// choices in a schedule file, which a later run replays.
//
// The schedule file is text, one item a line:
//
//   halvic schedule 1 program 3f09c2a1d4e5b607
//   # seed 1234567
//   run 2 5
//   signal 1
//   random 10 7
//   end deadlock
//
// The first line names the format, its version (1) and the program's
// fingerprint (ProgramFingerprint, 16 hexadecimal digits). Then one event a
// line, in the order the run meets them: "run P S" (process P, 1..9, runs
// with time slice S, 1..8: S further instructions after the first), "signal
// P" (a SIGNAL released process P, 0..9) and "random N V" (RANDOM(N) gave V,
// 0 <= V <= N). RANDOM(-1), which has one value, and a SIGNAL that releases
// nobody are no events. The optional last line "end" names how the run ended:
// finished, deadlock, break (the user broke it off) or "error" followed by the
// run-time error's text. Lines beginning with "#" and empty lines are
// comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- The options of a run ---------------------------------------------------

struct ScheduleOptions {
    std::optional<uint64_t> Seed; // --seed=N
    std::string Record;           // --record=FILE; empty: no record
    std::string Replay;           // --replay=FILE; empty: no replay
    bool Choose = false;          // --choose: the user picks at each decision (option T)
};

inline ScheduleOptions ScheduleSettings;

inline void ResetScheduleSettings() {
    ScheduleSettings = ScheduleOptions{};
}

// ---- The schedule file --------------------------------------------------------

constexpr int ScheduleVersion = 1;

enum class EventKind : uint8_t { Run, Signal, Random };

struct ScheduleEvent {
    EventKind Kind = EventKind::Run;
    int Process = 0; // Run, Signal
    int Slice = 0;   // Run: 1..8
    int Range = 0;   // Random: N of RANDOM(N)
    int Value = 0;   // Random: 0..N
    int Line = 0;    // where it stands in the file (0 for events made in memory)
};

struct Schedule {
    uint64_t Fingerprint = 0;
    std::vector<ScheduleEvent> Events;
    std::string End; // the "end" line's text after "end "; empty when absent
};

// The fingerprint of the program the tables hold: a 64-bit hash of the code
// and of every table entry the run reads except identifiers' names, so that a
// program compiled in mode R and the same program loaded from its object file
// agree.
uint64_t ProgramFingerprint();

// The lines of a schedule file.
std::string ScheduleHeader(uint64_t fingerprint);
std::string FormatEvent(const ScheduleEvent &event);

// Reads a schedule file's text. On a text that is not a schedule of this
// version, or a line that is no event, returns false with the reason in
// *error (naming the line); checks the events' own ranges, not the program.
bool ParseSchedule(std::string_view text, Schedule *schedule, std::string *error);

// ---- The run's schedule ---------------------------------------------------------

// Called by Interpret at start-up, after the tables are loaded: draws or takes
// the seed and seeds the generator, reads the schedule to replay and opens the
// record. A schedule file that cannot be read, is damaged or belongs to another
// program, or a record that cannot be created, gets a message on the screen
// and ends the process without a run.
void StartSchedule();
// Called by Interpret when the run has stopped: writes the record's end and
// closes it; for a replay, says on the screen when the run ended before the
// schedule did or otherwise than the schedule says.
void EndSchedule();

// The seed of the current or last run.
uint64_t RunSeed();
// Whether the current or last run replayed a schedule.
bool RunReplayed();
// Whether the current or last run stopped because its replay did not fit.
bool ReplayMismatched();

// ---- The search's schedule source -----------------------------------------------

// The schedule search runs the machine from a state it saved with the events
// of one path. Each choice takes the next event (a "run" event may have time
// slice 0 here: one instruction, used to lengthen a turn step by step); when
// none is left, the run stops at that choice with the status ReplayStopped,
// and Asked says what the choice was: a scheduling decision among the ready
// processes, a SIGNAL's choice among its waiters, or the value of RANDOM(Range).
struct SearchSource {
    const ScheduleEvent *Events = nullptr; // Count of them, owned by the search
    size_t Count = 0;
    size_t Next = 0;
    bool Asked = false;
    EventKind AskedKind = EventKind::Run;
    unsigned Choices = 0; // Run: the ready processes; Signal: the waiters (bits 0..9)
    int Range = 0;        // Random: N of RANDOM(N)
};

// From now on every choice comes from *source; null: the generator again.
void UseSearchSource(SearchSource *source);
// For the trace window of a replay or of a run the user steers: the latest
// scheduling decision, its number and where it came from; empty otherwise.
std::string ScheduleStatusLine();
