// The breadth-first schedule search (search.h).
#include "explore/search.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "explore/reduction.h"
#include "interp/interpret.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

// The visited states: open addressing over fingerprints, each slot a
// fingerprint and the node's number plus one (0: empty).
class VisitedTable {
  public:
    VisitedTable() { Resize(1 << 12); }
    // The node stored under fp, or -1.
    int64_t Find(uint64_t fp) const {
        for (size_t i = fp & mask_; ids_[i] != 0; i = (i + 1) & mask_)
            if (keys_[i] == fp) return ids_[i] - 1;
        return -1;
    }
    void Insert(uint64_t fp, uint32_t id) {
        if ((count_ + 1) * 2 > keys_.size()) Grow();
        size_t i = fp & mask_;
        while (ids_[i] != 0)
            i = (i + 1) & mask_;
        keys_[i] = fp;
        ids_[i] = id + 1;
        ++count_;
    }
    size_t Bytes() const { return keys_.size() * (sizeof(uint64_t) + sizeof(uint32_t)); }

  private:
    void Resize(size_t n) {
        keys_.assign(n, 0);
        ids_.assign(n, 0);
        mask_ = n - 1;
        count_ = 0;
    }
    void Grow() {
        std::vector<uint64_t> keys = std::move(keys_);
        std::vector<uint32_t> ids = std::move(ids_);
        Resize(keys.size() * 2);
        for (size_t i = 0; i < keys.size(); ++i)
            if (ids[i] != 0) Insert(keys[i], ids[i] - 1);
    }
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> ids_;
    size_t mask_ = 0, count_ = 0;
};

// One transition: a process's instructions from one state to the next. A
// turn of the scheduler begins with a decision and its first two
// instructions (NewTurn); the process may then go on, one visible
// instruction at a time (with the own-area instructions before it), each a
// transition of its own, until the scheduler switches. Process 0 is the main
// program's run from the start up to the first decision.
struct Transition {
    uint8_t Process = 0;
    bool NewTurn = false;
    bool Ended = false;     // the process blocked or ended, or the run stopped
    uint32_t Count = 0;     // the process's instructions
    uint32_t ChoicesAt = 0; // into the choice pool
    uint32_t ChoiceCount = 0;
};

// A SIGNAL's or RANDOM's choice and the instruction of the transition
// (1, 2, ...) that made it.
struct Choice {
    uint32_t Position = 0;
    ScheduleEvent Event;
};

// A stored state: the machine at a decision and the process whose turn may
// go on (0: none, the turn ended); how it was first reached.
struct Node {
    uint32_t Parent = 0;
    uint32_t Depth = 0; // transitions from the start
    uint8_t Going = 0;  // the process whose turn may go on
    bool Expanded = false;
    uint32_t Cost = 0; // scheduling decisions or preemptions from the start (SearchOrder)
    Transition Via;
    uint64_t OutputAt = 0;
    uint32_t OutputLength = 0;
    uint64_t Fingerprint = 0;
};

constexpr uint32_t NoParent = UINT32_MAX;
// Own-area instructions run without a stop at most this many in a row.
constexpr uint32_t OwnRunMax = 100000;
// A run of the main program alone is stopped after this many instructions.
constexpr int64_t MainRunMax = 100'000'000;

ScheduleEvent RunEvent(int process, int slice) {
    ScheduleEvent e;
    e.Kind = EventKind::Run;
    e.Process = process;
    e.Slice = slice;
    return e;
}

bool ReadyIn(const MachineState &m, int p) {
    const ProcessEntry &e = m.ProcessTable[static_cast<size_t>(p)];
    return e.active && e.suspend == 0;
}

// The schedule file's events of a sequence of transitions: consecutive
// transitions of one process after a NewTurn are one stretch, written as
// turns of 2 to 9 instructions (the last of a stretch that blocked or ended
// may be shorter), each choice after the turn that made it.
class EventWriter {
  public:
    void Add(const Transition &t, const Choice *choices, size_t count) {
        if (t.Process == 0 || t.NewTurn) Flush();
        if (t.Process == 0) {
            for (size_t k = 0; k < count; ++k)
                events_.push_back(choices[k].Event);
            return;
        }
        process_ = t.Process;
        for (size_t k = 0; k < count; ++k)
            choices_.push_back({length_ + choices[k].Position, choices[k].Event});
        length_ += t.Count;
        ended_ = t.Ended;
    }
    std::vector<ScheduleEvent> Finish() {
        Flush();
        return std::move(events_);
    }

