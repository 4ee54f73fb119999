// The breadth-first schedule search (search.h).
#include "explore/search.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "explore/reduction.h"
#include "explore/stores.h"
#include "explore/workers.h"
#include "interp/interpret.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

// A stored state: how it was first reached (or reached most cheaply before
// it was expanded), the process whose turn may go on (0: none, the turn
// ended), and where its transitions begin in the list of those seen.
struct Node {
    uint64_t Fingerprint = 0;
    uint32_t Parent = 0; // in a shared search while it runs: GlobalId
    uint32_t Cost = 0;   // scheduling decisions or preemptions from the start (SearchOrder)
    uint32_t Depth = 0;  // transitions from the start
    uint32_t Extra = 0;  // the choices and output of its transition (NoExtra: none)
    uint32_t Edges = 0;  // its transitions in the list (NoEdges: not expanded)
    // The transition that reached it (Transition).
    uint32_t Count : 20 = 0;
    uint32_t Process : 4 = 0;
    uint32_t Going : 4 = 0;
    uint32_t NewTurn : 1 = 0;
    uint32_t Ended : 1 = 0;
    uint32_t Expanded : 1 = 0;
};
static_assert(sizeof(Node) == 32);

constexpr uint32_t NoExtra = UINT32_MAX;
constexpr uint32_t NoEdges = UINT32_MAX;
constexpr uint32_t EdgesEnd = UINT32_MAX; // ends the transitions of one state

// One transition: a process's instructions from one state to the next. A
// turn of the scheduler begins with a decision and its first two
// instructions (NewTurn); the process may then go on, one visible
// instruction at a time (with the own-area instructions before it), each a
// transition of its own, until the scheduler switches. Process 0 is the main
// program's run from the start up to the first decision.
struct Transition {
    uint8_t Process = 0;
    bool NewTurn = false;
    bool Ended = false; // the process blocked or ended, or the run stopped
    uint32_t Count = 0; // the process's instructions
};

// A SIGNAL's or RANDOM's choice and the instruction of the transition
// (1, 2, ...) that made it.
struct Choice {
    uint32_t Position = 0;
    ScheduleEvent Event;
};

constexpr uint32_t NoParent = UINT32_MAX;
// Own-area instructions run without a stop at most this many in a row.
constexpr uint32_t OwnRunMax = 100000;
static_assert(OwnRunMax + 1 < 1 << 20); // Node::Count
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

// The way to an end found by a shared search: the transition from node
// From (a GlobalId) and what it printed.
struct EndVia {
    uint32_t From = NoParent;
    Transition Via;
    std::vector<Choice> Choices;
    std::string Output;
    uint64_t Hash = 0;
};

class Searcher {
  public:
    Searcher(const SearchLimits &limits, const std::string &input, bool progress)
        : limits_(limits), started_(), input_(input), progress_(progress), reduce_(limits.Reduce) {}

    SearchResult Run() {
        const auto started = std::chrono::steady_clock::now();
        started_ = started;
        platform::ConDivert(input_, &captured_);
        // A main program that runs on alone never comes back from its run:
        // the step budget, given again to each run (RunWith), ends such a
        // run as a break would.
        LimitSteps(MainRunMax);
        StartMachine();
        UseSearchSource(&source_);
        // The data files live in memory, a part of every state.
        const bool dataFiles = ProgramHas(Opcode::FileControl);
        const bool depthFirst = limits_.Order == SearchOrder::Depth;
        // The workers of a shared search number entries and parts in pools
        // they share, so that a state travels as its packed bytes.
        // A guided search goes alone: its order is not one cost at a time.
        guided_ = Guidable(limits_);
        if (limits_.Workers > 1 && !depthFirst && !limits_.Exact && !dataFiles && !guided_)
            pools_ = MakeSharedPools(limits_.SharedParts);
        const bool shared = pools_ != nullptr;
        frontier_ = Frontier(guided_);
        codec_.Reset(dataFiles, pools_.get());
        codec_.Scan(0);
        codec_.Encode(root_);
        const auto search = [&] {
            if (shared)
                SearchShared(started);
            else
                depthFirst ? SearchDepthFirst(started) : Search(started);
        };
        try {
            search();
            if (reduce_ && foreign_) {
                // A process touched another's area: the reduction does not
                // hold for this program; search again without it.
                reduce_ = false;
                Clear();
                search();
            }
        } catch (const platform::ProcessEnd &) {
            BrokenOff();
        } catch (const SharedPoolsFull &) {
            PoolsFull();
        }
        LimitSteps(0);
        if (!shared) complete_ = depthFirst ? levels_.empty() : frontier_.Empty();
        result_.Complete = complete_ && result_.Stopped.empty();
        if (!result_.Complete && !depthFirst) Unsettle();
        if (result_.Stopped.empty() && !result_.Complete) result_.Stopped = "it stopped early";
        result_.States = Stored();
        result_.Memory = std::max(peak_, Memory());
        result_.Reduced = reduce_;
        result_.Exact = limits_.Exact;
        result_.Order = limits_.Order;
        result_.Workers = shared ? workers_ : 1;
        try {
            if (!result_.Interrupted && !depthFirst) FindCycle(); // depth-first: found on the way
        } catch (const SharedPoolsFull &) {
            PoolsFull();
        }
        UseSearchSource(nullptr);
        codec_.Reset(); // the data files on disk again, and the pools the codec's own
        pools_.reset();
        platform::ConEndDiversion();
        if (progress_) platform::ScreenWrite("\r" + std::string(79, ' ') + "\r");
        result_.Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return std::move(result_);
    }

  private:
    // A search that stopped before its end: an end found is known to be of
    // the least cost only when no state left could reach one for less.
    void Unsettle() {
        const auto mark = [&](Finding &f) { f.Least = f.Cost <= expandingAt_; };
        if (result_.Deadlock) mark(*result_.Deadlock);
        for (auto &[status, f] : result_.Errors)
            mark(f);
        for (Finding &f : result_.Outputs)
            mark(f);
    }

    void PoolsFull() {
        result_.Interrupted = true;
        result_.Stopped = "the pools the workers share were full";
    }

    // The search broken off: by Ctrl-C, or a main program running on alone.
    void BrokenOff() {
        result_.Interrupted = true;
        result_.Stopped = ranOut_
                              ? "the main program ran on alone for " + std::to_string(MainRunMax) +
                                    " instructions (it may run for ever)"
                              : "it was broken off (Ctrl-C)";
    }

    void Clear() {
        result_ = SearchResult{};
        expandingAt_ = 0;
        complete_ = false;
        arcs_.clear();
        sent_ = SentTable();
        deadlockVia_.reset();
        errorVia_.clear();
        outputVia_.clear();
        nodes_.clear();
        extras_.clear();
        choices_.clear();
        outputs_.clear();
        visited_ = VisitedTable();
        entered_ = FingerprintSet();
        levels_.clear();
        targets_.clear();
        targetChoices_.clear();
        targetOutputs_.clear();
        targetBytes_ = ByteStack();
        onPath_ = FingerprintSet();
        edges_.clear();
        frontier_ = Frontier(guided_);
        outputsSeen_.clear();
        exactBytes_.clear();
        exactAt_.clear();
        exactOutputs_.clear();
        outputTexts_.clear();
        outputNumbers_.clear();
    }

    void Search(std::chrono::steady_clock::time_point started) {
        auto lastProgress = started;
        codec_.Decode(root_.data());
        AddNode(NoParent, Step{}, "", 0, Arrival(NoParent, "", 0, 0));
        while (!frontier_.Empty()) {
            if (MustStop()) break;
            const Frontier::Entry &front = frontier_.Front();
            const uint32_t id = front.Id;
            const uint32_t cost = front.Cost;
            if (nodes_[id].Expanded || cost > nodes_[id].Cost) {
                frontier_.Pop(); // reached again more cheaply, and expanded then
                continue;
            }
            expandingAt_ = frontier_.FrontEstimate();
            if (Settled(expandingAt_)) break;
            // Every node of a cost within the bound is expanded: every
            // schedule within it has been followed to its end.
            if (PastPreemptionBound(cost)) break;
            // The expansion queues states of its own: its state is taken out first.
            frontier_.FrontState(current_);
            deferredAt_ = UINT32_MAX;
            const uint32_t live = guided_ ? frontier_.FrontLive() : 0;
            frontier_.Pop();
            nodes_[id].Expanded = true;
            nodes_[id].Edges = static_cast<uint32_t>(edges_.size());
            Expand(id, current_.data());
            edges_.push_back(EdgesEnd);
            if (deferredAt_ != UINT32_MAX) {
                // Expanded again when the least estimate reaches its next
                // transitions'; the node's transitions are those of then.
                nodes_[id].Expanded = false;
                frontier_.Push(false, id, cost, current_.data(), current_.size(), deferredAt_,
                               live);
            } else {
                ++result_.Expanded;
            }
            if (progress_ && (result_.Expanded & 255) == 0) {
                const auto now = std::chrono::steady_clock::now();
                if (now - lastProgress >= std::chrono::seconds(1)) {
                    lastProgress = now;
                    Progress(std::chrono::duration<double>(now - started).count());
                }
            }
        }
    }

