// The breadth-first schedule search (search.h).
#include "explore/search.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>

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

// A stored state: how it was first reached.
struct Node {
    uint32_t Parent = 0;
    uint32_t Depth = 0; // scheduling decisions from the start
    uint64_t EventsAt = 0;
    uint64_t OutputAt = 0;
    uint32_t EventCount = 0;
    uint32_t OutputLength = 0;
    uint64_t Fingerprint = 0;
};

constexpr uint32_t NoParent = UINT32_MAX;

ScheduleEvent RunEvent(int process, int slice) {
    ScheduleEvent e;
    e.Kind = EventKind::Run;
    e.Process = process;
    e.Slice = slice;
    return e;
}

bool ReadyIn(const SearchState &s, int p) {
    const ProcessEntry &e = s.Machine.ProcessTable[p];
    return e.active && e.suspend == 0;
}

class Searcher {
  public:
    Searcher(const SearchLimits &limits, const std::string &input, bool progress)
        : limits_(limits), input_(input), progress_(progress) {
        for (auto &level : levels_)
            level = std::make_unique<SearchState>();
    }

    SearchResult Run() {
        const auto started = std::chrono::steady_clock::now();
        auto lastProgress = started;
        platform::ConDivert(input_, &captured_);
        StartMachine();
        UseSearchSource(&source_);
        SaveMachine(root_, 0);
        AddNode(NoParent, root_, {}, "");
        try {
            while (!queue_.empty()) {
                if (limits_.MaxMemory && Memory() > limits_.MaxMemory) {
                    result_.Stopped = "the memory limit of " +
                                      std::to_string(limits_.MaxMemory >> 20) + " MB was reached";
                    break;
                }
                if (!result_.Stopped.empty()) break;
                const uint32_t id = queue_.front().first;
                Unpack(queue_.front().second, root_, current_);
                queuedBytes_ -= queue_.front().second.Bytes();
                queue_.pop_front();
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
        } catch (const platform::ProcessEnd &) {
            result_.Stopped = "it was broken off (Ctrl-C)";
        }
        result_.Complete = queue_.empty() && result_.Stopped.empty();
        if (result_.Stopped.empty() && !result_.Complete) result_.Stopped = "it stopped early";
        result_.States = nodes_.size();
        result_.Memory = std::max(peak_, Memory());
        FindCycle();
        UseSearchSource(nullptr);
        platform::ConEndDiversion();
        if (progress_) platform::ScreenWrite("\r" + std::string(79, ' ') + "\r");
        result_.Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return std::move(result_);
    }

  private:
    // ---- Runs ---------------------------------------------------------------

    // Runs the machine from `from` with `events`, then with every choice the
    // run asks for beyond them; at each end (the next decision, or the end
    // of the run) calls leaf(events, instructions run) with the machine as
    // the run left it and its output in captured_.
    template <class Leaf>
    void Branch(const SearchState &from, std::vector<ScheduleEvent> &events, Leaf &&leaf) {
        RestoreMachine(from);
        source_.Events = events;
        source_.Next = 0;
        source_.Asked = false;
        captured_.clear();
        const uint64_t before = Machine.Steps;
        ContinueRun();
        platform::ConFlush();
        ++result_.Runs;
        result_.Instructions += Machine.Steps - before;
        if (Machine.Status == RunStatus::ReplayStopped && source_.Asked) {
            // The runs below overwrite the source: what was asked, first.
            const unsigned choices = source_.Choices;
            if (source_.AskedKind == EventKind::Signal) {
                for (int k = 0; k <= ProcessMax; ++k)
                    if (choices >> k & 1) {
                        ScheduleEvent e;
                        e.Kind = EventKind::Signal;
                        e.Process = k;
                        events.push_back(e);
                        Branch(from, events, leaf);
                        events.pop_back();
                    }
                return;
            }
            if (source_.AskedKind == EventKind::Random) {
                const int range = source_.Range;
                for (int v = 0; v <= range; ++v) {
                    ScheduleEvent e;
                    e.Kind = EventKind::Random;
                    e.Range = range;
                    e.Value = v;
                    events.push_back(e);
                    Branch(from, events, leaf);
                    events.pop_back();
                }
                return;
            }
            Machine.Status = RunStatus::Running; // stopped at the next decision
        }
        leaf(events, Machine.Steps - before);
    }

    void Expand(uint32_t id, const SearchState &state) {
        if (id == 0) {
            // The start: the main program runs up to the first decision or the end.
            std::vector<ScheduleEvent> none;
            Branch(state, none, [&](const std::vector<ScheduleEvent> &ev, uint64_t) {
                SaveMachine(*levels_[0], OutputHash(state.Output, captured_));
                Arrive(0, *levels_[0], ev, captured_);
            });
            return;
        }
        for (int p = 1; p <= ProcessMax; ++p)
            if (ReadyIn(state, p)) {
                std::vector<ScheduleEvent> events{RunEvent(p, 1)};
                Branch(state, events, [&](const std::vector<ScheduleEvent> &ev, uint64_t steps) {
                    Lengthen(id, state.Output, ev, captured_, steps == 2, p, 1);
                });
            }
    }

    // Process p's turn from the decision at node `from` has run its first
    // instruction and `slice` more (`events`, printing `output`), and the
    // machine stands at the next decision or at the end: that is one
    // transition. While the turn was whole (p neither blocked nor ended) a
    // longer slice is one more instruction from here.
    void Lengthen(uint32_t from, uint64_t outputBefore, std::vector<ScheduleEvent> events,
                  std::string output, bool whole, int p, int slice) {
        SearchState &here = *levels_[static_cast<size_t>(slice)];
        SaveMachine(here, OutputHash(outputBefore, output));
        Arrive(from, here, events, output);
        if (!whole || slice == 8 || here.Machine.Status != RunStatus::Running || !ReadyIn(here, p))
            return;
        std::vector<ScheduleEvent> step{RunEvent(p, 0)};
        Branch(here, step, [&](const std::vector<ScheduleEvent> &ev, uint64_t steps) {
            std::vector<ScheduleEvent> longer = events;
            longer[0].Slice = slice + 1;
            longer.insert(longer.end(), ev.begin() + 1, ev.end());
            Lengthen(from, outputBefore, std::move(longer), output + captured_, steps == 1, p,
                     slice + 1);
        });
    }

    // ---- States and ends ------------------------------------------------------

    void Arrive(uint32_t from, const SearchState &here, const std::vector<ScheduleEvent> &events,
                const std::string &output) {
        ++result_.Transitions;
        const RunStatus status = here.Machine.Status;
        if (status == RunStatus::Running) {
            const uint64_t fp = Fingerprint(here);
            if (probe_) {
                probe_(fp, events);
                return;
            }
            int64_t id = visited_.Find(fp);
            if (id < 0) {
                if (limits_.MaxStates && nodes_.size() >= limits_.MaxStates) {
                    result_.Stopped = "the limit of " + std::to_string(limits_.MaxStates) +
                                      " stored states (--max-states) was reached";
                    return;
                }
                id = AddNode(from, here, events, output);
            }
            edges_.push_back(static_cast<uint64_t>(from) << 32 | static_cast<uint64_t>(id));
            return;
        }
        if (probe_) return;
        Finding *slot = nullptr;
        if (status == RunStatus::Deadlock) {
            if (!result_.Deadlock) slot = &result_.Deadlock.emplace();
        } else if (status == RunStatus::Finished) {
            if (outputsSeen_.insert(here.Output).second) {
                ++result_.DistinctOutputs;
                if (result_.Outputs.size() < OutputsKept) slot = &result_.Outputs.emplace_back();
            }
        } else if (!result_.Errors.count(status)) {
            slot = &result_.Errors[status];
        }
        if (!slot) return;
        slot->Status = status;
        slot->Events = PathEvents(from);
        slot->Events.insert(slot->Events.end(), events.begin(), events.end());
        slot->Output = PathOutput(from) + output;
        slot->End = here.Machine;
        slot->Decisions = 0;
        for (const ScheduleEvent &e : slot->Events)
            slot->Decisions += e.Kind == EventKind::Run;
    }

    uint32_t AddNode(uint32_t from, const SearchState &state,
                     const std::vector<ScheduleEvent> &events, const std::string &output) {
        const uint32_t id = static_cast<uint32_t>(nodes_.size());
        Node n;
        n.Parent = from;
        n.Depth = from == NoParent ? 0 : nodes_[from].Depth + 1;
        n.EventsAt = events_.size();
        n.EventCount = static_cast<uint32_t>(events.size());
        n.OutputAt = outputs_.size();
        n.OutputLength = static_cast<uint32_t>(output.size());
        n.Fingerprint = Fingerprint(state);
        events_.insert(events_.end(), events.begin(), events.end());
        outputs_ += output;
        nodes_.push_back(n);
        visited_.Insert(n.Fingerprint, id);
        result_.Deepest = std::max<uint64_t>(result_.Deepest, n.Depth);
        queue_.emplace_back(id, PackedState{});
        Pack(state, root_, queue_.back().second);
        queuedBytes_ += queue_.back().second.Bytes();
        peak_ = std::max(peak_, Memory());
        return id;
    }

    std::vector<ScheduleEvent> PathEvents(uint32_t id) const {
        std::vector<uint32_t> path;
        for (uint32_t k = id; k != NoParent; k = nodes_[k].Parent)
            path.push_back(k);
        std::vector<ScheduleEvent> events;
        for (auto k = path.rbegin(); k != path.rend(); ++k) {
            const Node &n = nodes_[*k];
            events.insert(events.end(), events_.begin() + static_cast<ptrdiff_t>(n.EventsAt),
                          events_.begin() + static_cast<ptrdiff_t>(n.EventsAt + n.EventCount));
        }
        return events;
    }

    std::string PathOutput(uint32_t id) const {
        std::vector<uint32_t> path;
        for (uint32_t k = id; k != NoParent; k = nodes_[k].Parent)
            path.push_back(k);
        std::string text;
        for (auto k = path.rbegin(); k != path.rend(); ++k)
            text.append(outputs_, nodes_[*k].OutputAt, nodes_[*k].OutputLength);
        return text;
    }

    size_t Memory() const {
        return nodes_.capacity() * sizeof(Node) + events_.capacity() * sizeof(ScheduleEvent) +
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
        f.Events = PathEvents(cycle[0]);
        const size_t from = f.Events.size();
        std::string output = PathOutput(cycle[0]);
        for (size_t k = 0; k + 1 < cycle.size(); ++k) {
            std::vector<ScheduleEvent> step = EdgeEvents(cycle[k], cycle[k + 1]);
            if (step.empty()) return; // cannot happen: the edge was seen
            f.Events.insert(f.Events.end(), step.begin(), step.end());
        }
        f.Status = RunStatus::Running;
        f.Output = output;
        for (const ScheduleEvent &e : f.Events)
            f.Decisions += e.Kind == EventKind::Run;
        Materialize(cycle[0], *levels_[9]);
        f.End = levels_[9]->Machine;
        result_.Cycle = std::move(f);
        result_.CycleFrom = from;
    }

    // The machine of node id, brought back by running its schedule from the start.
    void Materialize(uint32_t id, SearchState &state) {
        RestoreMachine(root_);
        source_.Events = PathEvents(id);
        source_.Next = 0;
        source_.Asked = false;
        captured_.clear();
        ContinueRun();
        platform::ConFlush();
        Machine.Status = RunStatus::Running;
        SaveMachine(state, OutputHash(0, PathOutput(id)));
    }

    // The events of a transition from node a to node b.
    std::vector<ScheduleEvent> EdgeEvents(uint32_t a, uint32_t b) {
        const Node &nb = nodes_[b];
        if (nb.Parent == a)
            return std::vector<ScheduleEvent>(
                events_.begin() + static_cast<ptrdiff_t>(nb.EventsAt),
                events_.begin() + static_cast<ptrdiff_t>(nb.EventsAt + nb.EventCount));
        SearchState state;
        Materialize(a, state);
        std::vector<ScheduleEvent> found;
        probe_ = [&](uint64_t fp, const std::vector<ScheduleEvent> &events) {
            if (fp == nb.Fingerprint && found.empty()) found = events;
        };
        Expand(a, state);
        probe_ = nullptr;
        return found;
    }

    SearchLimits limits_;
    const std::string &input_;
    bool progress_;
    SearchResult result_;
    SearchSource source_;
    std::string captured_;
    SearchState root_, current_;
    std::array<std::unique_ptr<SearchState>, 10> levels_;
    std::vector<Node> nodes_;
    std::vector<ScheduleEvent> events_;
    std::string outputs_;
    VisitedTable visited_;
    std::vector<uint64_t> edges_;
    std::deque<std::pair<uint32_t, PackedState>> queue_;
    size_t queuedBytes_ = 0, peak_ = 0;
    std::unordered_set<uint64_t> outputsSeen_;
    std::function<void(uint64_t, const std::vector<ScheduleEvent> &)> probe_;
};

} // namespace

SearchResult SearchSchedules(const SearchLimits &limits, const std::string &input, bool progress) {
    Searcher searcher(limits, input, progress);
    return searcher.Run();
}
