// The schedule search: every schedule the scheduler can produce, explored
// breadth-first over the machine states at scheduling decisions.
//
// A transition runs from one decision to the next on the interpreter's own
// machine: the process chosen runs its first instruction and the `slice`
// further ones (1..8) unless it blocks or ends first, and every SIGNAL that
// releases one of several waiters and every RANDOM(N) inside the turn
// branches over all its choices. A turn is lengthened one instruction at a
// time, so that the eight slices of one process cost nine instructions and
// each stops at a state of its own. States are recognised by their
// fingerprint (state.h), in the exact mode by their whole packed form as
// well; breadth-first order finds every end first by its
// fewest scheduling decisions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "explore/state.h"
#include "interp/schedule.h"

// The order of the search: by the scheduling decisions from the start (the
// shortest schedules first) or by the preemptions (a switch away from a
// process that could go on; the easiest schedules to follow first), both
// breadth-first; or depth-first, keeping for a state off the current path
// nothing but its fingerprint (8 bytes and the table's slack), where a
// finding's schedule is the path that reached it first.
enum class SearchOrder : uint8_t { Decisions, Preemptions, Depth };

struct SearchLimits {
    uint64_t MaxStates = 0; // 0: none
    uint64_t MaxMemory = 0; // bytes; 0: none
    // In the order of preemptions: only the schedules with at most this
    // many preemptions (-1: all).
    int64_t MaxPreemptions = -1;
    bool Reduce = true; // run own-area instructions without a switch (reduction.h)
    SearchOrder Order = SearchOrder::Decisions;
    // Stop as soon as each of these ends is found at its least cost.
    bool StopWhenFound = false;
    std::vector<RunStatus> Targets;
    // When the deadlock is the one end looked for in the order of decisions:
    // take first the states from which the fewest decisions can still reach
    // one (their cost and the ready processes that must each still block or
    // end in a turn of their own), and among those the costliest, as an A*
    // search does. That estimate is never above what is left and never falls
    // by more than a transition costs, so the first deadlock of a cost no
    // queued state's estimate can undercut is a shortest one. Such a search
    // goes alone.
    bool Guided = true;
    // Keep every state whole and compare it when fingerprints agree, so that
    // two states are never taken for one.
    bool Exact = false;
    // The bits of the fingerprint kept: fewer only to force collisions in tests.
    int FingerprintBits = 64;
    // After a run, compare only the cells it can have written (false: the
    // whole stack, for tests that check that nothing written is missed).
    bool BoundedScans = true;
    // Run a process's own-area instructions a stretch at a time where they
    // can be known to be of its own area beforehand (false: one at a time,
    // for tests that compare).
    bool OwnStretches = true;
    // Compare where each stretch of own-area instructions stops with what
    // was known of it beforehand (StretchEnds); where a stretch and the
    // instruction after it would run as one, run them apart (for tests).
    bool CheckStretchEnds = false;
    // Depth-first, pass over a transition that a state of the same machine,
    // with another process's turn going on, has made already (false: make
    // every transition, for tests that compare).
    bool TakenTurns = true;
    // The most stack parts the workers' shared pools take (0: as many as
    // they hold; fewer only for tests of pools that fill up).
    uint32_t SharedParts = 0;
    // Processes that share the breadth-first search, each owning the states
    // whose fingerprints fall to it (2 to WorkerGroup::Most; 1: alone). Not
    // in the depth-first order, the exact mode, or for a program with data
    // files: those search alone.
    int Workers = 1;
};

// An end the search reached, with the schedule from the start.
struct Finding {
    RunStatus Status = RunStatus::Running;
    std::vector<ScheduleEvent> Events;
    uint64_t Decisions = 0; // scheduling decisions in Events
    std::string Output;     // what the run printed
    MachineState End;       // the machine at the end
    uint32_t Cost = 0;      // its decisions or preemptions (SearchOrder; Depth: preemptions)
    // No schedule has a lower cost: not so in the depth-first order, nor when
    // the search stopped before every state of a lower cost was expanded.
    bool Least = true;
    uint64_t FoundAfter = 0; // states stored when it was found
    double FoundSeconds = 0; // and the time since the search began
};

struct SearchResult {
    bool Complete = false;
    bool Interrupted = false; // broken off (or a main program that ran on alone)
    std::string Stopped;      // why an incomplete search stopped
    // The bound of --max-preemptions when it cut the search (-1: it did not):
    // every schedule within it was searched.
    int64_t PreemptionBound = -1;
    uint64_t States = 0, Expanded = 0, Transitions = 0, Runs = 0, Instructions = 0;
    uint64_t Deepest = 0; // scheduling decisions on the longest path stored
    // Depth-first: the keys of states of the same machine looked for
    // (TakenTurns), each of which could be taken for another state.
    uint64_t TurnKeys = 0;
    // With SearchLimits::CheckStretchEnds: the ends compared, and those not
    // as known beforehand.
    uint64_t StretchEnds = 0, StretchEndsWrong = 0;
    uint64_t StretchesKept = 0; // stretches planned once and found again (StretchMemo)
    double Seconds = 0;
    uint64_t Memory = 0; // bytes at the peak, as the search counts them
    std::optional<Finding> Deadlock;
    std::map<RunStatus, Finding> Errors;
    std::vector<Finding> Outputs; // the first of each distinct output, up to OutputsKept
    uint64_t DistinctOutputs = 0;
    std::optional<Finding> Cycle;               // a schedule that reaches a state again
    bool Reduced = false;                       // the reduction was used
    bool Exact = false;                         // states were compared whole (SearchLimits::Exact)
    SearchOrder Order = SearchOrder::Decisions; // the order it searched in
    int Workers = 1;                            // the processes that searched
};

constexpr size_t OutputsKept = 20;

// Searches the program in the tables with `input` as its console input;
// a progress line goes to the screen at most once a second when `progress`.
SearchResult SearchSchedules(const SearchLimits &limits, const std::string &input, bool progress);