    // ---- The shared search ----------------------------------------------------
    //
    // Breadth-first by cost as Search, over workers (workers.h): each owns
    // the states whose keys fall to it (Owner), with their nodes, visited
    // table and queue; a transition to another's state is sent to it with
    // the state packed (the workers share the codec's pools, SharedPools),
    // or its key alone when this worker sent it lately. The workers expand
    // the states of one cost together and go on to the next when none is
    // left anywhere. A node's parent is a GlobalId; the path to a state and
    // the transitions seen are put together when the workers' results are
    // merged in the first, which then goes on as after a search alone.

    static constexpr int LocalBits = 28;
    static constexpr uint32_t LocalMax = (1u << LocalBits) - 1;

    // Node id of this worker as all workers name it.
    uint32_t GlobalId(uint32_t id) const {
        return group_ ? static_cast<uint32_t>(group_->Self()) << LocalBits | id : id;
    }

    bool IsRoot(uint32_t id) const { return id == 0 && (!group_ || group_->Self() == 0); }

    // The worker that owns the states with this key (the start: the first).
    // By the shared variables (byShared_) the transitions that leave them
    // as they were stay with their worker.
    int Owner(uint64_t key) {
        if (key == rootKey_) return 0;
        return Share(byShared_ ? codec_.SharedPart() * 0x9e3779b97f4a7c15ULL : key,
                     group_->Count());
    }
    static int Share(uint64_t h, int workers) {
        return static_cast<int>((h >> 32) * static_cast<uint64_t>(workers) >> 32);
    }

    // Whether the states may be shared out by their shared variables: in a
    // first part of the search, alone, no worker would have taken much more
    // or much less than its share.
    bool SharesBySharedVariables(std::chrono::steady_clock::time_point started) {
        const SearchLimits limits = limits_;
        limits_.MaxStates = SampleStates * static_cast<uint64_t>(limits_.Workers);
        limits_.MaxPreemptions = -1;
        sample_.clear();
        sampling_ = true;
        Search(started);
        sampling_ = false;
        limits_ = limits;
        Clear();
        peak_ = 0;
        std::vector<size_t> loads(static_cast<size_t>(limits_.Workers), 0);
        for (uint64_t s : sample_)
            ++loads[static_cast<size_t>(Share(s * 0x9e3779b97f4a7c15ULL, limits_.Workers))];
        const auto [least, most] = std::minmax_element(loads.begin(), loads.end());
        const double share = static_cast<double>(sample_.size()) / limits_.Workers;
        sample_ = {};
        return static_cast<double>(*most) <= 1.4 * share &&
               static_cast<double>(*least) >= 0.6 * share;
    }

    void SearchShared(std::chrono::steady_clock::time_point started) {
        byShared_ = SharesBySharedVariables(started);
        codec_.Decode(root_.data());
        rootKey_ = Arrival(NoParent, "", 0, 0);
        level_ = 0;
        free_ = false;
        group_ = std::make_unique<WorkerGroup>(limits_.Workers);
        workers_ = group_->Count();
        if (workers_ < 2) {
            // No worker could be started: alone.
            group_.reset();
            workers_ = 1;
            Search(started);
            complete_ = frontier_.Empty();
            return;
        }
        try {
            if (group_->Self() == 0) {
                Settle(rootKey_, NoParent, 0, 0, Transition{}, nullptr, 0, "", 0, root_.data(),
                       root_.size());
            }
            SharedLevels(started);
            platform::EndIfStopRequested(); // one seen while waiting for the others
        } catch (const platform::ProcessEnd &) {
            BrokenOff();
            group_->Stop();
        } catch (const SharedPoolsFull &) {
            PoolsFull();
            group_->Stop();
        }
        group_->SetMemory(peak_);
        std::string mine = ShardResults();
        if (group_->Self() != 0) group_->Finish(mine);
        std::vector<std::string> results;
        const bool all = group_->Collect(results);
        foreign_ = group_->Foreign();
        group_.reset();
        results.insert(results.begin(), std::move(mine));
        Merge(results, all);
    }

    // The loop of one worker over the costs.
    void SharedLevels(std::chrono::steady_clock::time_point started) {
        auto lastProgress = started;
        for (;;) {
            TakeMessages();
            if (MustStop()) {
                if (reduce_ && foreign_) group_->SetForeign();
                group_->Stop();
                return;
            }
            if (!frontier_.Empty() && frontier_.Front().Cost == level_) {
                const Frontier::Entry &front = frontier_.Front();
                const uint32_t id = front.Id;
                const uint32_t cost = front.Cost;
                if (nodes_[id].Expanded || cost > nodes_[id].Cost) {
                    frontier_.Pop();
                    continue;
                }
                frontier_.FrontState(current_);
                frontier_.Pop();
                nodes_[id].Expanded = true;
                Expand(id, current_.data());
                ++result_.Expanded;
                if ((result_.Expanded & 255) == 0) {
                    group_->SetMemory(Memory());
                    const auto now = std::chrono::steady_clock::now();
                    if (progress_ && group_->Self() == 0 &&
                        now - lastProgress >= std::chrono::seconds(1)) {
                        lastProgress = now;
                        Progress(std::chrono::duration<double>(now - started).count());
                    }
                }
                continue;
            }
            if (!free_) {
                group_->Free(level_);
                free_ = true;
            }
            if (!group_->Done(level_)) {
                group_->Idle();
                continue;
            }
            // Nothing of this cost is left anywhere.
            group_->SetMemory(Memory());
            // The last to come has seen what every worker found at this cost.
            const WorkerGroup::Step next =
                group_->Barrier(level_, !frontier_.Empty(), Settled(level_ + 1));
            if (next == WorkerGroup::Step::Stop) return;
            if (next == WorkerGroup::Step::Finished) {
                complete_ = true;
                return;
            }
            expandingAt_ = level_ + 1;
            if (next == WorkerGroup::Step::Settled || PastPreemptionBound(level_ + 1)) return;
            ++level_;
            group_->Busy();
            free_ = false;
        }
    }

    // A transition from node `from` reached the state with key `key` (the
    // last scanned): taken here when it is this worker's, else sent to its owner.
    void ArriveShared(uint32_t from, const Step &step, const std::string &output, int going,
                      uint64_t key) {
        const uint32_t cost = nodes_[from].Cost + Weight(from, step);
        const uint32_t depth = nodes_[from].Depth + 1;
        const int owner = Owner(key);
        if (owner == group_->Self()) {
            Settle(key, GlobalId(from), depth, cost, step.Via, step.Choices.data(),
                   step.Choices.size(), output, going, nullptr, 0);
            return;
        }
        // The message: the key, cost, parent, depth, what the node keeps of
        // the transition, its choices and output, and the state. A state
        // sent before at no higher cost is stored at its owner, which then
        // needs to hear only of the transition (messages from one worker
        // arrive in their order).
        if (sent_.Exchange(key, cost) <= cost) {
            const SeenHead seen{key, GlobalId(from), cost};
            group_->Sent(cost);
            SendTo(owner, reinterpret_cast<const uint8_t *>(&seen), sizeof seen);
            return;
        }
        const size_t state = codec_.Encode(packed_);
        const MessageHead head{key,
                               cost,
                               GlobalId(from),
                               depth,
                               step.Via,
                               static_cast<uint8_t>(going),
                               static_cast<uint32_t>(step.Choices.size()),
                               static_cast<uint32_t>(output.size())};
        message_.clear();
        Append(message_, &head, sizeof head);
        Append(message_, step.Choices.data(), step.Choices.size() * sizeof(Choice));
        Append(message_, output.data(), output.size());
        Append(message_, packed_.data(), state);
        group_->Sent(cost);
        SendTo(owner, message_.data(), message_.size());
    }