  private:
    void Flush() {
        if (process_ == 0) return;
        std::vector<uint32_t> parts;
        uint32_t rest = length_;
        while (rest > 9) {
            const uint32_t part = ended_ || rest - 9 >= 2 ? 9 : rest - 2;
            parts.push_back(part);
            rest -= part;
        }
        parts.push_back(rest);
        uint32_t done = 0;
        size_t next = 0;
        for (size_t k = 0; k < parts.size(); ++k) {
            const bool last = k + 1 == parts.size();
            const int slice = static_cast<int>(parts[k]) - 1;
            events_.push_back(RunEvent(process_, std::max(1, slice)));
            done += parts[k];
            while (next < choices_.size() && (last || choices_[next].Position <= done))
                events_.push_back(choices_[next++].Event);
        }
        process_ = 0;
        length_ = 0;
        ended_ = false;
        choices_.clear();
    }
    std::vector<ScheduleEvent> events_;
    int process_ = 0;
    uint32_t length_ = 0;
    bool ended_ = false;
    std::vector<Choice> choices_;
};

// A transition being made: its facts and its choices.
struct Step {
    Transition Via;
    std::vector<Choice> Choices;
};

class Searcher {
  public:
    Searcher(const SearchLimits &limits, const std::string &input, bool progress)
        : limits_(limits), started_(), input_(input), progress_(progress), reduce_(limits.Reduce) {
        for (auto &level : levels_)
            level = std::make_unique<SearchState>();
    }

    SearchResult Run() {
        const auto started = std::chrono::steady_clock::now();
        started_ = started;
        platform::ConDivert(input_, &captured_);
        // A main program that runs on alone never comes back from its run:
        // the step budget ends such a run as a break would.
        LimitSteps(MainRunMax);
        StartMachine();
        UseSearchSource(&source_);
        SaveMachine(root_, 0);
        rootCells_ = CellsHash(root_.Machine);
        try {
            Search(started);
            if (reduce_ && foreign_) {
                // A process touched another's area: the reduction does not
                // hold for this program; search again without it.
                reduce_ = false;
                Clear();
                Search(started);
            }
        } catch (const platform::ProcessEnd &) {
            result_.Interrupted = true;
            result_.Stopped = mainAlone_ ? "the main program ran on alone for " +
                                               std::to_string(MainRunMax) +
                                               " instructions (it may run for ever), or it was "
                                               "broken off (Ctrl-C)"
                                         : "it was broken off (Ctrl-C)";
        }
        LimitSteps(0);
        result_.Complete = queue_.empty() && result_.Stopped.empty();
        if (result_.Stopped.empty() && !result_.Complete) result_.Stopped = "it stopped early";
        result_.States = nodes_.size();
        result_.Memory = std::max(peak_, Memory());
        result_.Reduced = reduce_;
        if (!result_.Interrupted) FindCycle();
        UseSearchSource(nullptr);
        platform::ConEndDiversion();
        if (progress_) platform::ScreenWrite("\r" + std::string(79, ' ') + "\r");
        result_.Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return std::move(result_);
    }

  private:
    void Clear() {
        result_ = SearchResult{};
        nodes_.clear();
        choices_.clear();
        outputs_.clear();
        visited_ = VisitedTable();
        edges_.clear();
        queue_.clear();
        queuedBytes_ = 0;
        outputsSeen_.clear();
    }

