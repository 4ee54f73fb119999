// The search's report and its schedule files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "explore/explore.h"
#include "explore/reduction.h"
#include "explore/search.h"
#include "interp/machine.h"
#include "interp/schedule.h"
#include "platform/console.h"
#include "platform/textfile.h"
#include "program/instructions.h"
#include "program/tables.h"

namespace {

// The states the first, guided search for a deadlock may store: a few
// tenths of a second at most.
constexpr uint64_t NearStates = 100000;

void Line(const std::string &text = "") {
    platform::ConWriteLine(text);
}

// Whether the program may read the console (a READ or READLN reads the file
// selected last, which may be the console).
bool ReadsConsole() {
    return ProgramHas(Opcode::Read) || ProgramHas(Opcode::ReadLine) ||
           ProgramHas(Opcode::StandardFunction, FnEof) ||
           ProgramHas(Opcode::StandardFunction, FnEoln);
}

std::string Plural(uint64_t n, const std::string &one, const std::string &many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A name without its padding blanks.
std::string Trimmed(const Name10 &name) {
    std::string text = Name10Text(name);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A variable of the main program at data address a, as the source names it:
// NAME, or NAME[i] for an element of a one-dimensional array; empty when
// none holds it.
std::string VariableAt(int a) {
    for (int i = 1; i <= IdentMax; ++i) {
        const IdentEntry &e = Tables.IdentTable[static_cast<size_t>(i)];
        if (e.Obj != ObjVariable || e.Lev != 1) continue;
        int size = 1;
        if (e.Typ == TypeArray && e.Ref >= 1 && e.Ref <= ArrayMax)
            size = Tables.ArrayTable[static_cast<size_t>(e.Ref)].Size;
        else if (e.Typ == TypeRecord && e.Ref >= 1 && e.Ref <= BlockMax)
            size = Tables.BlockTable[static_cast<size_t>(e.Ref)].Vsze;
        if (a < e.Adr || a >= e.Adr + std::max(size, 1)) continue;
        std::string name = Trimmed(e.name);
        if (e.Typ == TypeArray && e.Ref >= 1 && e.Ref <= ArrayMax) {
            const ArrayEntry &t = Tables.ArrayTable[static_cast<size_t>(e.Ref)];
            if (t.Elsz == 1)
                name.append("[").append(std::to_string(t.Low + (a - e.Adr))).append("]");
        }
        return name;
    }
    return "";
}

std::string RoutineOf(const MachineState &m, int k) {
    const int base = m.ProcessTable[static_cast<size_t>(k)].base;
    if (!ValidFrameBase(base)) return "";
    const int ident = m.DataStack[static_cast<size_t>(base + FrameRoutine)].Int();
    if (ident < 0 || ident > IdentMax) return "";
    return Trimmed(Tables.IdentTable[static_cast<size_t>(ident)].name);
}

// " at line N: TEXT" for code index c, or " at code index c" without the source.
std::string Where(int c, const std::vector<SourceLine> &source) {
    const SourceLine *line = nullptr;
    int number = 0;
    for (size_t i = 0; i < source.size(); ++i)
        if (source[i].Code <= c) {
            line = &source[i];
            number = static_cast<int>(i);
        }
    if (!line) return " at code index " + std::to_string(c);
    std::string text = line->Text;
    const size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? "" : text.substr(first);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return " at line " + std::to_string(number) + ": " + text;
}

// Where each process stands at the end of a finding's schedule.
void ShowProcesses(const Finding &f, const std::vector<SourceLine> &source) {
    const MachineState &m = f.End;
    for (int k = 0; k <= ProcessMax; ++k) {
        const ProcessEntry &p = m.ProcessTable[static_cast<size_t>(k)];
        const bool current = k == m.CurrentProcess && f.Status != RunStatus::Deadlock &&
                             f.Status != RunStatus::Running;
        if (!p.active && !current) continue;
        std::string text = "    process " + std::to_string(k) + " " + RoutineOf(m, k);
        if (current) {
            text +=
                std::string(" stopped with ") + RunStatusText(f.Status) + Where(p.pc - 1, source);
        } else if (p.suspend != 0) {
            const std::string name = VariableAt(p.suspend);
            // Its pc is past the WAIT.
            text += " waits on " + (name.empty() ? "" : name + " ") + "(address " +
                    std::to_string(p.suspend) + ")" + Where(p.pc - 1, source);
        } else {
            text += " is ready" + Where(p.pc, source);
        }
        Line(text);
    }
}

std::string EndText(RunStatus s) {
    switch (s) {
        case RunStatus::Finished: return "finished";
        case RunStatus::Deadlock: return "deadlock";
        default: return std::string("error ") + RunStatusText(s);
    }
}

// The shortest schedules to the deadlock and the errors, and whether each
// was searched for.
struct ShortestWays {
    const SearchResult *Found = nullptr;
    bool DeadlockSearched = false, ErrorsSearched = false;
};

// The limits of the guided search for the shortest schedule to a deadlock
// (SearchLimits::Guided), within `limits`.
SearchLimits ShortestDeadlock(SearchLimits limits) {
    limits.Order = SearchOrder::Decisions;
    limits.StopWhenFound = true;
    limits.Targets = {RunStatus::Deadlock};
    return limits;
}

class Report {
  public:
    Report(const std::string &command, const std::vector<SourceLine> &source, const SearchResult &r,
           ShortestWays shortest = {})
        : command_(command), source_(source), r_(r), shortest_(shortest) {
        base_ = Options.SourceName.substr(0, Options.SourceName.find('.'));
    }

    void Write() {
        Line();
        Line("Schedule search of " + base_ + ": every schedule the scheduler can produce");
        Line();
        Deadlock();
        Errors();
        Outputs();
        Cycle();
        Summary();
    }

  private:
    // Writes the schedule file of a finding; the file's name, or empty.
    std::string Save(const Finding &f, const std::string &what) {
        const std::string name = base_ + "-" + what + ".sch";
        platform::TextWriter w;
        if (!w.Create(name)) {
            Line("  (cannot create schedule file " + name + ")");
            return "";
        }
        w.Write(ScheduleHeader(ProgramFingerprint()) + "\n");
        w.Write("# found by the schedule search: " + what + "\n");
        if (f.Status == RunStatus::Running)
            w.Write("# its end is a state it was in before: the schedule can go round for ever\n");
        for (const ScheduleEvent &e : f.Events)
            w.Write(FormatEvent(e) + "\n");
        if (f.Status != RunStatus::Running) w.Write("end " + EndText(f.Status) + "\n");
        if (!w.Close()) {
            Line("  (cannot write schedule file " + name + ")");
            return "";
        }
        return name;
    }

    void Commands(const std::string &file) {
        if (file.empty()) return;
        const std::string mode = Options.RunMode == 'E' ? " -E" : " -R";
        Line("    " + command_ + mode + " --replay=" + file);
        Line("    " + command_ + " -T200 --replay=" + file + "   (in the trace window" +
             (Options.RunMode == 'E' ? ")" : ", after " + command_ + " -C)"));
    }

    void Schedule(const Finding &f, const std::string &what, const std::string &lead) {
        const std::string file = Save(f, what);
        char when[64];
        std::snprintf(when, sizeof when, " (found after %llu states, %.2f s)",
                      static_cast<unsigned long long>(f.FoundAfter), f.FoundSeconds);
        Line(lead + Plural(f.Decisions, "scheduling decision", "scheduling decisions") +
             (file.empty() ? "" : ", in " + file) + (f.Status == RunStatus::Running ? "" : when));
        Commands(file);
    }

    std::string NotFound(const std::string &what) const {
        return r_.Complete ? "No " + what + " can be reached."
                           : "No " + what + " was found " + Part() + ".";
    }

    // Where an incomplete search looked.
    std::string Part() const {
        if (r_.PreemptionBound < 0) return "in the part searched";
        return "in the schedules with at most " +
               Plural(static_cast<uint64_t>(r_.PreemptionBound), "preemption", "preemptions");
    }

    void Deadlock() {
        const Finding *shortest =
            shortest_.Found && shortest_.Found->Deadlock ? &*shortest_.Found->Deadlock : nullptr;
        if (!r_.Deadlock && !shortest) {
            Line(NotFound("deadlock"));
            Line();
            return;
        }
        Line("A DEADLOCK can be reached.");
        if (r_.Deadlock) {
            Ways(*r_.Deadlock, shortest, shortest_.DeadlockSearched, "deadlock");
        } else {
            // Found by the search for the shortest alone.
            Line("  the fewest preemptions: not found within the limits of the search for it");
            Shortest(*shortest, "deadlock");
        }
        Line("  at its end:");
        ShowProcesses(r_.Deadlock ? *r_.Deadlock : *shortest, source_);
        Line();
    }

    void Errors() {
        if (r_.Errors.empty()) {
            Line(NotFound("run-time error"));
            Line();
            return;
        }
        int n = 0;
        for (const auto &[status, f] : r_.Errors) {
            Line(std::string("A run-time error can be reached: ") + RunStatusText(status) + ".");
            Ways(f,
                 shortest_.Found && shortest_.Found->Errors.count(status)
                     ? &shortest_.Found->Errors.at(status)
                     : nullptr,
                 shortest_.ErrorsSearched, "error" + std::to_string(++n));
            Line("  at its end:");
            ShowProcesses(f, source_);
        }
        Line();
    }

    void Outputs() {
        if (r_.DistinctOutputs == 0) {
            Line(r_.Complete ? "No run ends normally." : "No normal end was found " + Part() + ".");
            Line();
            return;
        }
        Line(std::string(r_.Complete ? "Complete runs print " : "Complete runs found print ") +
             Plural(r_.DistinctOutputs, "output", "different outputs") +
             (r_.DistinctOutputs > r_.Outputs.size()
                  ? " (the first " + std::to_string(r_.Outputs.size()) + " shown)"
                  : "") +
             ":");
        int n = 0;
        for (const Finding &f : r_.Outputs) {
            ++n;
            Schedule(f, "output" + std::to_string(n), "  output " + std::to_string(n) + ", after ");
            std::string text = f.Output;
            if (!text.empty() && text.back() == '\n') text.pop_back();
            if (text.empty() && f.Output.empty()) Line("    (nothing)");
            for (size_t at = 0; at <= text.size() && !f.Output.empty();) {
                size_t end = text.find('\n', at);
                if (end == std::string::npos) end = text.size();
                Line("    | " + text.substr(at, end - at));
                at = end + 1;
            }
        }
        Line();
    }

    void Cycle() {
        if (!r_.Cycle) {
            Line(r_.Complete ? "No run goes on for ever: every schedule ends."
                             : "No endless run was found " + Part() + ".");
        } else {
            Line("The program can run for ever: a schedule comes back to a state it was in.");
            Schedule(*r_.Cycle, "cycle", "  a schedule into the cycle and once round it: ");
            Line("  where the processes stand in the state that repeats:");
            ShowProcesses(*r_.Cycle, source_);
        }
        Line();
    }

    void Summary() {
        char mem[32], secs[32];
        std::snprintf(mem, sizeof mem, "%.1f MB", static_cast<double>(r_.Memory) / (1 << 20));
        std::snprintf(secs, sizeof secs, "%.2f s", r_.Seconds);
        Line("Searched: " + Plural(r_.States, "state", "states") + " stored, " +
             Plural(r_.Transitions, "transition", "transitions") + ", " +
             std::to_string(r_.Instructions) + " instructions run, the longest path " +
             Plural(r_.Deepest, "transition", "transitions") + ", " + secs + ", " + mem + ".");
        if (r_.Workers > 1)
            Line("It ran on " + std::to_string(r_.Workers) +
                 " workers (processes), each owning a share of the states.");
        if (r_.Complete) {
            Line("The search is complete: what it did not find cannot happen.");
        } else {
            Line("The search is NOT complete: " + r_.Stopped + "; it expanded " +
                 std::to_string(r_.Expanded) + " of the " + std::to_string(r_.States) +
                 " states stored. What it did not find may still happen.");
        }
        if (r_.Exact) {
            Line("States were compared whole (--exact): no state was taken for another.");
            return;
        }
        // With n fingerprints of 64 bits, the chance that any two agree is
        // about n^2 / 2^65, and that any of k keys looked for agrees with
        // one of them about k n / 2^64.
        const double n = static_cast<double>(r_.States), k = static_cast<double>(r_.TurnKeys);
        char chance[32];
        std::snprintf(chance, sizeof chance, "%.1e", (n / 2 + k) * n / std::ldexp(1.0, 64));
        Line("States are told apart by 64-bit fingerprints: the chance that two of them agree "
             "(and a state is taken for another) is about " +
             std::string(chance) + " (--exact compares them whole).");
    }

    // An end found first in the order of preemptions, then the shortest
    // schedule to the same end when the search in the order of decisions
    // (`searched`) found it. An end the report's own search found in the
    // order of decisions has its shortest schedule alone.
    void Ways(const Finding &f, const Finding *shortest, bool searched, const std::string &what) {
        if (r_.Order == SearchOrder::Decisions) {
            Shortest(f, what);
            return;
        }
        Schedule(f, what,
                 f.Least ? "  the fewest preemptions (" + std::to_string(f.Cost) + "): "
                         : "  one with " + Plural(f.Cost, "preemption", "preemptions") +
                               " (the first found): ");
        if (shortest)
            Shortest(*shortest, what);
        else if (searched)
            Line("  the shortest: not found within the limits of the search for it");
    }

    // A schedule found in the order of decisions: the shortest, unless the
    // search stopped before it was certain.
    void Shortest(const Finding &f, const std::string &what) {
        Schedule(f, what + "-shortest",
                 f.Least ? "  the shortest: " : "  a short one (the first found): ");
    }

    std::string command_;
    const std::vector<SourceLine> &source_;
    const SearchResult &r_;
    ShortestWays shortest_;
    std::string base_;
};

} // namespace

bool ExploreProgram(const std::string &command, const std::vector<SourceLine> &source) {
    std::string input;
    if (ReadsConsole())
        for (int c; (c = platform::ConGet()) >= 0;)
            input.push_back(static_cast<char>(c));
    SearchLimits limits;
    limits.Order = SearchOrder::Preemptions;
    limits.MaxStates = ExploreSettings.MaxStates;
    limits.MaxMemory = ExploreSettings.MaxMemory;
    limits.MaxPreemptions = ExploreSettings.MaxPreemptions;
    limits.Exact = ExploreSettings.Exact;
    limits.Workers = ExploreSettings.Workers;
    if (ExploreSettings.DepthFirst) limits.Order = SearchOrder::Depth;
    const bool progress = isatty(2) != 0;
    // First the guided search for the shortest schedule to a deadlock,
    // within a small bound: it finds one at once where one is near, and the
    // report keeps it even when the searches after it are broken off. Not
    // under a bound of preemptions, which bounds what the report covers.
    SearchResult shortest; // the shortest schedules to the deadlock and the errors
    bool near = false;
    if (limits.MaxPreemptions < 0) {
        SearchLimits nearest = ShortestDeadlock(limits);
        nearest.MaxStates = limits.MaxStates ? std::min(limits.MaxStates, NearStates) : NearStates;
        const SearchResult early = SearchSchedules(nearest, input, progress);
        if (early.Interrupted) {
            Report(command, source, early).Write();
            return false;
        }
        near = early.Deadlock && early.Deadlock->Least;
        if (near) shortest.Deadlock = early.Deadlock;
    }

    SearchResult result = SearchSchedules(limits, input, progress);
    bool broken = result.Interrupted;
    // The deadlock and the errors found again in the order of preemptions
    // after a depth-first search, and in the order of decisions.
    limits.StopWhenFound = true;
    if (result.Deadlock) limits.Targets.push_back(RunStatus::Deadlock);
    for (const auto &[status, f] : result.Errors)
        limits.Targets.push_back(status);
    if (!broken && !limits.Targets.empty() && limits.Order == SearchOrder::Depth) {
        limits.Order = SearchOrder::Preemptions;
        const SearchResult fewest = SearchSchedules(limits, input, progress);
        broken = fewest.Interrupted;
        if (fewest.Deadlock && result.Deadlock) result.Deadlock = fewest.Deadlock;
        for (const auto &[status, f] : fewest.Errors)
            if (result.Errors.count(status)) result.Errors[status] = f;
    }
    // The deadlock's by a search of its own, which its guidance keeps small
    // (SearchLimits::Guided), unless the first found it; the errors' together.
    limits.Order = SearchOrder::Decisions;
    bool deadlockSearched = near, errorsSearched = false;
    if (!broken && result.Deadlock && !near) {
        const SearchResult found = SearchSchedules(ShortestDeadlock(limits), input, progress);
        broken = found.Interrupted;
        deadlockSearched = !broken;
        shortest.Deadlock = found.Deadlock;
    }
    if (!broken && !result.Errors.empty()) {
        SearchLimits errors = limits;
        std::erase(errors.Targets, RunStatus::Deadlock);
        SearchResult found = SearchSchedules(errors, input, progress);
        broken = found.Interrupted;
        errorsSearched = !broken;
        shortest.Errors = std::move(found.Errors);
    }
    Report(command, source, result, {&shortest, deadlockSearched, errorsSearched}).Write();
    return !broken;
}
