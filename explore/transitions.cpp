// The runs of the schedule search: a state's transitions, each a run of
// the interpreter's machine from the state, with every choice it asks for.
#include "explore/searcher.h"

namespace search {

std::vector<ScheduleEvent> &Searcher::Events(const ScheduleEvent &first) {
    events_.clear();
    events_.push_back(first);
    return events_;
}

uint64_t Searcher::RunWith(const std::vector<ScheduleEvent> &events) {
    source_.Events = events.data();
    source_.Count = events.size();
    source_.Next = 0;
    source_.Asked = false;
    captured_.clear();
    const uint64_t before = Machine.Steps;
    codec_.Touched();
    LimitSteps(MainRunMax); // for this run alone
    try {
        ContinueRun();
    } catch (const platform::ProcessEnd &) {
        // Broken off, or a main program that ran on alone until the step
        // budget ended it, which counts (a run ended so does not write
        // back its count of steps).
        ranOut_ = StepBudgetRanOut();
        if (ranOut_) result_.Instructions += MainRunMax;
        throw;
    }
    platform::ConFlush();
    ++result_.Runs;
    lastSteps_ = Machine.Steps - before;
    // A run whose writes are known (GoOn: the one more, or a stretch and the
    // one more), or one stopped inside it, wrote there alone.
    if (scanCount_ > 0 && lastSteps_ <= scanSteps_)
        codec_.TouchedWithin(scanRanges_.data(), scanCount_);
    result_.Instructions += lastSteps_;
    return lastSteps_;
}

std::vector<Choice> Searcher::ChoicesOf(const std::vector<ScheduleEvent> &events,
                                        uint32_t position) {
    std::vector<Choice> choices;
    for (size_t k = 1; k < events.size(); ++k)
        choices.push_back({position, events[k]});
    return choices;
}

void Searcher::Expand(uint32_t id, const uint8_t *state, uint64_t output) {
    if (IsRoot(id)) {
        // The start: the main program runs up to the first decision or the end.
        std::vector<ScheduleEvent> none;
        Branch(state, none, [&](const std::vector<ScheduleEvent> &ev, uint64_t) {
            Step step;
            for (const ScheduleEvent &e : ev)
                step.Choices.push_back({0, e});
            step.Via.Ended = Machine.Status != RunStatus::Running;
            Arrive(0, step, captured_, 0, OutputHash(output, captured_));
        });
        return;
    }
    const int going = nodes_[id].Going;
    unsigned ready = 0;
    for (int p = 1; p <= ProcessMax; ++p)
        ready |= static_cast<unsigned>(ReadyIn(Machine, p)) << p;
    const unsigned taken = TakenTurns(id, ready);
    for (int p = 1; p <= ProcessMax; ++p) {
        if (!(ready >> p & 1)) continue;
        if (taken >> p & 1) continue;
        if (p == going) {
            GoOn(id, state, output, p, false);
            continue;
        }
        // A decision for p. A turn that begins with own-area
        // instructions needs no switch before its first other one;
        // otherwise the earliest switch is after two instructions.
        codec_.Decode(state);
        const AreaCheck first = CheckNextInstruction(Machine, p);
        foreign_ = foreign_ || first.Foreign;
        if (reduce_ && first.OwnOnly) {
            GoOn(id, state, output, p, true, true);
            continue;
        }
        std::vector<ScheduleEvent> &events = Events(RunEvent(p, 1));
        Branch(state, events, [&](const std::vector<ScheduleEvent> &ev, uint64_t steps) {
            Step step;
            step.Via.Process = static_cast<uint8_t>(p);
            step.Via.NewTurn = true;
            step.Via.Count = 2;
            step.Choices = ChoicesOf(ev, 1);
            Reached(id, output, step, steps == 2, p);
        });
    }
}

unsigned Searcher::TakenTurns(uint32_t id, unsigned ready) {
    // What p does from a state depends on the machine alone, not on whose
    // turn was going on: a new turn of p runs the same from every state
    // where p is not going, and one that begins with an own-area
    // instruction runs what p's going on runs (GoOn). So a state of this
    // machine with another going process q (0: none), once entered and
    // left, has made the transition of p that this state would make, when
    // p is going at neither of the two, or when p begins with an own-area
    // instruction. Every state it reached has been entered since and left
    // (none is on the path: no cycle closes through it that was not found
    // then), and every end it reached was found. A state of this machine
    // still on the path is not taken.
    if (limits_.Order != SearchOrder::Depth || !limits_.TakenTurns || ready == 0) return 0;
    const int going = nodes_[id].Going;
    const unsigned others = (ready | 1u) & ~(1u << going); // their going processes
    result_.TurnKeys += static_cast<uint64_t>(std::popcount(others));
    // Their keys differ from this one in the going process's bits alone.
    const uint64_t key = nodes_[id].Fingerprint;
    unsigned left = 0;
    entered_.ForNear(key, GoingBits, [&](uint64_t near) {
        const uint64_t q = (near ^ key) ^ static_cast<uint64_t>(going);
        if ((near ^ key) >> GoingBits != 0 || !(others >> q & 1)) return;
        if (!onPath_.Contains(near)) left |= 1u << q;
    });
    unsigned taken = 0;
    for (int p = 1; p <= ProcessMax; ++p) {
        if (!(ready >> p & 1)) continue;
        if (p != going && (left & ~(1u << p)) != 0) { // a new turn there too
            taken |= 1u << p;
            continue;
        }
        // Else the state where p goes, or here where p goes, any other one.
        if (!reduce_ || (left & (p == going ? ~0u : 1u << p)) == 0) continue;
        const AreaCheck first = CheckNextInstruction(Machine, p);
        foreign_ = foreign_ || first.Foreign;
        if (first.OwnOnly) taken |= 1u << p;
    }
    return taken;
}

bool Searcher::PausedAtDecision() const {
    return Machine.Status == RunStatus::ReplayStopped && source_.Asked &&
           source_.AskedKind == EventKind::Run;
}

void Searcher::GoOn(uint32_t id, const uint8_t *state, uint64_t output, int p, bool newTurn,
                    bool standing) {
    // The cells the runs below may write (NextWrites): from `low` to
    // `high` for the instructions of p's own area, the stretches of
    // scanRanges_ for the one more; the scans look there alone.
    const ProcessEntry &entry = Machine.ProcessTable[static_cast<size_t>(p)];
    int low = 0, high = 0;
    bool bounded = false;
    uint32_t own = 0;
    // Own-area instructions run a stretch at a time where they can
    // (OwnStretch); a stretch that stops inside (a run-time error) is run
    // again from the start one instruction at a time, as its schedule says.
    // A step of p's turn of `count` instructions.
    const auto turnStep = [&](uint32_t count) {
        Step s;
        s.Via.Process = static_cast<uint8_t>(p);
        s.Via.NewTurn = newTurn;
        s.Via.Count = count;
        return s;
    };
    bool joined = true; // a stretch and the one more may run as one
    for (bool stretches = limits_.OwnStretches;;) {
        if (!standing) codec_.Decode(state);
        standing = false;
        low = StackSize + 1, high = -1;
        bounded = limits_.BoundedScans;
        own = 0;
        bool again = false, apart = false;
        while (reduce_ && own < OwnRunMax) {
            const AreaCheck check = CheckNextInstruction(Machine, p);
            foreign_ = foreign_ || check.Foreign;
            if (!check.OwnOnly) break;
            int first = 0, last = -1;
            StretchEnd end;
            const int most = static_cast<int>(std::min<uint32_t>(OwnStretchMax, OwnRunMax - own));
            const int stretch =
                stretches ? stretchMemo_.Find(Machine, p, most, first, last, end) : 0;
            const bool join = stretch >= 1 && end.Known && bounded && own + stretch < OwnRunMax &&
                              joined && !Wakes(end);
            if (join && limits_.CheckStretchEnds) {
                CheckStretchEnd(p, stretch, end);
                apart = true;
                break;
            }
            if (join) {
                // The stretch and the one more in a single run, the cells
                // they may write known beforehand.
                foreign_ = foreign_ || end.Check.Foreign;
                scanRanges_[scanCount_++] = {std::min(low, first), std::max(high, last)};
                ForStretches(end.Writes, end.Top, [&](int from, int to) {
                    scanRanges_[scanCount_++] = {from, to};
                });
                scanSteps_ = static_cast<uint64_t>(stretch) + 1;
                const uint64_t steps = RunWith(Events(RunEvent(p, stretch)));
                // Paused at the next decision, or at a deadlock there (a
                // WAIT that blocked the last ready process).
                const bool paused = PausedAtDecision();
                const bool whole =
                    (paused || Machine.Status == RunStatus::Deadlock) && steps == scanSteps_;
                if (whole) {
                    // From the base, p's own-area instructions and a load, a
                    // store, a WAIT, a SIGNAL that woke nobody or its end:
                    // p's entry alone changed.
                    codec_.TouchedEntry(static_cast<size_t>(p));
                    if (paused) Machine.Status = RunStatus::Running;
                    Step s = turnStep(own + static_cast<uint32_t>(stretch) + 1);
                    Reached(id, output, s, true, p);
                }
                scanCount_ = 0;
                scanSteps_ = 1;
                if (whole) return;
                again = true; // stopped inside: one instruction at a time, as below
                break;
            }
            if (stretch >= 2) {
                if (bounded) {
                    low = std::min(low, first);
                    high = std::max(high, last);
                }
                const uint64_t steps = RunWith(Events(RunEvent(p, stretch - 1)));
                if (!PausedAtDecision() || steps != static_cast<uint64_t>(stretch) ||
                    !ReadyIn(Machine, p)) {
                    again = true;
                    break;
                }
                Machine.Status = RunStatus::Running;
                if (limits_.CheckStretchEnds && end.Pc >= 0) {
                    ++result_.StretchEnds;
                    result_.StretchEndsWrong += entry.pc != end.Pc || entry.top != end.Top;
                }
                own += static_cast<uint32_t>(stretch);
                continue;
            }
            if (bounded) {
                const WriteSet writes = NextWrites(Machine, p);
                bounded = writes.Known;
                ForStretches(writes, entry.top, [&](int from, int to) {
                    low = std::min(low, from);
                    high = std::max(high, to);
                });
            }
            const uint64_t steps = RunWith(Events(RunEvent(p, 0)));
            ++own;
            const bool paused = PausedAtDecision();
            if (paused) Machine.Status = RunStatus::Running;
            if (!paused || steps != 1 || !ReadyIn(Machine, p)) {
                // The run stopped in it (a run-time error of p's own).
                Step s = turnStep(own);
                Reached(id, output, s, false, p);
                return;
            }
        }
        if (apart) { // from the start again, the stretch and the one more apart
            joined = false;
            continue;
        }
        if (!again) break;
        stretches = false;
    }
    if (own == OwnRunMax) {
        Arrive(id, turnStep(own), "", p, output);
        return;
    }
    if (!reduce_) { // else the loop above checked the instruction it stopped at
        const AreaCheck check = CheckNextInstruction(Machine, p);
        foreign_ = foreign_ || check.Foreign;
    }
    // The state after the own-area instructions, where the one more
    // begins: it is run from there at once, and the scan after it takes
    // the cells the own-area instructions may have written too; or,
    // when it may ask for a choice (each of whose branches starts
    // there) or its writes are not known, that state is kept as the mark.
    const uint8_t *before = state;
    const WriteSet writes = NextWrites(Machine, p);
    bounded = bounded && writes.Known;
    if (own > 0 && bounded && !MayChoose(Machine, p)) {
        before = Here;
        scanRanges_[scanCount_++] = {low, high};
    } else if (own > 0) {
        if (bounded)
            codec_.Scan(output, low, high);
        else
            codec_.Scan(output);
        codec_.Mark();
        before = nullptr; // the mark
    }
    if (writes.Known && limits_.BoundedScans)
        ForStretches(writes, entry.top, [&](int first, int last) {
            scanRanges_[scanCount_++] = {first, last};
        });
    std::vector<ScheduleEvent> &events = Events(RunEvent(p, 0));
    Branch(before, events, [&](const std::vector<ScheduleEvent> &ev, uint64_t steps) {
        Step s = turnStep(own + 1);
        s.Choices = ChoicesOf(ev, own + 1);
        Reached(id, output, s, steps == 1, p);
    });
    scanCount_ = 0;
}

bool Searcher::Wakes(const StretchEnd &end) {
    if (!end.MayChoose || end.Writes.Count == 0) return false;
    const int semaphore = end.Writes.Blocks[0].First;
    for (const ProcessEntry &e : Machine.ProcessTable)
        if (e.suspend == semaphore) return true;
    return false;
}

void Searcher::CheckStretchEnd(int p, int stretch, const StretchEnd &end) {
    const uint64_t steps = RunWith(Events(RunEvent(p, stretch - 1)));
    const bool paused = PausedAtDecision();
    if (paused) Machine.Status = RunStatus::Running;
    const AreaCheck check = CheckNextInstruction(Machine, p);
    const WriteSet writes = NextWrites(Machine, p);
    // A stretch that stops inside (a run-time error) runs apart as well.
    if (!paused || steps != static_cast<uint64_t>(stretch) || !ReadyIn(Machine, p)) return;
    ++result_.StretchEnds;
    const ProcessEntry &e = Machine.ProcessTable[static_cast<size_t>(p)];
    if (e.pc != end.Pc || e.top != end.Top || check.OwnOnly || check.Foreign != end.Check.Foreign ||
        MayChoose(Machine, p) != end.MayChoose || writes != end.Writes)
        ++result_.StretchEndsWrong;
}

bool Searcher::MayChoose(const MachineState &m, int p) {
    const int pc = m.ProcessTable[static_cast<size_t>(p)].pc;
    if (static_cast<unsigned>(pc) > CodeMax) return true;
    switch (static_cast<Opcode>(Tables.CodeTable[static_cast<size_t>(pc)].op)) {
        case Opcode::Signal:
        case Opcode::StandardFunction:
        case Opcode::ExitProcedure:
        case Opcode::ExitFunction: return true;
        default: return false;
    }
}

void Searcher::Reached(uint32_t id, uint64_t output, Step &step, bool whole, int p) {
    const bool going = whole && Machine.Status == RunStatus::Running && ReadyIn(Machine, p);
    step.Via.Ended = !going;
    Arrive(id, step, captured_, going ? p : 0, OutputHash(output, captured_));
}

} // namespace search