    void Search(std::chrono::steady_clock::time_point started) {
        auto lastProgress = started;
        AddNode(NoParent, root_, Step{}, "", 0, Key(Fingerprint(root_, root_, rootCells_), 0));
        while (!queue_.empty()) {
            if (limits_.MaxMemory && Memory() > limits_.MaxMemory) {
                result_.Stopped = "the memory limit of " + std::to_string(limits_.MaxMemory >> 20) +
                                  " MB was reached";
                break;
            }
            if (!result_.Stopped.empty() || (reduce_ && foreign_)) break;
            const uint32_t id = queue_.front().Id;
            const uint32_t cost = queue_.front().Cost;
            if (nodes_[id].Expanded || cost > nodes_[id].Cost) {
                queuedBytes_ -= queue_.front().State.Bytes();
                queue_.pop_front(); // reached again more cheaply, and expanded then
                continue;
            }
            if (Settled(cost)) break;
            Unpack(queue_.front().State, root_, current_);
            queuedBytes_ -= queue_.front().State.Bytes();
            queue_.pop_front();
            nodes_[id].Expanded = true;
            Expand(id, current_);
            ++result_.Expanded;
            if (progress_ && (result_.Expanded & 255) == 0) {
                const auto now = std::chrono::steady_clock::now();
                if (now - lastProgress >= std::chrono::seconds(1)) {
                    lastProgress = now;
                    Progress(std::chrono::duration<double>(now - started).count());
                }
            }
        }
    }

    // Whether every end the search looks for (SearchLimits::Targets) has
    // been found at a cost no node still queued can beat.
    bool Settled(uint32_t cost) const {
        if (!limits_.StopWhenFound) return false;
        for (RunStatus s : limits_.Targets) {
            const Finding *f = nullptr;
            if (s == RunStatus::Deadlock && result_.Deadlock) f = &*result_.Deadlock;
            if (s != RunStatus::Deadlock && result_.Errors.count(s)) f = &result_.Errors.at(s);
            if (!f || cost < f->Cost) return false;
        }
        return true;
    }

    // ---- Runs ---------------------------------------------------------------

    // Runs the machine from `from` with `events`, then with every choice the
    // run asks for beyond them; at each end (the next decision, or the end
    // of the run) calls leaf(events, instructions run) with the machine as
    // the run left it and its output in captured_.
    template <class Leaf>
    void Branch(const SearchState &from, std::vector<ScheduleEvent> &events, Leaf &&leaf) {
        RestoreMachine(from);
        const uint64_t steps = RunWith(events);
        if (Machine.Status == RunStatus::ReplayStopped && source_.Asked) {
            // The runs below overwrite the source: what was asked, first.
            const unsigned choices = source_.Choices;
            const int range = source_.Range;
            const EventKind kind = source_.AskedKind;
            if (kind == EventKind::Signal || kind == EventKind::Random) {
                const int last = kind == EventKind::Signal ? ProcessMax : range;
                for (int k = 0; k <= last; ++k) {
                    if (kind == EventKind::Signal && !(choices >> k & 1)) continue;
                    ScheduleEvent e;
                    e.Kind = kind;
                    e.Process = kind == EventKind::Signal ? k : 0;
                    e.Range = kind == EventKind::Random ? range : 0;
                    e.Value = kind == EventKind::Random ? k : 0;
                    events.push_back(e);
                    Branch(from, events, leaf);
                    events.pop_back();
                }
                return;
            }
            Machine.Status = RunStatus::Running; // stopped at the next decision
        }
        leaf(events, steps);
    }

    // Runs the machine as it stands with `events`; the instructions run.
    uint64_t RunWith(const std::vector<ScheduleEvent> &events) {
        source_.Events = events;
        source_.Next = 0;
        source_.Asked = false;
        captured_.clear();
        const uint64_t before = Machine.Steps;
        mainAlone_ = Machine.ProcessTable[0].active;
        ContinueRun();
        platform::ConFlush();
        ++result_.Runs;
        result_.Instructions += Machine.Steps - before;
        return Machine.Steps - before;
    }

    static std::vector<Choice> ChoicesOf(const std::vector<ScheduleEvent> &events,
                                         uint32_t position) {
        std::vector<Choice> choices;
        for (size_t k = 1; k < events.size(); ++k)
            choices.push_back({position, events[k]});
        return choices;
    }