    void SendTo(int owner, const uint8_t *bytes, size_t n) {
        while (!group_->Send(owner, bytes, n)) {
            // Its ring is full: this worker takes in its own while it waits.
            TakeMessages();
            if (group_->Stopped()) return;
            group_->Idle();
        }
    }

    // A transition to a state sent before: its key, the node it is from, and
    // the cost its message is counted at (the owner knows the state's own).
    struct SeenHead {
        uint64_t Key;
        uint32_t Parent;
        uint32_t Cost;
    };

    struct MessageHead {
        uint64_t Key;
        uint32_t Cost, Parent, Depth;
        Transition Via;
        uint8_t Going;
        uint32_t Choices, Output;
    };

    static void Append(std::vector<uint8_t> &to, const void *bytes, size_t n) {
        if (n == 0) return;
        const size_t at = to.size();
        to.resize(at + n);
        std::memcpy(to.data() + at, bytes, n);
    }

    // Takes in the states the other workers sent.
    void TakeMessages() {
        group_->Receive([&](const uint8_t *p, size_t n) {
            const uint8_t *const end = p + n;
            if (n == sizeof(SeenHead)) {
                SeenHead seen;
                std::memcpy(&seen, p, sizeof seen);
                const int64_t id = visited_.Find(seen.Key, nodes_, [](uint32_t) { return true; });
                if (id >= 0) arcs_.push_back(uint64_t{seen.Parent} << 32 | GlobalId(id));
                group_->Received(seen.Cost);
                return;
            }
            MessageHead head;
            std::memcpy(&head, p, sizeof head);
            p += sizeof head;
            if (head.Cost == level_ && free_) {
                // Work again: busy before the message is counted as taken in.
                group_->Busy();
                free_ = false;
            }
            std::vector<Choice> &choices = messageChoices_;
            choices.resize(head.Choices);
            if (head.Choices > 0) std::memcpy(choices.data(), p, head.Choices * sizeof(Choice));
            p += head.Choices * sizeof(Choice);
            const std::string_view output(reinterpret_cast<const char *>(p), head.Output);
            p += head.Output;
            Settle(head.Key, head.Parent, head.Depth, head.Cost, head.Via, choices.data(),
                   choices.size(), output, head.Going, p, static_cast<size_t>(end - p));
            group_->Received(head.Cost);
        });
    }

    // This worker's state with key `key`, reached from node `parent` (a
    // GlobalId) at `depth` and `cost` by the transition `via`: stored and
    // queued when new or now cheaper, with its packed form at `packed`
    // (null: the machine as last scanned).
    void Settle(uint64_t key, uint32_t parent, uint32_t depth, uint32_t cost, const Transition &via,
                const Choice *choices, size_t count, std::string_view output, int going,
                const uint8_t *packed, size_t length) {
        int64_t id = visited_.Find(key, nodes_, [](uint32_t) { return true; });
        if (id >= 0 && cost < nodes_[id].Cost && !nodes_[id].Expanded) {
            SetVia(nodes_[id], parent, depth, via, choices, count, output);
            nodes_[id].Cost = cost;
            Queue(static_cast<uint32_t>(id), packed, length);
        }
        if (id < 0) {
            if (AtStateLimit()) return;
            Node n;
            SetVia(n, parent, depth, via, choices, count, output);
            id = StoreNode(n, cost, going, key);
            group_->AddStored();
            Queue(static_cast<uint32_t>(id), packed, length);
        }
        if (parent != NoParent) arcs_.push_back(uint64_t{parent} << 32 | GlobalId(id));
    }

    void Queue(uint32_t id, const uint8_t *packed, size_t length) {
        if (!packed) {
            length = codec_.Encode(packed_);
            packed = packed_.data();
        }
        const uint32_t cost = nodes_[id].Cost;
        frontier_.Push(cost == level_, id, cost, packed, length);
    }

    // ---- A worker's results, and their merging ----

    class Out {
      public:
        template <class T> void Pod(const T &v) {
            static_assert(std::is_trivially_copyable_v<T>);
            text.append(reinterpret_cast<const char *>(&v), sizeof v);
        }
        template <class T> void Items(const T *p, size_t n) {
            Pod(static_cast<uint64_t>(n));
            text.append(reinterpret_cast<const char *>(p), n * sizeof(T));
        }
        template <class T> void Blocks(const BlockArray<T> &a) {
            Pod(static_cast<uint64_t>(a.size()));
            a.ForBlocks([&](const T *p, size_t n) {
                text.append(reinterpret_cast<const char *>(p), n * sizeof(T));
            });
        }
        void Text(const std::string &t) { Items(t.data(), t.size()); }
        template <class T> void Field(const T &v) { Pod(v); }
        template <class T> void Field(const std::vector<T> &v) { Items(v.data(), v.size()); }
        void Field(const std::string &t) { Text(t); }
        std::string text;
    };

    class In {
      public:
        explicit In(const std::string &t) : p_(t.data()), end_(t.data() + t.size()) {}
        template <class T> T Pod() {
            T v{};
            if (static_cast<size_t>(end_ - p_) < sizeof v) throw std::bad_alloc();
            std::memcpy(static_cast<void *>(&v), p_, sizeof v);
            p_ += sizeof v;
            return v;
        }
        // The next n items, in place.
        template <class T> const char *Skip(uint64_t n) {
            if (n > static_cast<size_t>(end_ - p_) / sizeof(T)) throw std::bad_alloc();
            const char *at = p_;
            p_ += n * sizeof(T);
            return at;
        }
        template <class T> void Items(std::vector<T> &v) {
            const uint64_t n = Pod<uint64_t>();
            const char *at = Skip<T>(n);
            v.resize(n);
            if (n > 0) std::memcpy(static_cast<void *>(v.data()), at, n * sizeof(T));
        }
        std::string Text() {
            const uint64_t n = Pod<uint64_t>();
            return std::string(Skip<char>(n), n);
        }
        uint64_t Count() { return Pod<uint64_t>(); }
        template <class T> void Field(T &v) { v = Pod<T>(); }
        template <class T> void Field(std::vector<T> &v) { Items(v); }
        void Field(std::string &t) { t = Text(); }

      private:
        const char *p_, *end_;
    };

    // A finding of a worker and the way to it, field by field: Io is Out,
    // with const ones, or In.
    template <class Io, class F, class V> static void WalkFinding(Io &io, F &f, V &via) {
        io.Field(f.Status);
        io.Field(f.Cost);
        io.Field(f.FoundAfter);
        io.Field(f.FoundSeconds);
        io.Field(f.End);
        io.Field(via.From);
        io.Field(via.Via);
        io.Field(via.Choices);
        io.Field(via.Output);
        io.Field(via.Hash);
    }

    // What this worker found and stored.
    std::string ShardResults() {
        Out o;
        o.Pod(result_.Expanded);
        o.Pod(result_.Transitions);
        o.Pod(result_.Runs);
        o.Pod(result_.Instructions);
        o.Pod(result_.Deepest);
        o.Pod(result_.PreemptionBound);
        o.Pod(static_cast<uint64_t>(std::max(peak_, Memory())));
        o.Pod(result_.Interrupted);
        o.Pod(complete_);
        o.Text(result_.Stopped);
        o.Blocks(nodes_);
        o.Items(extras_.data(), extras_.size());
        o.Items(choices_.data(), choices_.size());
        o.Text(outputs_);
        o.Blocks(arcs_);
        o.Pod(static_cast<uint8_t>(result_.Deadlock.has_value()));
        if (result_.Deadlock) WalkFinding(o, *result_.Deadlock, *deadlockVia_);
        o.Pod(static_cast<uint64_t>(result_.Errors.size()));
        for (const auto &[status, f] : result_.Errors)
            WalkFinding(o, f, errorVia_.at(status));
        o.Pod(static_cast<uint64_t>(result_.Outputs.size()));
        for (size_t k = 0; k < result_.Outputs.size(); ++k)
            WalkFinding(o, result_.Outputs[k], outputVia_[k]);
        std::vector<uint64_t> seen;
        for (const auto &[hash, index] : outputsSeen_)
            seen.push_back(hash);
        o.Items(seen.data(), seen.size());
        return std::move(o.text);
    }

