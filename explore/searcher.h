// The schedule search's parts (search.h): the records of the states and
// transitions it keeps, and the Searcher, whose work lies in search.cpp (the
// search alone, breadth-first, its states and ends), transitions.cpp (the
// runs that make a state's transitions), depthfirst.cpp, shared.cpp (the
// search shared by worker processes) and cycles.cpp.
#pragma once

#include "explore/search.h"

#include "explore/reduction.h"
#include "explore/stores.h"
#include "explore/workers.h"
#include "interp/interpret.h"
#include "platform/console.h"
#include "platform/process.h"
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

namespace search {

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
// The most own-area instructions one run takes (OwnStretch).
constexpr uint32_t OwnStretchMax = 32;
static_assert(OwnRunMax + 1 < 1 << 20); // Node::Count
// A run of the main program alone is stopped after this many instructions.
constexpr int64_t MainRunMax = 100'000'000;

inline ScheduleEvent RunEvent(int process, int slice) {
    ScheduleEvent e;
    e.Kind = EventKind::Run;
    e.Process = process;
    e.Slice = slice;
    return e;
}

inline bool ReadyIn(const MachineState &m, int p) {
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

    SearchResult Run();

  private:
    // A search that stopped before its end: an end found is known to be of
    // the least cost only when no state left could reach one for less.
    void Unsettle();

    void PoolsFull();

    // The search broken off: by Ctrl-C, or a main program running on alone.
    void BrokenOff();

    void Clear();

    void Search();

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
    uint32_t GlobalId(uint32_t id) const;

    bool IsRoot(uint32_t id) const;

    // The worker that owns the states with this key (the start: the first).
    // By the shared variables (byShared_) the transitions that leave them
    // as they were stay with their worker.
    int Owner(uint64_t key);
    static int Share(uint64_t h, int workers);

    // Whether the states may be shared out by their shared variables: in a
    // first part of the search, alone, no worker would have taken much more
    // or much less than its share.
    bool SharesBySharedVariables();

    void SearchShared();

    // The loop of one worker over the costs.
    void SharedLevels();

    // A transition from node `from` reached the state with key `key` (the
    // last scanned): taken here when it is this worker's, else sent to its owner.
    void ArriveShared(uint32_t from, const Step &step, const std::string &output, int going,
                      uint64_t key);

    void SendTo(int owner, const uint8_t *bytes, size_t n);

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

    static void Append(std::vector<uint8_t> &to, const void *bytes, size_t n);

    // Takes in the states the other workers sent.
    void TakeMessages();

    // This worker's state with key `key`, reached from node `parent` (a
    // GlobalId) at `depth` and `cost` by the transition `via`: stored and
    // queued when new or now cheaper, with its packed form at `packed`
    // (null: the machine as last scanned).
    void Settle(uint64_t key, uint32_t parent, uint32_t depth, uint32_t cost, const Transition &via,
                const Choice *choices, size_t count, std::string_view output, int going,
                const uint8_t *packed, size_t length);

    void Queue(uint32_t id, const uint8_t *packed, size_t length);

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
            Pod(static_cast<uint64_t>(a.Size()));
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
    std::string ShardResults();

    // The workers' results (the first's first) made one: one array of nodes
    // numbered worker by worker, their transitions in the list of those
    // seen, and each end's cheapest schedule. Each worker's results are let
    // go once they are taken in.
    void Merge(std::vector<std::string> &results, bool all);

    // Whether the cost is beyond --max-preemptions in the order of
    // preemptions (which it records).
    bool PastPreemptionBound(uint32_t cost);

    // The states stored: the nodes, or the states the depth-first search
    // entered; in a shared search the states of all workers.
    size_t Stored() const;

    // Whether the states stored have reached --max-states (which it records).
    bool AtStateLimit();

    // Whether the search must stop: the memory limit reached (which it
    // records), another reason recorded, or a process that touched
    // another's area under the reduction. In a shared search also when
    // another worker stopped, and at a stop request.
    // The memory's peak is taken here, before every expansion.
    bool MustStop();

    // The depth-first search: node d is the state at depth d of the current
    // path, levels_[d] its transitions' targets not yet entered, each a step
    // (the deepest level's from its Next to the end of targets_); a state is
    // entered when no state entered before has its fingerprint.
    void SearchDepthFirst();

    // Enters the state reached from node `from` by the transition `via`
    // with its choices, printing `output` (packed at `packed` for the
    // start, else as a step from its parent's: each stays in place while
    // the state is on the path): node and level of its own on the path,
    // and its expansion.
    void Enter(uint32_t from, const Transition &via, const Choice *choices, size_t count,
               std::string_view output, int going, uint64_t key, const uint8_t *packed);

    // Leaves the deepest state of the path: all its targets are entered.
    void Leave();

    // A transition of the depth-first search from node `from` reached a
    // state with fingerprint `key` (the last scanned): queued on the
    // current level unless entered before; a state on the path closes a
    // cycle.
    void ArriveDepthFirst(uint32_t from, const Step &step, const std::string &output, int going,
                          uint64_t key);

    // The cycle found: the schedule that `w` holds, the output printed on
    // it, and the machine as it stands (in the state the cycle comes back to).
    void RecordCycle(EventWriter &w, std::string output);

    // Whether every end the search looks for (SearchLimits::Targets) has
    // been found (in a shared search by any worker) at a cost no node still
    // queued can beat.
    bool Settled(uint32_t cost) const;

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
    std::vector<ScheduleEvent> &Events(const ScheduleEvent &first);

    // Runs the machine as it stands with `events`; the instructions run.
    uint64_t RunWith(const std::vector<ScheduleEvent> &events);

    static std::vector<Choice> ChoicesOf(const std::vector<ScheduleEvent> &events,
                                         uint32_t position);

    // Every transition from node id, whose packed state is `state`.
    void Expand(uint32_t id, const uint8_t *state) { Expand(id, state, codec_.Begin(state)); }
    // The same when the codec's base is that state already, with output hash `output`.
    void Expand(uint32_t id, const uint8_t *state, uint64_t output);

    // Process p's turn goes on from the state of node id (or begins, with
    // `newTurn`): the instructions that touch only its own area, then one more.
    // With `standing` the machine stands in that state already.
    void GoOn(uint32_t id, const uint8_t *state, uint64_t output, int p, bool newTurn,
              bool standing = false);

    // For SearchLimits::CheckStretchEnds: runs the `stretch` own-area
    // instructions of process p alone and, unless they stop inside, counts
    // whether they stop where `end` says, at an instruction of another area
    // with the writes and the top it gave.
    void CheckStretchEnd(int p, int stretch, const StretchEnd &end);
    // Whether the SIGNAL a stretch ends at would wake a process (which
    // asks whom to wake: it runs apart, from a state it can start at again).
    static bool Wakes(const StretchEnd &end);

    // Whether the last run stopped where the scheduler asked for the next
    // decision (its events used up), as a run of a turn's instructions does.
    bool PausedAtDecision() const;

    // Whether a run of process p's next instruction may ask for a choice: a
    // SIGNAL (with several waiters), RANDOM, or the end of a routine, which
    // may end the last process and let the main program run on.
    static bool MayChoose(const MachineState &m, int p);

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
    void Reached(uint32_t id, uint64_t output, Step &step, bool whole, int p);

    // ---- States and ends ------------------------------------------------------

    // A state's key: its fingerprint with the going process in its low
    // GoingBits bits.
    static constexpr int GoingBits = 4;
    static_assert(ProcessMax < 1 << GoingBits);
    uint64_t Key(uint64_t fingerprint, int going) const;
    // Depth-first: the processes (bit p) whose transitions from node id,
    // at which the machine stands, states of the same machine have made.
    unsigned TakenTurns(uint32_t id, unsigned ready);

    // The machine stands at a decision after a transition from node `from`
    // that printed `output`: scans it and returns its key. In the exact mode
    // it also keeps the state whole for Same: its packed form and the whole
    // output printed so far.
    uint64_t Arrival(uint32_t from, const std::string &output, int going, uint64_t outputHash);

    // The number of the whole output printed by the end of a transition
    // from node `from` that printed `output` (each distinct output is kept
    // once).
    uint32_t OutputNumber(uint32_t from, const std::string &output);

    // Whether node id holds the state of the last arrival (exact mode; else
    // its fingerprint's agreeing is taken for it).
    bool Same(uint32_t id) const;

    // The machine stands where a transition from node `from` left it, with
    // `output` printed on the way and `outputHash` the hash of all printed.
    void Arrive(uint32_t from, const Step &step, const std::string &output, int going,
                uint64_t outputHash);

    // Finding f's schedule and output: the path to node `from`, then the
    // transition `via` with its choices and what it printed.
    void WriteWay(Finding &f, uint32_t from, const Transition &via,
                  const std::vector<Choice> &choices, const std::string &output) const;

    static uint64_t Decisions(const std::vector<ScheduleEvent> &events);

    // Queues node id (the state last scanned) at the front for a transition
    // of weight 0, else at the back: the queue holds the costs c and c + 1 at
    // most, in order, so that nodes leave it in the order of their cost (0-1 BFS).
    // Guided, its estimate is its cost and TurnsLeft.
    void Enqueue(uint32_t id, uint32_t weight);

    // Whether the search looks for the shortest schedule to a deadlock and
    // nothing else, guided (SearchLimits::Guided).
    static bool Guidable(const SearchLimits &limits);

    // The fewest decisions that can bring the machine as it stands, with the
    // turn of `going` able to go on, to a deadlock: every other ready process
    // must still block or end, and none does so but in a turn of its own.
    static uint32_t TurnsLeft(int going);

    // The weight of a transition from node `from` in the search's order.
    uint32_t Weight(uint32_t from, const Step &step) const;
    uint32_t Weight(uint32_t from, const Transition &via) const;

    // Node n reached from node `from` by `step`, printing `output`.
    void SetVia(Node &n, uint32_t from, const Step &step, const std::string &output);
    // The same from node `parent` (in a shared search its GlobalId), at `depth`.
    void SetVia(Node &n, uint32_t parent, uint32_t depth, const Transition &via,
                const Choice *choices, size_t count, std::string_view output);

    // Records in node id the cheaper way it was reached now.
    void Relax(uint32_t id, uint32_t from, const Step &step, const std::string &output,
               uint32_t cost);

    uint32_t AddNode(uint32_t from, const Step &step, const std::string &output, int going,
                     uint64_t key);

    // Stores node n (its way set) at `cost` with key `key`, not yet expanded; its number.
    uint32_t StoreNode(Node &n, uint32_t cost, int going, uint64_t key);

    std::vector<uint32_t> Path(uint32_t id) const;

    EventWriter PathWriter(uint32_t id) const;

    std::vector<ScheduleEvent> PathEvents(uint32_t id) const;

    std::string PathOutput(uint32_t id) const;

    size_t Memory() const;

    // The depth-first path's levels and their targets.
    size_t PathBytes() const;

    // The progress line, at most once a second; once a deadlock or an error
    // is found it says so, and that Ctrl-C gives the report of what was found.
    void Progress();

    // ---- Cycles ---------------------------------------------------------------

    // A cycle among the states stored, found depth-first over the
    // transitions seen; its schedule is the path to its first state and one
    // round of the cycle.
    void FindCycle();

    void CycleSchedule(const std::vector<uint32_t> &cycle);

    // The machine brought to node id's state by running its schedule from
    // the start; returns the state's output hash.
    uint64_t Materialize(uint32_t id);

    // The transition from node a to node b.
    bool EdgeStep(uint32_t a, uint32_t b, Step &found);

    // The choices and output of a transition that has them.
    struct Extra {
        uint32_t ChoicesAt = 0, ChoiceCount = 0;
        uint64_t OutputAt = 0;
        uint32_t OutputLength = 0;
    };

    SearchLimits limits_;
    std::chrono::steady_clock::time_point started_, lastProgress_;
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
    // known: the stretches of cells they may change, for a run of
    // scanSteps_ instructions (the one more, or a stretch and the one more;
    // others are scanned whole); none while scanCount_ is 0.
    std::array<StateCodec::CellRange, 4> scanRanges_{};
    size_t scanCount_ = 0;
    uint64_t scanSteps_ = 1;
    StretchMemo stretchMemo_; // the stretches planned (GoOn)
    uint64_t lastSteps_ = 0;  // instructions of the last run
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
    // The depth-first search: the states entered, the states on the path,
    // and for each of those its transitions' targets not yet entered. A
    // target: its choices in targetChoices_, its output in targetOutputs_,
    // its state as a step from the level's in targetBytes_.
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
    FingerprintSet onPath_;      // the states on the path
    BlockArray<uint32_t> edges_; // each expanded node's targets, then EdgesEnd
    Frontier frontier_;
    size_t peak_ = 0;
    uint64_t memoryChecks_ = 0; // calls of MustStop, which looks at the memory every 64th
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

} // namespace search