    void Expand(uint32_t id, const SearchState &state) {
        if (id == 0) {
            // The start: the main program runs up to the first decision or the end.
            std::vector<ScheduleEvent> none;
            Branch(state, none, [&](const std::vector<ScheduleEvent> &ev, uint64_t) {
                Step step;
                for (const ScheduleEvent &e : ev)
                    step.Choices.push_back({0, e});
                step.Via.Ended = Machine.Status != RunStatus::Running;
                SaveMachine(*levels_[0], OutputHash(state.Output, captured_));
                Arrive(0, *levels_[0], step, captured_, 0);
            });
            return;
        }
        const int going = nodes_[id].Going;
        for (int p = 1; p <= ProcessMax; ++p) {
            if (!ReadyIn(state.Machine, p)) continue;
            if (p == going) {
                GoOn(id, state, p, false);
                continue;
            }
            // A decision for p. A turn that begins with own-area
            // instructions needs no switch before its first other one;
            // otherwise the earliest switch is after two instructions.
            const AreaCheck first = CheckNextInstruction(state.Machine, p);
            foreign_ = foreign_ || first.Foreign;
            if (reduce_ && first.OwnOnly) {
                GoOn(id, state, p, true);
                continue;
            }
            std::vector<ScheduleEvent> events{RunEvent(p, 1)};
            Branch(state, events, [&](const std::vector<ScheduleEvent> &ev, uint64_t steps) {
                Step step;
                step.Via.Process = static_cast<uint8_t>(p);
                step.Via.NewTurn = true;
                step.Via.Count = 2;
                step.Choices = ChoicesOf(ev, 1);
                Reached(id, state, step, steps == 2, p, *levels_[0]);
            });
        }
    }

    // Process p's turn goes on from the state of node id (or begins, with
    // `newTurn`): the instructions that touch only its own area, then one more.
    void GoOn(uint32_t id, const SearchState &state, int p, bool newTurn) {
        RestoreMachine(state);
        uint32_t own = 0;
        while (reduce_ && own < OwnRunMax) {
            const AreaCheck check = CheckNextInstruction(Machine, p);
            foreign_ = foreign_ || check.Foreign;
            if (!check.OwnOnly) break;
            const std::vector<ScheduleEvent> step{RunEvent(p, 0)};
            const uint64_t steps = RunWith(step);
            ++own;
            const bool paused = Machine.Status == RunStatus::ReplayStopped && source_.Asked &&
                                source_.AskedKind == EventKind::Run;
            if (paused) Machine.Status = RunStatus::Running;
            if (!paused || steps != 1 || !ReadyIn(Machine, p)) {
                // The run stopped in it (a run-time error of p's own).
                Step s;
                s.Via.Process = static_cast<uint8_t>(p);
                s.Via.NewTurn = newTurn;
                s.Via.Count = own;
                Reached(id, state, s, false, p, *levels_[1]);
                return;
            }
        }
        SearchState &before = *levels_[1];
        SaveMachine(before, state.Output);
        if (own == OwnRunMax) {
            Step s;
            s.Via.Process = static_cast<uint8_t>(p);
            s.Via.NewTurn = newTurn;
            s.Via.Count = own;
            Arrive(id, before, s, "", p);
            return;
        }
        {
            const AreaCheck check = CheckNextInstruction(Machine, p);
            foreign_ = foreign_ || check.Foreign;
        }
        std::vector<ScheduleEvent> events{RunEvent(p, 0)};
        Branch(before, events, [&](const std::vector<ScheduleEvent> &ev, uint64_t steps) {
            Step s;
            s.Via.Process = static_cast<uint8_t>(p);
            s.Via.NewTurn = newTurn;
            s.Via.Count = own + 1;
            s.Choices = ChoicesOf(ev, own + 1);
            Reached(id, state, s, steps == 1, p, *levels_[2]);
        });
    }

    // A transition of process p from node id's state has run (`whole`: p ran
    // all the instructions counted): the machine stands at the next
    // decision or at the end.
    void Reached(uint32_t id, const SearchState &state, Step &step, bool whole, int p,
                 SearchState &here) {
        const bool going = whole && Machine.Status == RunStatus::Running && ReadyIn(Machine, p);
        step.Via.Ended = !going;
        SaveMachine(here, OutputHash(state.Output, captured_));
        Arrive(id, here, step, captured_, going ? p : 0);
    }