    // The workers' results (the first's first) made one: one array of nodes
    // numbered worker by worker, their transitions in the list of those
    // seen, and each end's cheapest schedule. Each worker's results are let
    // go once they are taken in.
    void Merge(std::vector<std::string> &results, bool all) {
        Clear();
        peak_ = 0;
        if (!all) {
            // A worker's states are gone, and the paths through them.
            result_.Interrupted = true;
            result_.Stopped = "a worker of the search ended before it was done";
        }
        complete_ = all;
        std::vector<uint64_t> base;
        struct Found {
            Finding F;
            EndVia Via;
            size_t Worker;
        };
        std::vector<Found> deadlocks, errors, outputs;
        std::unordered_set<uint64_t> seen;
        std::vector<uint64_t> arcs;
        for (size_t w = 0; w < results.size() && all; ++w) {
            In in(results[w]);
            result_.Expanded += in.Pod<uint64_t>();
            result_.Transitions += in.Pod<uint64_t>();
            result_.Runs += in.Pod<uint64_t>();
            result_.Instructions += in.Pod<uint64_t>();
            result_.Deepest = std::max(result_.Deepest, in.Pod<uint64_t>());
            result_.PreemptionBound = std::max(result_.PreemptionBound, in.Pod<int64_t>());
            peak_ += in.Pod<uint64_t>();
            result_.Interrupted = in.Pod<bool>() || result_.Interrupted;
            complete_ = in.Pod<bool>() && complete_;
            const std::string stopped = in.Text();
            if (result_.Stopped.empty()) result_.Stopped = stopped;
            const uint64_t nodeBase = nodes_.size(), extraBase = extras_.size(),
                           choiceBase = choices_.size(), outputBase = outputs_.size();
            base.push_back(nodeBase);
            const uint64_t nodeCount = in.Count();
            const char *at = in.Skip<Node>(nodeCount);
            for (uint64_t n = 0; n < nodeCount; ++n) {
                Node node;
                std::memcpy(static_cast<void *>(&node), at + n * sizeof(Node), sizeof(Node));
                if (node.Extra != NoExtra) node.Extra += static_cast<uint32_t>(extraBase);
                nodes_.push_back(node);
            }
            std::vector<Extra> extras;
            in.Items(extras);
            for (Extra x : extras) {
                x.ChoicesAt += static_cast<uint32_t>(choiceBase);
                x.OutputAt += outputBase;
                extras_.push_back(x);
            }
            std::vector<Choice> choices;
            in.Items(choices);
            choices_.insert(choices_.end(), choices.begin(), choices.end());
            outputs_ += in.Text();
            const uint64_t arcCount = in.Count();
            const char *arcsAt = in.Skip<uint64_t>(arcCount);
            arcs.resize(arcs.size() + arcCount);
            std::memcpy(arcs.data() + arcs.size() - arcCount, arcsAt, arcCount * sizeof(uint64_t));
            const auto take = [&](std::vector<Found> &to) {
                Found f;
                f.Worker = w;
                WalkFinding(in, f.F, f.Via);
                to.push_back(std::move(f));
            };
            if (in.Pod<uint8_t>()) take(deadlocks);
            for (uint64_t n = in.Count(); n > 0; --n)
                take(errors);
            for (uint64_t n = in.Count(); n > 0; --n)
                take(outputs);
            std::vector<uint64_t> hashes;
            in.Items(hashes);
            seen.insert(hashes.begin(), hashes.end());
            std::string().swap(results[w]);
        }
        const auto merged = [&](uint32_t g) -> uint32_t {
            if (g == NoParent) return NoParent;
            return static_cast<uint32_t>(base[g >> LocalBits] + (g & LocalMax));
        };
        for (size_t i = 0; i < nodes_.size(); ++i)
            nodes_[i].Parent = merged(nodes_[i].Parent);
        // The transitions seen, by their source node, each expanded node's
        // ending with EdgesEnd.
        std::vector<uint32_t> at(nodes_.size() + 1, 0);
        for (uint64_t a : arcs)
            ++at[merged(static_cast<uint32_t>(a >> 32)) + 1];
        uint64_t place = 0;
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const uint32_t count = at[i + 1];
            at[i] = static_cast<uint32_t>(place);
            nodes_[i].Edges = nodes_[i].Expanded ? static_cast<uint32_t>(place) : NoEdges;
            place += count + (nodes_[i].Expanded ? 1 : 0);
        }
        for (uint64_t k = 0; k < place; ++k)
            edges_.push_back(EdgesEnd);
        for (uint64_t a : arcs) {
            const uint32_t from = merged(static_cast<uint32_t>(a >> 32));
            edges_[at[from]++] = merged(static_cast<uint32_t>(a));
        }
        // Each end's cheapest (the first worker's among the equally cheap),
        // its schedule the path to the node it was reached from, and on.
        const auto finish = [&](Found &f) {
            WriteWay(f.F, merged(f.Via.From), f.Via.Via, f.Via.Choices, f.Via.Output);
            f.F.Least = true;
            return std::move(f.F);
        };
        const auto cheaper = [](const Found &a, const Found &b) {
            return a.F.Cost != b.F.Cost ? a.F.Cost < b.F.Cost : a.Worker < b.Worker;
        };
        std::stable_sort(deadlocks.begin(), deadlocks.end(), cheaper);
        if (!deadlocks.empty()) result_.Deadlock = finish(deadlocks.front());
        std::stable_sort(errors.begin(), errors.end(), cheaper);
        for (Found &f : errors)
            if (!result_.Errors.count(f.F.Status)) result_.Errors[f.F.Status] = finish(f);
        std::stable_sort(outputs.begin(), outputs.end(), cheaper);
        std::unordered_set<uint64_t> kept;
        for (Found &f : outputs)
            if (result_.Outputs.size() < OutputsKept && kept.insert(f.Via.Hash).second)
                result_.Outputs.push_back(finish(f));
        result_.DistinctOutputs = seen.size();
    }

    // Whether the cost is beyond --max-preemptions in the order of
    // preemptions (which it records).
    bool PastPreemptionBound(uint32_t cost) {
        if (limits_.Order != SearchOrder::Preemptions || limits_.MaxPreemptions < 0 ||
            cost <= limits_.MaxPreemptions)
            return false;
        result_.Stopped =
            "it followed every schedule with at most " + std::to_string(limits_.MaxPreemptions) +
            (limits_.MaxPreemptions == 1 ? " preemption" : " preemptions") + " (--max-preemptions)";
        result_.PreemptionBound = limits_.MaxPreemptions;
        return true;
    }

    // The states stored: the nodes, or the states the depth-first search
    // entered; in a shared search the states of all workers.
    size_t Stored() const {
        if (group_) return group_->Stored();
        return limits_.Order == SearchOrder::Depth ? entered_.Size() : nodes_.size();
    }

    // Whether the states stored have reached --max-states (which it records).
    bool AtStateLimit() {
        if (group_ && nodes_.size() >= LocalMax) {
            result_.Stopped =
                "a worker reached the most states it can number (" + std::to_string(LocalMax) + ")";
            return true;
        }
        if (!limits_.MaxStates || Stored() < limits_.MaxStates) return false;
        result_.Stopped = "the limit of " + std::to_string(limits_.MaxStates) +
                          " stored states (--max-states) was reached";
        return true;
    }

    // Whether the search must stop: the memory limit reached (which it
    // records), another reason recorded, or a process that touched
    // another's area under the reduction. In a shared search also when
    // another worker stopped, and at a stop request.
    // The memory's peak is taken here, before every expansion.
    bool MustStop() {
        const uint64_t mine = Memory();
        peak_ = std::max<uint64_t>(peak_, mine);
        const uint64_t memory = group_ ? group_->Memory() : mine;
        if (limits_.MaxMemory && memory > limits_.MaxMemory)
            result_.Stopped = "the memory limit of " + std::to_string(limits_.MaxMemory >> 20) +
                              " MB was reached";
        if (group_)
            platform::EndIfStopRequested(); // acted on as a run would, SearchShared catches it
        return !result_.Stopped.empty() || (reduce_ && foreign_) || (group_ && group_->Stopped());
    }

    // The depth-first search: node d is the state at depth d of the current
    // path, levels_[d] its transitions' targets not yet entered, each packed
    // (the deepest level's from its Next to the end of targets_); a state is
    // entered when no state entered before has its fingerprint.
    void SearchDepthFirst(std::chrono::steady_clock::time_point started) {
        auto lastProgress = started;
        codec_.Decode(root_.data());
        const uint64_t key = Arrival(NoParent, "", 0, 0);
        Enter(NoParent, Transition{}, nullptr, 0, "", 0, key, root_.data());
        while (!levels_.empty()) {
            if (MustStop()) break;
            Level &level = levels_.back();
            if (level.Next == targets_.size()) {
                Leave();
                continue;
            }
            const Target t = targets_[level.Next++];
            if (entered_.Contains(t.Key)) continue; // entered by another way since
            if (AtStateLimit()) break;
            const size_t from = levels_.size() - 1;
            Enter(static_cast<uint32_t>(from), t.Via, targetChoices_.data() + t.ChoicesAt,
                  t.ChoiceCount,
                  std::string_view(targetOutputs_).substr(t.OutputAt, t.OutputLength), t.Going,
                  t.Key, t.Packed);
            if (progress_ && (result_.Expanded & 255) == 0) {
                const auto now = std::chrono::steady_clock::now();
                if (now - lastProgress >= std::chrono::seconds(1)) {
                    lastProgress = now;
                    Progress(std::chrono::duration<double>(now - started).count());
                }
            }
        }
    }

    // Enters the state reached from node `from` by the transition `via`
    // with its choices, printing `output` (packed at `packed`, which stays
    // in place while the state is on the path): node and level of its own
    // on the path, and its expansion.
    void Enter(uint32_t from, const Transition &via, const Choice *choices, size_t count,
               std::string_view output, int going, uint64_t key, const uint8_t *packed) {
        entered_.Insert(key);
        Level level;
        level.Key = key;
        level.Extras = extras_.size();
        level.Choices = choices_.size();
        level.Outputs = outputs_.size();
        level.First = level.Next = targets_.size();
        level.TargetChoices = targetChoices_.size();
        level.TargetOutputs = targetOutputs_.size();
        level.TargetBytes = targetBytes_.Top();
        Node n;
        SetVia(n, from, from == NoParent ? 0 : nodes_[from].Depth + 1, via, choices, count, output);
        n.Cost = from == NoParent ? 0 : nodes_[from].Cost + Weight(from, via);
        n.Going = static_cast<uint32_t>(going);
        n.Fingerprint = key;
        const uint32_t id = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back(n);
        result_.Deepest = std::max<uint64_t>(result_.Deepest, n.Depth);
        onPath_.Insert(key);
        levels_.push_back(level);
        peak_ = std::max(peak_, Memory());
        Expand(id, packed);
        ++result_.Expanded;
    }

    // Leaves the deepest state of the path: all its targets are entered.
    void Leave() {
        const Level &level = levels_.back();
        onPath_.Erase(level.Key);
        extras_.resize(level.Extras);
        choices_.resize(level.Choices);
        outputs_.resize(level.Outputs);
        targets_.resize(level.First);
        targetChoices_.resize(level.TargetChoices);
        targetOutputs_.resize(level.TargetOutputs);
        targetBytes_.CutTo(level.TargetBytes);
        nodes_.pop_back();
        levels_.pop_back();
    }

    // A transition of the depth-first search from node `from` reached a
    // state with fingerprint `key` (the last scanned): queued on the
    // current level unless entered before; a state on the path closes a
    // cycle.
    void ArriveDepthFirst(uint32_t from, const Step &step, const std::string &output, int going,
                          uint64_t key) {
        if (!entered_.Contains(key)) {
            Target t;
            t.Key = key;
            t.Via = step.Via;
            t.Going = static_cast<uint8_t>(going);
            t.ChoicesAt = static_cast<uint32_t>(targetChoices_.size());
            t.ChoiceCount = static_cast<uint32_t>(step.Choices.size());
            targetChoices_.insert(targetChoices_.end(), step.Choices.begin(), step.Choices.end());
            t.OutputAt = targetOutputs_.size();
            t.OutputLength = static_cast<uint32_t>(output.size());
            targetOutputs_ += output;
            t.Packed = targetBytes_.Push(packed_.data(), codec_.Encode(packed_));
            targets_.push_back(t);
            return;
        }
        if (result_.Cycle || !onPath_.Contains(key)) return;
        // The path to the state, round the cycle to it again: the machine
        // stands in that state now.
        EventWriter w = PathWriter(from);
        w.Add(step.Via, step.Choices.data(), step.Choices.size());
        RecordCycle(w, PathOutput(from) + output);
    }

    // The cycle found: the schedule that `w` holds, the output printed on
    // it, and the machine as it stands (in the state the cycle comes back to).
    void RecordCycle(EventWriter &w, std::string output) {
        Finding f;
        f.Events = w.Finish();
        f.Output = std::move(output);
        f.Status = RunStatus::Running;
        f.Decisions = Decisions(f.Events);
        f.End = Machine;
        result_.Cycle = std::move(f);
    }

    // Whether every end the search looks for (SearchLimits::Targets) has
    // been found (in a shared search by any worker) at a cost no node still
    // queued can beat.
    bool Settled(uint32_t cost) const {
        if (!limits_.StopWhenFound) return false;
        for (RunStatus s : limits_.Targets) {
            if (group_) {
                if (cost < group_->Least(static_cast<uint8_t>(s))) return false;
                continue;
            }
            const Finding *f = nullptr;
            if (s == RunStatus::Deadlock && result_.Deadlock) f = &*result_.Deadlock;
            if (s != RunStatus::Deadlock && result_.Errors.count(s)) f = &result_.Errors.at(s);
            if (!f || cost < f->Cost) return false;
        }
        return true;
    }

    // ---- Runs ---------------------------------------------------------------

    // Where Branch runs from when the machine stands there already, for a
    // run that asks for no choice (whose branches would each start there).
    static inline const uint8_t HereMark = 0;
    static inline const uint8_t *const Here = &HereMark;

    // Runs the machine from the packed state `from` (null: the codec's mark) with `events`, then
    // with every choice the run asks for beyond them; at each end (the next decision, or the end of
    // the run) calls leaf(events, instructions run) with the machine as the run left it and its
    // output in captured_.
    template <class Leaf>
    void Branch(const uint8_t *from, std::vector<ScheduleEvent> &events, Leaf &&leaf) {
        if (from != Here) codec_.Decode(from);
        const uint64_t steps = RunWith(events);
        if (Machine.Status == RunStatus::ReplayStopped && source_.Asked) {
            // The runs below overwrite the source: what was asked, first.
            const unsigned choices = source_.Choices;
            const int range = source_.Range;
            const EventKind kind = source_.AskedKind;
            if (kind == EventKind::Signal || kind == EventKind::Random) {
                assert(from != Here); // its runs could not start again there (MayChoose)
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

    // The events of a run that begins with `first`, in a list kept for the
    // runs of every transition (Branch adds its choices to it and takes
    // them off again), so that a transition allocates none.
    std::vector<ScheduleEvent> &Events(const ScheduleEvent &first) {
        events_.clear();
        events_.push_back(first);
        return events_;
    }

    // Runs the machine as it stands with `events`; the instructions run.
    uint64_t RunWith(const std::vector<ScheduleEvent> &events) {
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
        result_.Instructions += lastSteps_;
        return lastSteps_;
    }

    static std::vector<Choice> ChoicesOf(const std::vector<ScheduleEvent> &events,
                                         uint32_t position) {
        std::vector<Choice> choices;
        for (size_t k = 1; k < events.size(); ++k)
            choices.push_back({position, events[k]});
        return choices;
    }

    // Every transition from node id, whose packed state is `state`.
    void Expand(uint32_t id, const uint8_t *state) {
        const uint64_t output = codec_.Begin(state);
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
        for (int p = 1; p <= ProcessMax; ++p) {
            if (!(ready >> p & 1)) continue;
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
                GoOn(id, state, output, p, true);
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

    // Process p's turn goes on from the state of node id (or begins, with
    // `newTurn`): the instructions that touch only its own area, then one more.
    void GoOn(uint32_t id, const uint8_t *state, uint64_t output, int p, bool newTurn) {
        codec_.Decode(state);
        // The cells the runs below may write (NextWrites): from `low` to
        // `high` for the instructions of p's own area, the stretches of
        // scanRanges_ for the one more; the scans look there alone.
        const ProcessEntry &entry = Machine.ProcessTable[static_cast<size_t>(p)];
        int low = StackSize + 1, high = -1;
        bool bounded = limits_.BoundedScans;
        uint32_t own = 0;
        while (reduce_ && own < OwnRunMax) {
            const AreaCheck check = CheckNextInstruction(Machine, p);
            foreign_ = foreign_ || check.Foreign;
            if (!check.OwnOnly) break;
            if (bounded) {
                const WriteSet writes = NextWrites(Machine, p);
                bounded = writes.Known;
                ForStretches(writes, entry.top, [&](int first, int last) {
                    low = std::min(low, first);
                    high = std::max(high, last);
                });
            }
            const uint64_t steps = RunWith(Events(RunEvent(p, 0)));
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
                Reached(id, output, s, false, p);
                return;
            }
        }
        if (own == OwnRunMax) {
            Step s;
            s.Via.Process = static_cast<uint8_t>(p);
            s.Via.NewTurn = newTurn;
            s.Via.Count = own;
            Arrive(id, s, "", p, output);
            return;
        }
        {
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
            Step s;
            s.Via.Process = static_cast<uint8_t>(p);
            s.Via.NewTurn = newTurn;
            s.Via.Count = own + 1;
            s.Choices = ChoicesOf(ev, own + 1);
            Reached(id, output, s, steps == 1, p);
        });
        scanCount_ = 0;
    }

    // Whether a run of process p's next instruction may ask for a choice: a
    // SIGNAL (with several waiters), RANDOM, or the end of a routine, which
    // may end the last process and let the main program run on.
    static bool MayChoose(const MachineState &m, int p) {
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

    // Calls add(first, last) for each stretch of cells that an instruction
    // with the write set `writes` may write, with its process's top at `top`.
    template <class F> static void ForStretches(const WriteSet &writes, int top, F &&add) {
        add(top - 3, top + writes.Above);
        for (int k = 0; k < writes.Count; ++k) {
            const WriteSet::Block &w = writes.Blocks[static_cast<size_t>(k)];
            add(w.First, w.First + w.Cells - 1);
        }
    }

    // A transition of process p from node id's state (whose output hash is
    // `output`) has run (`whole`: p ran all the instructions counted): the
    // machine stands at the next decision or at the end.
    void Reached(uint32_t id, uint64_t output, Step &step, bool whole, int p) {
        const bool going = whole && Machine.Status == RunStatus::Running && ReadyIn(Machine, p);
        step.Via.Ended = !going;
        Arrive(id, step, captured_, going ? p : 0, OutputHash(output, captured_));
    }

    // ---- States and ends ------------------------------------------------------

    uint64_t Key(uint64_t fingerprint, int going) const {
        const uint64_t key = fingerprint ^ (static_cast<uint64_t>(going) * 0x9e3779b97f4a7c15ULL);
        return limits_.FingerprintBits >= 64 ? key : key & ((1ULL << limits_.FingerprintBits) - 1);
    }

    // The machine stands at a decision after a transition from node `from`
    // that printed `output`: scans it and returns its key. In the exact mode
    // it also keeps the state whole for Same: its packed form and the whole
    // output printed so far.
    uint64_t Arrival(uint32_t from, const std::string &output, int going, uint64_t outputHash) {
        const uint64_t print = scanCount_ > 0 && lastSteps_ == 1
                                   ? codec_.ScanWritten(outputHash, scanRanges_.data(), scanCount_)
                                   : codec_.Scan(outputHash);
        const uint64_t key = Key(print, going);
        if (limits_.Exact) {
            const size_t n = codec_.Encode(packed_);
            StateCodec::Identity(packed_.data(), n, arrivalBytes_);
            arrivalGoing_ = going;
            arrivalOutput_ = OutputNumber(from, output);
        }
        return key;
    }

    // The number of the whole output printed by the end of a transition
    // from node `from` that printed `output` (each distinct output is kept
    // once).
    uint32_t OutputNumber(uint32_t from, const std::string &output) {
        const uint32_t before = from == NoParent ? 0 : exactOutputs_[from];
        if (output.empty() && !outputTexts_.empty()) return before;
        std::string text = outputTexts_.empty() ? output : outputTexts_[before] + output;
        auto [at, added] = outputNumbers_.emplace(text, outputTexts_.size());
        if (added) outputTexts_.push_back(std::move(text));
        return static_cast<uint32_t>(at->second);
    }

    // Whether node id holds the state of the last arrival (exact mode; else
    // its fingerprint's agreeing is taken for it).
    bool Same(uint32_t id) const {
        if (!limits_.Exact) return true;
        if (nodes_[id].Going != static_cast<uint32_t>(arrivalGoing_) ||
            exactOutputs_[id] != arrivalOutput_)
            return false;
        const uint64_t at = exactAt_[id], length = exactAt_[id + 1] - at;
        return length == arrivalBytes_.size() &&
               std::memcmp(exactBytes_.data() + at, arrivalBytes_.data(), length) == 0;
    }

    // The machine stands where a transition from node `from` left it, with
    // `output` printed on the way and `outputHash` the hash of all printed.
    void Arrive(uint32_t from, const Step &step, const std::string &output, int going,
                uint64_t outputHash) {
        if (!probe_) ++result_.Transitions; // a probe runs a transition seen again
        const RunStatus status = Machine.Status;
        if (status == RunStatus::Running) {
            const uint64_t key = Arrival(from, output, going, outputHash);
            if (limits_.Order == SearchOrder::Depth && !probe_) {
                ArriveDepthFirst(from, step, output, going, key);
                return;
            }
            if (probe_) {
                probe_(key, step);
                return;
            }
            if (group_) {
                ArriveShared(from, step, output, going, key);
                return;
            }
            int64_t id = visited_.Find(key, nodes_, [&](uint32_t n) { return Same(n); });
            const uint32_t weight = Weight(from, step);
            const uint32_t cost = nodes_[from].Cost + weight;
            if (id >= 0 && cost < nodes_[id].Cost && !nodes_[id].Expanded) {
                Relax(static_cast<uint32_t>(id), from, step, output, cost);
                Enqueue(static_cast<uint32_t>(id), weight);
            }
            if (id < 0) {
                if (guided_) {
                    // A new state is stored only when its estimate is that of
                    // the node expanded; the others wait for its next expansion.
                    const uint32_t estimate = cost + TurnsLeft(going);
                    if (estimate > expandingAt_) {
                        deferredAt_ = std::min(deferredAt_, estimate);
                        return;
                    }
                }
                if (AtStateLimit()) return;
                id = AddNode(from, step, output, going, key);
            }
            edges_.push_back(static_cast<uint32_t>(id));
            return;
        }
        if (probe_) return;
        // Each kind of end keeps its cheapest schedule.
        const uint32_t cost = nodes_[from].Cost + Weight(from, step);
        Finding *slot = nullptr;
        EndVia *via = nullptr; // a shared search's record of the way to it
        if (status == RunStatus::Deadlock) {
            if (!result_.Deadlock) result_.Deadlock.emplace().Cost = UINT32_MAX;
            slot = &*result_.Deadlock;
            if (group_) via = deadlockVia_ ? &*deadlockVia_ : &deadlockVia_.emplace();
        } else if (status == RunStatus::Finished) {
            // In the exact mode outputs are told apart by their text.
            const uint64_t seen = limits_.Exact ? OutputNumber(from, output) : outputHash;
            auto [at, added] = outputsSeen_.emplace(seen, SIZE_MAX);
            if (added) {
                ++result_.DistinctOutputs;
                if (result_.Outputs.size() < OutputsKept) {
                    at->second = result_.Outputs.size();
                    result_.Outputs.emplace_back().Cost = UINT32_MAX;
                    if (group_) outputVia_.emplace_back();
                }
            }
            if (at->second != SIZE_MAX) {
                slot = &result_.Outputs[at->second];
                if (group_) via = &outputVia_[at->second];
            }
        } else {
            if (!result_.Errors.count(status)) result_.Errors[status].Cost = UINT32_MAX;
            slot = &result_.Errors[status];
            if (group_) via = &errorVia_[status];
        }
        if (!slot || cost >= slot->Cost) return;
        slot->Cost = cost;
        slot->Status = status;
        if (group_) {
            group_->Found(static_cast<uint8_t>(status), cost);
            // The path to it runs through other workers' states: it is
            // written when their results are merged.
            via->From = GlobalId(from);
            via->Via = step.Via;
            via->Choices = step.Choices;
            via->Output = output;
            via->Hash = outputHash;
            slot->End = Machine;
            slot->FoundAfter = Stored();
            slot->FoundSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
            return;
        }
        WriteWay(*slot, from, step.Via, step.Choices, output);
        slot->End = Machine;
        slot->Least = limits_.Order != SearchOrder::Depth;
        slot->FoundAfter = Stored();
        slot->FoundSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    // Finding f's schedule and output: the path to node `from`, then the
    // transition `via` with its choices and what it printed.
    void WriteWay(Finding &f, uint32_t from, const Transition &via,
                  const std::vector<Choice> &choices, const std::string &output) const {
        EventWriter w = PathWriter(from);
        w.Add(via, choices.data(), choices.size());
        f.Events = w.Finish();
        f.Decisions = Decisions(f.Events);
        f.Output = PathOutput(from) + output;
    }

    static uint64_t Decisions(const std::vector<ScheduleEvent> &events) {
        uint64_t n = 0;
        for (const ScheduleEvent &e : events)
            n += e.Kind == EventKind::Run;
        return n;
    }

    // Queues node id (the state last scanned) at the front for a transition
    // of weight 0, else at the back: the queue holds the costs c and c + 1 at
    // most, in order, so that nodes leave it in the order of their cost (0-1 BFS).
    // Guided, its estimate is its cost and TurnsLeft.
    void Enqueue(uint32_t id, uint32_t weight) {
        const size_t n = codec_.Encode(packed_);
        const uint32_t cost = nodes_[id].Cost;
        if (!guided_) {
            frontier_.Push(weight == 0, id, cost, packed_.data(), n);
            return;
        }
        // Among states of one estimate, those with the most processes alive
        // first: a process that has ended takes no part in a deadlock.
        frontier_.Push(weight == 0, id, cost, packed_.data(), n,
                       cost + TurnsLeft(static_cast<int>(nodes_[id].Going)),
                       static_cast<uint32_t>(Machine.ProcessCount));
    }

    // Whether the search looks for the shortest schedule to a deadlock and
    // nothing else, guided (SearchLimits::Guided).
    static bool Guidable(const SearchLimits &limits) {
        return limits.Guided && limits.StopWhenFound && limits.Order == SearchOrder::Decisions &&
               limits.Targets.size() == 1 && limits.Targets[0] == RunStatus::Deadlock;
    }

    // The fewest decisions that can bring the machine as it stands, with the
    // turn of `going` able to go on, to a deadlock: every other ready process
    // must still block or end, and none does so but in a turn of its own.
    static uint32_t TurnsLeft(int going) {
        uint32_t n = 0;
        for (int p = 1; p <= ProcessMax; ++p)
            n += p != going && ReadyIn(Machine, p);
        return n;
    }

    // The weight of a transition from node `from` in the search's order.
    uint32_t Weight(uint32_t from, const Step &step) const { return Weight(from, step.Via); }
    uint32_t Weight(uint32_t from, const Transition &via) const {
        if (IsRoot(from) || !via.NewTurn) return 0;
        if (limits_.Order == SearchOrder::Decisions) return 1;
        return nodes_[from].Going != 0 ? 1 : 0; // the turn that could go on is cut
    }

    // Node n reached from node `from` by `step`, printing `output`.
    void SetVia(Node &n, uint32_t from, const Step &step, const std::string &output) {
        SetVia(n, from, from == NoParent ? 0 : nodes_[from].Depth + 1, step.Via,
               step.Choices.data(), step.Choices.size(), output);
    }
    // The same from node `parent` (in a shared search its GlobalId), at `depth`.
    void SetVia(Node &n, uint32_t parent, uint32_t depth, const Transition &via,
                const Choice *choices, size_t count, std::string_view output) {
        n.Parent = parent;
        n.Depth = depth;
        n.Process = via.Process;
        n.NewTurn = via.NewTurn;
        n.Ended = via.Ended;
        n.Count = via.Count;
        n.Extra = NoExtra;
        if (count == 0 && output.empty()) return;
        n.Extra = static_cast<uint32_t>(extras_.size());
        extras_.push_back({static_cast<uint32_t>(choices_.size()), static_cast<uint32_t>(count),
                           outputs_.size(), static_cast<uint32_t>(output.size())});
        choices_.insert(choices_.end(), choices, choices + count);
        outputs_ += output;
    }

    // Records in node id the cheaper way it was reached now.
    void Relax(uint32_t id, uint32_t from, const Step &step, const std::string &output,
               uint32_t cost) {
        SetVia(nodes_[id], from, step, output);
        nodes_[id].Cost = cost;
    }

    uint32_t AddNode(uint32_t from, const Step &step, const std::string &output, int going,
                     uint64_t key) {
        const uint32_t weight = from == NoParent ? 0 : Weight(from, step);
        Node n;
        SetVia(n, from, step, output);
        const uint32_t id =
            StoreNode(n, from == NoParent ? 0 : nodes_[from].Cost + weight, going, key);
        if (sampling_) sample_.push_back(codec_.SharedPart());
        if (limits_.Exact) {
            if (exactAt_.size() == 0) exactAt_.push_back(0);
            exactBytes_.insert(exactBytes_.end(), arrivalBytes_.begin(), arrivalBytes_.end());
            exactAt_.push_back(exactBytes_.size());
            exactOutputs_.push_back(arrivalOutput_);
        }
        Enqueue(id, weight);
        return id;
    }

    // Stores node n (its way set) at `cost` with key `key`, not yet expanded; its number.
    uint32_t StoreNode(Node &n, uint32_t cost, int going, uint64_t key) {
        n.Cost = cost;
        n.Going = static_cast<uint32_t>(going);
        n.Fingerprint = key;
        n.Edges = NoEdges;
        const uint32_t id = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back(n);
        visited_.Insert(key, id, nodes_);
        result_.Deepest = std::max<uint64_t>(result_.Deepest, n.Depth);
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
        for (uint32_t k : Path(id)) {
            const Node &n = nodes_[k];
            Transition t;
            t.Process = static_cast<uint8_t>(n.Process);
            t.NewTurn = n.NewTurn;
            t.Ended = n.Ended;
            t.Count = n.Count;
            if (n.Extra == NoExtra)
                w.Add(t, nullptr, 0);
            else
                w.Add(t, choices_.data() + extras_[n.Extra].ChoicesAt,
                      extras_[n.Extra].ChoiceCount);
        }
        return w;
    }

    std::vector<ScheduleEvent> PathEvents(uint32_t id) const {
        EventWriter w = PathWriter(id);
        return w.Finish();
    }

    std::string PathOutput(uint32_t id) const {
        std::string text;
        for (uint32_t k : Path(id))
            if (nodes_[k].Extra != NoExtra) {
                const Extra &x = extras_[nodes_[k].Extra];
                text.append(outputs_, x.OutputAt, x.OutputLength);
            }
        return text;
    }

    size_t Memory() const {
        return nodes_.Bytes() + extras_.capacity() * sizeof(Extra) +
               choices_.capacity() * sizeof(Choice) + outputs_.capacity() + visited_.Bytes() +
               edges_.Bytes() + frontier_.Bytes() + outputsSeen_.size() * 32 + codec_.Bytes() +
               exactBytes_.capacity() + exactAt_.Bytes() + exactOutputs_.Bytes() +
               outputNumbers_.size() * 64 + entered_.Bytes() + onPath_.Bytes() + PathBytes() +
               arcs_.Bytes() + sent_.Bytes() +
               (pools_ && (!group_ || group_->Self() == 0) ? SharedPoolsBytes(*pools_) : 0);
    }

    // The depth-first path's levels and their targets.
    size_t PathBytes() const {
        return levels_.capacity() * sizeof(Level) + targets_.capacity() * sizeof(Target) +
               targetChoices_.capacity() * sizeof(Choice) + targetOutputs_.capacity() +
               targetBytes_.Bytes();
    }

    // The progress line; once a deadlock or an error is found it says so,
    // and that Ctrl-C gives the report of what was found.
    void Progress(double seconds) {
        std::string found;
        if (result_.Deadlock) found = "a deadlock";
        if (!result_.Errors.empty())
            found += (found.empty() ? "" : ", ") + std::to_string(result_.Errors.size()) +
                     (result_.Errors.size() == 1 ? " error" : " errors");
        platform::ScreenWrite(
            "\rsearching: " + std::to_string(Stored()) + " states, depth " +
            std::to_string(result_.Deepest) + ", " + std::to_string(static_cast<int>(seconds)) +
            " s" + (found.empty() ? "" : "; found " + found + " (Ctrl-C: report)") + "   ");
    }

    // ---- Cycles ---------------------------------------------------------------

    // A cycle among the states stored, found depth-first over the
    // transitions seen; its schedule is the path to its first state and one
    // round of the cycle.
    void FindCycle() {
        const size_t n = nodes_.size();
        if (n == 0) return;
        // Where each node's transitions begin, apart from the records, so
        // that the walk's random reads fall in a table an eighth their size.
        std::vector<uint32_t> starts(n);
        for (size_t i = 0; i < n; ++i)
            starts[i] = nodes_[i].Edges;
        auto first = [&](uint32_t u) { return starts[u]; };
        std::vector<uint8_t> colour(n, 0); // 0 unseen, 1 on the path, 2 done
        std::vector<std::pair<uint32_t, uint32_t>> stack{{0, first(0)}};
        colour[0] = 1;
        while (!stack.empty()) {
            auto &[u, next] = stack.back();
            if (next == NoEdges || edges_[next] == EdgesEnd) {
                colour[u] = 2;
                stack.pop_back();
                continue;
            }
            const uint32_t v = edges_[next++];
            if (colour[v] == 0) {
                colour[v] = 1;
                stack.emplace_back(v, first(v));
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
        EventWriter w = PathWriter(cycle[0]);
        for (size_t k = 0; k + 1 < cycle.size(); ++k) {
            Step step;
            if (!EdgeStep(cycle[k], cycle[k + 1], step)) return; // cannot happen: the edge was seen
            w.Add(step.Via, step.Choices.data(), step.Choices.size());
        }
        Materialize(cycle[0]);
        RecordCycle(w, PathOutput(cycle[0]));
    }

    // The machine brought to node id's state by running its schedule from
    // the start; returns the state's output hash.
    uint64_t Materialize(uint32_t id) {
        codec_.Decode(root_.data());
        RunWith(PathEvents(id));
        Machine.Status = RunStatus::Running;
        return OutputHash(0, PathOutput(id));
    }

    // The transition from node a to node b.
    bool EdgeStep(uint32_t a, uint32_t b, Step &found) {
        const Node &nb = nodes_[b];
        if (nb.Parent == a) {
            found.Via.Process = static_cast<uint8_t>(nb.Process);
            found.Via.NewTurn = nb.NewTurn;
            found.Via.Ended = nb.Ended;
            found.Via.Count = nb.Count;
            found.Choices.clear();
            if (nb.Extra != NoExtra) {
                const Extra &x = extras_[nb.Extra];
                found.Choices.assign(choices_.begin() + x.ChoicesAt,
                                     choices_.begin() + x.ChoicesAt + x.ChoiceCount);
            }
            return true;
        }
        codec_.Scan(Materialize(a));
        std::vector<uint8_t> state;
        codec_.Encode(state);
        bool seen = false;
        probe_ = [&](uint64_t key, const Step &step) {
            if (key == nb.Fingerprint && Same(b) && !seen) {
                found = step;
                seen = true;
            }
        };
        Expand(a, state.data());
        probe_ = nullptr;
        return seen;
    }

    // The choices and output of a transition that has them.
    struct Extra {
        uint32_t ChoicesAt = 0, ChoiceCount = 0;
        uint64_t OutputAt = 0;
        uint32_t OutputLength = 0;
    };

    SearchLimits limits_;
    std::chrono::steady_clock::time_point started_;
    // The shared search: the workers (null alone, and after the merge),
    // their count, the start's key, the cost being expanded, each
    // transition to one of this worker's states as its source and target
    // (GlobalIds), the ways to the ends found, and scratch for messages.
    std::unique_ptr<WorkerGroup> group_;
    int workers_ = 1;
    uint64_t rootKey_ = 0;
    uint32_t level_ = 0;
    // How states are shared out, and the shared variables' parts of the
    // fingerprints of a first part of the search, which tell.
    bool byShared_ = false, sampling_ = false;
    std::vector<uint64_t> sample_;
    static constexpr uint64_t SampleStates = 2000; // for each worker
    bool free_ = false; // this worker told the others it is free of level_
    BlockArray<uint64_t> arcs_;
    SentTable sent_;
    std::optional<EndVia> deadlockVia_;
    std::map<RunStatus, EndVia> errorVia_;
    std::vector<EndVia> outputVia_;
    std::vector<uint8_t> message_;
    SharedPoolsPtr pools_; // a shared search's, while it runs
    std::vector<Choice> messageChoices_;
    bool complete_ = false; // every state queued was expanded
    const std::string &input_;
    bool progress_;
    bool reduce_;
    bool ranOut_ = false; // the last run was ended by its step budget (MainRunMax)
    bool guided_ = false; // the queue is ordered by cost and TurnsLeft (Guidable)
    // The estimate (the cost, when not guided) at which the node being
    // expanded left the queue, or the cost being expanded by all workers:
    // no end not yet found costs less. Guided, also the least estimate of the
    // new states the node's transitions reach above it.
    uint32_t expandingAt_ = 0, deferredAt_ = UINT32_MAX;
    bool foreign_ = false;
    // Where the runs of the transition being made can write, when that is
    // known: the stretches of cells they may change, for runs of one
    // instruction (longer runs are scanned whole); none while scanCount_ is 0.
    std::array<StateCodec::CellRange, 4> scanRanges_{};
    size_t scanCount_ = 0;
    uint64_t lastSteps_ = 0; // instructions of the last run
    SearchResult result_;
    SearchSource source_;
    std::vector<ScheduleEvent> events_; // Events
    std::string captured_;
    StateCodec codec_;
    // Packed states: the start, the one being expanded and the one being queued.
    std::vector<uint8_t> root_, current_, packed_;
    BlockArray<Node> nodes_;
    std::vector<Extra> extras_;
    std::vector<Choice> choices_;
    std::string outputs_;
    VisitedTable visited_;
    // The depth-first search: the states entered, and for each level of the
    // path its state, the targets of its transitions and the sizes of the
    // lists of transitions' choices and outputs before its node.
    // A transition's target on the depth-first path: its choices in
    // targetChoices_, its output in targetOutputs_, its packed state in targetBytes_.
    struct Target {
        uint64_t Key = 0;
        Transition Via;
        uint8_t Going = 0;
        uint32_t ChoicesAt = 0, ChoiceCount = 0, OutputLength = 0;
        size_t OutputAt = 0;
        const uint8_t *Packed = nullptr;
    };
    // A state on the path: the next of its targets to enter, and where the
    // stacks stood when it was entered (cut back to there when it is left).
    struct Level {
        uint64_t Key = 0;
        size_t First = 0, Next = 0; // its targets in targets_, and the next to enter
        size_t Extras = 0, Choices = 0, Outputs = 0;
        size_t TargetChoices = 0, TargetOutputs = 0;
        ByteStack::Mark TargetBytes;
    };
    FingerprintSet entered_;
    std::vector<Level> levels_;
    std::vector<Target> targets_;
    std::vector<Choice> targetChoices_;
    std::string targetOutputs_;
    ByteStack targetBytes_;
    FingerprintSet onPath_; // the states on the path
    BlockArray<uint32_t> edges_; // each expanded node's targets, then EdgesEnd
    Frontier frontier_;
    size_t peak_ = 0;
    std::unordered_map<uint64_t, size_t> outputsSeen_; // output hash: index in Outputs
    std::function<void(uint64_t, const Step &)> probe_;
    // The exact mode: each node's state without what is no part of it
    // (StateCodec::Identity; node n's from exactAt_[n] to exactAt_[n + 1]),
    // and the number of its whole output among the distinct outputs.
    std::vector<uint8_t> exactBytes_, arrivalBytes_;
    BlockArray<uint64_t> exactAt_;
    BlockArray<uint32_t> exactOutputs_;
    std::vector<std::string> outputTexts_;
    std::unordered_map<std::string, size_t> outputNumbers_;
    int arrivalGoing_ = 0;
    uint32_t arrivalOutput_ = 0;
};

} // namespace

SearchResult SearchSchedules(const SearchLimits &limits, const std::string &input, bool progress) {
    Searcher searcher(limits, input, progress);
    return searcher.Run();
}