    // ---- States and ends ------------------------------------------------------

    static uint64_t Key(uint64_t fingerprint, int going) {
        return fingerprint ^ (static_cast<uint64_t>(going) * 0x9e3779b97f4a7c15ULL);
    }

    void Arrive(uint32_t from, const SearchState &here, const Step &step, const std::string &output,
                int going) {
        ++result_.Transitions;
        const RunStatus status = here.Machine.Status;
        if (status == RunStatus::Running) {
            const uint64_t key = Key(Fingerprint(here, root_, rootCells_), going);
            if (probe_) {
                probe_(key, step);
                return;
            }
            int64_t id = visited_.Find(key);
            const uint32_t weight = Weight(from, step);
            const uint32_t cost = nodes_[from].Cost + weight;
            if (id >= 0 && cost < nodes_[id].Cost && !nodes_[id].Expanded) {
                Relax(static_cast<uint32_t>(id), from, step, output, cost);
                Enqueue(static_cast<uint32_t>(id), here, weight);
            }
            if (id < 0) {
                if (limits_.MaxStates && nodes_.size() >= limits_.MaxStates) {
                    result_.Stopped = "the limit of " + std::to_string(limits_.MaxStates) +
                                      " stored states (--max-states) was reached";
                    return;
                }
                id = AddNode(from, here, step, output, going, key);
            }
            edges_.push_back(static_cast<uint64_t>(from) << 32 | static_cast<uint64_t>(id));
            return;
        }
        if (probe_) return;
        // Each kind of end keeps its cheapest schedule.
        const uint32_t cost = nodes_[from].Cost + Weight(from, step);
        Finding *slot = nullptr;
        if (status == RunStatus::Deadlock) {
            if (!result_.Deadlock) result_.Deadlock.emplace().Cost = UINT32_MAX;
            slot = &*result_.Deadlock;
        } else if (status == RunStatus::Finished) {
            auto [at, added] = outputsSeen_.emplace(here.Output, SIZE_MAX);
            if (added) {
                ++result_.DistinctOutputs;
                if (result_.Outputs.size() < OutputsKept) {
                    at->second = result_.Outputs.size();
                    result_.Outputs.emplace_back().Cost = UINT32_MAX;
                }
            }
            if (at->second != SIZE_MAX) slot = &result_.Outputs[at->second];
        } else {
            if (!result_.Errors.count(status)) result_.Errors[status].Cost = UINT32_MAX;
            slot = &result_.Errors[status];
        }
        if (!slot || cost >= slot->Cost) return;
        slot->Cost = cost;
        slot->Status = status;
        EventWriter w = PathWriter(from);
        w.Add(step.Via, step.Choices.data(), step.Choices.size());
        slot->Events = w.Finish();
        slot->Output = PathOutput(from) + output;
        slot->End = here.Machine;
        slot->Decisions = Decisions(slot->Events);
        slot->FoundAfter = nodes_.size();
        slot->FoundSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    static uint64_t Decisions(const std::vector<ScheduleEvent> &events) {
        uint64_t n = 0;
        for (const ScheduleEvent &e : events)
            n += e.Kind == EventKind::Run;
        return n;
    }

    // Queues node id (its state) at the front for a transition of weight 0,
    // else at the back: the queue holds the costs c and c + 1 at most, in
    // order, so that nodes leave it in the order of their cost (0-1 BFS).
    void Enqueue(uint32_t id, const SearchState &state, uint32_t weight) {
        Queued q{id, nodes_[id].Cost, PackedState{}};
        Pack(state, root_, q.State);
        queuedBytes_ += q.State.Bytes();
        if (weight == 0)
            queue_.push_front(std::move(q));
        else
            queue_.push_back(std::move(q));
        peak_ = std::max(peak_, Memory());
    }

    // The weight of a transition from node `from` in the search's order.
    uint32_t Weight(uint32_t from, const Step &step) const {
        if (from == 0 || !step.Via.NewTurn) return 0;
        if (limits_.Order == SearchOrder::Decisions) return 1;
        return nodes_[from].Going != 0 ? 1 : 0; // the turn that could go on is cut
    }

    // Records in node id the cheaper way it was reached now.
    void Relax(uint32_t id, uint32_t from, const Step &step, const std::string &output,
               uint32_t cost) {
        Node &n = nodes_[id];
        n.Parent = from;
        n.Depth = nodes_[from].Depth + 1;
        n.Cost = cost;
        n.Via = step.Via;
        n.Via.ChoicesAt = static_cast<uint32_t>(choices_.size());
        n.Via.ChoiceCount = static_cast<uint32_t>(step.Choices.size());
        n.OutputAt = outputs_.size();
        n.OutputLength = static_cast<uint32_t>(output.size());
        choices_.insert(choices_.end(), step.Choices.begin(), step.Choices.end());
        outputs_ += output;
    }

    uint32_t AddNode(uint32_t from, const SearchState &state, const Step &step,
                     const std::string &output, int going, uint64_t key) {
        const uint32_t weight = from == NoParent ? 0 : Weight(from, step);
        const uint32_t cost = from == NoParent ? 0 : nodes_[from].Cost + weight;
        const uint32_t id = static_cast<uint32_t>(nodes_.size());
        Node n;
        n.Parent = from;
        n.Depth = from == NoParent ? 0 : nodes_[from].Depth + 1;
        n.Going = static_cast<uint8_t>(going);
        n.Via = step.Via;
        n.Via.ChoicesAt = static_cast<uint32_t>(choices_.size());
        n.Via.ChoiceCount = static_cast<uint32_t>(step.Choices.size());
        n.OutputAt = outputs_.size();
        n.OutputLength = static_cast<uint32_t>(output.size());
        n.Fingerprint = key;
        choices_.insert(choices_.end(), step.Choices.begin(), step.Choices.end());
        outputs_ += output;
        nodes_.push_back(n);
        visited_.Insert(n.Fingerprint, id);
        result_.Deepest = std::max<uint64_t>(result_.Deepest, n.Depth);
        n.Cost = cost;
        nodes_.back().Cost = cost;
        Enqueue(id, state, weight);
        return id;
    }

    std::vector<uint32_t> Path(uint32_t id) const {
        std::vector<uint32_t> path;
        for (uint32_t k = id; k != NoParent && k != 0; k = nodes_[k].Parent)
            path.push_back(k);
        std::reverse(path.begin(), path.end());
        return path;
    }

    EventWriter PathWriter(uint32_t id) const {
        EventWriter w;
        for (uint32_t k : Path(id))
            w.Add(nodes_[k].Via, choices_.data() + nodes_[k].Via.ChoicesAt,
                  nodes_[k].Via.ChoiceCount);
        return w;
    }

    std::vector<ScheduleEvent> PathEvents(uint32_t id) const {
        EventWriter w = PathWriter(id);
        return w.Finish();
    }

    std::string PathOutput(uint32_t id) const {
        std::string text;
        for (uint32_t k : Path(id))
            text.append(outputs_, nodes_[k].OutputAt, nodes_[k].OutputLength);
        return text;
    }

    size_t Memory() const {
        return nodes_.capacity() * sizeof(Node) + choices_.capacity() * sizeof(Choice) +
               outputs_.capacity() + visited_.Bytes() + edges_.capacity() * sizeof(uint64_t) +
               queuedBytes_ + outputsSeen_.size() * 32 + sizeof(SearchState) * 12;
    }

    void Progress(double seconds) {
        platform::ScreenWrite("\rsearching: " + std::to_string(nodes_.size()) + " states, " +
                              std::to_string(result_.Transitions) + " transitions, depth " +
                              std::to_string(result_.Deepest) + ", " +
                              std::to_string(static_cast<int>(seconds)) + " s   ");
    }

    // ---- Cycles ---------------------------------------------------------------

    // A cycle among the states stored, found depth-first over the
    // transitions seen; its schedule is the path to its first state and one
    // round of the cycle.
    void FindCycle() {
        const size_t n = nodes_.size();
        if (n == 0) return;
        std::vector<uint32_t> first(n + 1, 0), targets(edges_.size());
        for (uint64_t e : edges_)
            ++first[(e >> 32) + 1];
        for (size_t i = 0; i < n; ++i)
            first[i + 1] += first[i];
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (uint64_t e : edges_)
            targets[fill[e >> 32]++] = static_cast<uint32_t>(e);
        std::vector<uint8_t> colour(n, 0); // 0 unseen, 1 on the path, 2 done
        std::vector<std::pair<uint32_t, uint32_t>> stack{{0, first[0]}};
        colour[0] = 1;
        while (!stack.empty()) {
            auto &[u, next] = stack.back();
            if (next == first[u + 1]) {
                colour[u] = 2;
                stack.pop_back();
                continue;
            }
            const uint32_t v = targets[next++];
            if (colour[v] == 0) {
                colour[v] = 1;
                stack.emplace_back(v, first[v]);
            } else if (colour[v] == 1) {
                std::vector<uint32_t> cycle;
                size_t k = 0;
                while (stack[k].first != v)
                    ++k;
                for (; k < stack.size(); ++k)
                    cycle.push_back(stack[k].first);
                cycle.push_back(v);
                CycleSchedule(cycle);
                return;
            }
        }
    }

    void CycleSchedule(const std::vector<uint32_t> &cycle) {
        Finding f;
        EventWriter w = PathWriter(cycle[0]);
        f.Output = PathOutput(cycle[0]);
        for (size_t k = 0; k + 1 < cycle.size(); ++k) {
            Step step;
            if (!EdgeStep(cycle[k], cycle[k + 1], step)) return; // cannot happen: the edge was seen
            w.Add(step.Via, step.Choices.data(), step.Choices.size());
        }
        f.Events = w.Finish();
        f.Status = RunStatus::Running;
        f.Decisions = Decisions(f.Events);
        Materialize(cycle[0], *levels_[9]);
        f.End = levels_[9]->Machine;
        result_.Cycle = std::move(f);
    }

    // The machine of node id, brought back by running its schedule from the start.
    void Materialize(uint32_t id, SearchState &state) {
        RestoreMachine(root_);
        RunWith(PathEvents(id));
        Machine.Status = RunStatus::Running;
        SaveMachine(state, OutputHash(0, PathOutput(id)));
    }

    // The transition from node a to node b.
    bool EdgeStep(uint32_t a, uint32_t b, Step &found) {
        const Node &nb = nodes_[b];
        if (nb.Parent == a) {
            found.Via = nb.Via;
            found.Choices.assign(choices_.begin() + nb.Via.ChoicesAt,
                                 choices_.begin() + nb.Via.ChoicesAt + nb.Via.ChoiceCount);
            return true;
        }
        SearchState state;
        Materialize(a, state);
        bool seen = false;
        probe_ = [&](uint64_t key, const Step &step) {
            if (key == nb.Fingerprint && !seen) {
                found = step;
                seen = true;
            }
        };
        Expand(a, state);
        probe_ = nullptr;
        return seen;
    }

    SearchLimits limits_;
    std::chrono::steady_clock::time_point started_;
    const std::string &input_;
    bool progress_;
    bool reduce_;
    bool foreign_ = false;
    bool mainAlone_ = false; // the run going on started with the main program alone
    SearchResult result_;
    SearchSource source_;
    std::string captured_;
    SearchState root_, current_;
    uint64_t rootCells_ = 0;
    std::array<std::unique_ptr<SearchState>, 10> levels_;
    std::vector<Node> nodes_;
    std::vector<Choice> choices_;
    std::string outputs_;
    VisitedTable visited_;
    std::vector<uint64_t> edges_;
    struct Queued {
        uint32_t Id;
        uint32_t Cost;
        PackedState State;
    };
    std::deque<Queued> queue_;
    size_t queuedBytes_ = 0, peak_ = 0;
    std::unordered_map<uint64_t, size_t> outputsSeen_; // output hash: index in Outputs
    std::function<void(uint64_t, const Step &)> probe_;
};

} // namespace

SearchResult SearchSchedules(const SearchLimits &limits, const std::string &input, bool progress) {
    Searcher searcher(limits, input, progress);
    return searcher.Run();
}
