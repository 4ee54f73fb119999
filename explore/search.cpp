// The schedule search alone, breadth-first by cost (search.h): its
// loop, its limits, and the states and ends it keeps.
#include "explore/searcher.h"

namespace search {

// Packs the start state once as root_, runs one of the three loops from it, then makes the result
// out of the tables they filled. A pass cut short by foreign_ is repeated without the reduction.
// The console diversion, the search source, the step budget and the codec's pools are set up here
// and undone before the return. result_ is moved out, so a Searcher serves a single Run.
SearchResult Searcher::Run() {
    const auto started = std::chrono::steady_clock::now();
    started_ = lastProgress_ = started;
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
    // The scan comes before Encode, which packs the machine as last scanned. root_ then outlives
    // Clear, so a second pass starts from the same state.
    codec_.Scan(0);
    codec_.Encode(root_);
    const auto search = [&] {
        if (shared)
            SearchShared();
        else
            depthFirst ? SearchDepthFirst() : Search();
    };
    try {
        search();
        if (reduce_ && foreign_) {
            // A process touched another's area: the reduction does not
            // hold for this program; search again without it.
            reduce_ = false;
            // foreign_ stays set through Clear, but MustStop looks at it only together with
            // reduce_, now false, so it cannot end the second pass.
            Clear();
            search();
        }
    } catch (const platform::ProcessEnd &) {
        BrokenOff();
    } catch (const SharedPoolsFull &) {
        PoolsFull();
    }
    LimitSteps(0);
    // Search breaks before it pops, so a state it declined to expand is still queued and tells
    // here that the search was cut. A shared search has no such queue to ask and sets complete_
    // elsewhere.
    if (!shared) complete_ = depthFirst ? levels_.empty() : frontier_.Empty();
    // An empty queue alone does not prove completeness: at the state limit Arrive drops new
    // states, and the queue may still run dry. The reason recorded then denies it.
    result_.Complete = complete_ && result_.Stopped.empty();
    if (!result_.Complete && !depthFirst) Unsettle();
    // Settled ends the loop without recording a reason, so a search that stopped because its
    // targets were found gets this text.
    if (result_.Stopped.empty() && !result_.Complete) result_.Stopped = "it stopped early";
    result_.States = Stored();
    // peak_ is sampled at every 64th MustStop, so the final size is compared as well. Clear leaves
    // peak_ alone, which makes this the peak over both passes.
    result_.Memory = std::max(peak_, Memory());
    result_.Reduced = reduce_;
    result_.Exact = limits_.Exact;
    result_.Order = limits_.Order;
    result_.Workers = shared ? workers_ : 1;
    result_.StretchesKept = stretchMemo_.Kept();
    try {
        // Looking for a cycle can run the machine again (Materialize), so it has to come before
        // the search source and the pools are let go below.
        if (!result_.Interrupted && !depthFirst) FindCycle(); // depth-first: found on the way
    } catch (const SharedPoolsFull &) {
        PoolsFull();
    }
    UseSearchSource(nullptr);
    codec_.Reset(); // the data files on disk again, and the pools the codec's own
    // After codec_.Reset(), since the codec was given the bare address of these pools.
    pools_.reset();
    platform::ConEndDiversion();
    if (progress_) platform::ScreenWrite("\r" + std::string(79, ' ') + "\r");
    result_.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return std::move(result_);
}

void Searcher::Unsettle() {
    // Nodes leave the queue in rising order, so whatever was left unexpanded costs at least
    // expandingAt_. Stopped at 5, a finding of cost 5 stays least; one of cost 6 does not, since a
    // queued state of cost 5 might reach the same end by a transition of weight 0.
    const auto mark = [&](Finding &f) { f.Least = f.Cost <= expandingAt_; };
    if (result_.Deadlock) mark(*result_.Deadlock);
    for (auto &[status, f] : result_.Errors)
        mark(f);
    for (Finding &f : result_.Outputs)
        mark(f);
}

void Searcher::PoolsFull() {
    // Interrupted also keeps Run from starting FindCycle, which would need the same pools.
    result_.Interrupted = true;
    result_.Stopped = "the pools the workers share were full";
}

void Searcher::BrokenOff() {
    result_.Interrupted = true;
    // Both causes arrive as the same ProcessEnd exception; ranOut_ is what tells them apart.
    result_.Stopped = ranOut_ ? "the main program ran on alone for " + std::to_string(MainRunMax) +
                                    " instructions (it may run for ever)"
                              : "it was broken off (Ctrl-C)";
}

// Empties what a pass builds up, for a second pass from root_. A new field that holds node
// numbers, or offsets into these arrays, must be cleared here too, or it would point into the
// tables of the first pass.
void Searcher::Clear() {
    result_ = SearchResult{};
    memoryChecks_ = 0;
    expandingAt_ = 0;
    complete_ = false;
    arcs_.Clear();
    sent_ = SentTable();
    deadlockVia_.reset();
    errorVia_.clear();
    outputVia_.clear();
    nodes_.Clear();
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
    edges_.Clear();
    frontier_ = Frontier(guided_);
    outputsSeen_.clear();
    exactBytes_.clear();
    exactAt_.Clear();
    exactOutputs_.Clear();
    outputTexts_.clear();
    outputNumbers_.clear();
}

void Searcher::Search() {
    // On a second pass the machine stands wherever the last run left it, so the start is unpacked
    // again before it is scanned as node 0.
    codec_.Decode(root_.data());
    AddNode(NoParent, Step{}, "", 0, Arrival(NoParent, "", 0, 0));
    while (!frontier_.Empty()) {
        if (MustStop()) break;
        const Frontier::Entry &front = frontier_.Front();
        const uint32_t id = front.Id;
        const uint32_t cost = front.Cost;
        // Queue entries are not corrected in place: Relax lowers the node's cost and a second
        // entry is pushed. A node queued at 3 and then reached at 2 is expanded from the entry of
        // 2, and the entry of 3 is dropped here.
        if (nodes_[id].Expanded || cost > nodes_[id].Cost) {
            frontier_.Pop(); // reached again more cheaply, and expanded then
            continue;
        }
        // Set before the expansion because Arrive compares new estimates with it, and kept after
        // the loop because Unsettle judges the findings by it.
        expandingAt_ = frontier_.FrontEstimate();
        if (Settled(expandingAt_)) break;
        // Every node of a cost within the bound is expanded: every
        // schedule within it has been followed to its end.
        if (PastPreemptionBound(cost)) break;
        // The expansion queues states of its own: its state is taken out first.
        frontier_.FrontState(current_);
        deferredAt_ = UINT32_MAX;
        const uint32_t live = guided_ ? frontier_.FrontLive() : 0;
        // Id, cost, estimate, state and live count have been read by now; after the pop the front
        // is another entry.
        frontier_.Pop();
        nodes_[id].Expanded = true;
        // The node's targets run from here to the EdgesEnd pushed after Expand, so even a state
        // without transitions has a closed list.
        nodes_[id].Edges = static_cast<uint32_t>(edges_.Size());
        Expand(id, current_.data());
        edges_.Push(EdgesEnd);
        if (deferredAt_ != UINT32_MAX) {
            // Expanded again when the least estimate reaches its next
            // transitions'; the node's transitions are those of then.
            nodes_[id].Expanded = false;
            frontier_.Push(false, id, cost, current_.data(), current_.size(), deferredAt_, live);
        } else {
            // A node put back for later is not counted yet, so one expanded in several rounds
            // counts once, in its last round.
            ++result_.Expanded;
        }
        if (progress_ && (result_.Expanded & 255) == 0) Progress();
    }
}

bool Searcher::PastPreemptionBound(uint32_t cost) {
    // With a bound of 2, nodes of cost 2 are still expanded and the first one of cost 3 stops the
    // search. Costs leave the queue in order, so nothing within the bound is left behind it.
    if (limits_.Order != SearchOrder::Preemptions || limits_.MaxPreemptions < 0 ||
        cost <= limits_.MaxPreemptions)
        return false;
    result_.Stopped =
        "it followed every schedule with at most " + std::to_string(limits_.MaxPreemptions) +
        (limits_.MaxPreemptions == 1 ? " preemption" : " preemptions") + " (--max-preemptions)";
    result_.PreemptionBound = limits_.MaxPreemptions;
    return true;
}

size_t Searcher::Stored() const {
    if (group_) return group_->Stored();
    // Depth-first, nodes_ holds just the current path, so the fingerprints entered are counted
    // instead.
    return limits_.Order == SearchOrder::Depth ? entered_.Size() : nodes_.Size();
}

bool Searcher::AtStateLimit() {
    // Node numbers have 28 bits in a shared search, so a worker stops at 268435455 states even
    // when no --max-states is given.
    if (group_ && nodes_.Size() >= LocalMax) {
        result_.Stopped =
            "a worker reached the most states it can number (" + std::to_string(LocalMax) + ")";
        return true;
    }
    if (!limits_.MaxStates || Stored() < limits_.MaxStates) return false;
    result_.Stopped = "the limit of " + std::to_string(limits_.MaxStates) +
                      " stored states (--max-states) was reached";
    return true;
}

bool Searcher::MustStop() {
    // The memory is summed over a few dozen stores: every 64 calls is often
    // enough, a state adding a few dozen bytes.
    if ((memoryChecks_++ & 63) == 0) {
        // The peak is this worker's own, while the limit is held against the sum of the group. The
        // counter is tested before it is raised, so the first call of a pass already measures.
        const uint64_t mine = Memory();
        peak_ = std::max<uint64_t>(peak_, mine);
        const uint64_t memory = group_ ? group_->Memory() : mine;
        if (limits_.MaxMemory && memory > limits_.MaxMemory)
            result_.Stopped = "the memory limit of " + std::to_string(limits_.MaxMemory >> 20) +
                              " MB was reached";
    }
    if (group_) platform::EndIfStopRequested(); // acted on as a run would, SearchShared catches it
    // A reason once recorded keeps this true until Clear. The middle condition ends the pass so
    // that Run can repeat it without the reduction.
    return !result_.Stopped.empty() || (reduce_ && foreign_) || (group_ && group_->Stopped());
}

// A target found is not enough: a deadlock of cost 5 found while expanding at 4 leaves the search
// going until the front reaches 5, since a state of cost 4 may still lead to one of cost 4. With
// no Targets at all the answer is true at once.
bool Searcher::Settled(uint32_t cost) const {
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

uint64_t Searcher::Key(uint64_t fingerprint, int going) const {
    // The going process changes the key's low bits alone: the states of one
    // machine lie side by side in a table placed by the key's high bits
    // (FingerprintSet), so that TakenTurns finds them in the cache.
    const uint64_t key = fingerprint ^ static_cast<uint64_t>(going);
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. With 8 bits kept, a
    // fingerprint ending in hex A0 and going process 3 give the key hex A3.
    return limits_.FingerprintBits >= 64 ? key : key & ((1ULL << limits_.FingerprintBits) - 1);
}

uint64_t Searcher::Arrival(uint32_t from, const std::string &output, int going,
                           uint64_t outputHash) {
    // The ranges were worked out for a run of exactly scanSteps_ instructions. A run of another
    // length may have written elsewhere, so the whole state is scanned.
    const uint64_t print = scanCount_ > 0 && lastSteps_ == scanSteps_
                               ? codec_.ScanWritten(outputHash, scanRanges_.data(), scanCount_)
                               : codec_.Scan(outputHash);
    const uint64_t key = Key(print, going);
    if (limits_.Exact) {
        // The arrival fields describe this one state until the next Arrival. Same reads them to
        // compare, and AddNode copies them when the state turns out to be new.
        const size_t n = codec_.Encode(packed_);
        StateCodec::Identity(packed_.data(), n, arrivalBytes_);
        arrivalGoing_ = going;
        arrivalOutput_ = OutputNumber(from, output);
    }
    return key;
}

uint32_t Searcher::OutputNumber(uint32_t from, const std::string &output) {
    const uint32_t before = from == NoParent ? 0 : exactOutputs_[from];
    // Printing nothing keeps the parent's number. The very first call goes on past this, so that
    // the empty output of the start takes number 0.
    if (output.empty() && !outputTexts_.empty()) return before;
    std::string text = outputTexts_.empty() ? output : outputTexts_[before] + output;
    // The size before the push is the index the text will have. If number 2 is "ab", a transition
    // printing "c" looks up "abc" and gets its old number or the next free one.
    auto [at, added] = outputNumbers_.emplace(text, outputTexts_.size());
    if (added) outputTexts_.push_back(std::move(text));
    return static_cast<uint32_t>(at->second);
}

bool Searcher::Same(uint32_t id) const {
    if (!limits_.Exact) return true;
    if (nodes_[id].Going != static_cast<uint32_t>(arrivalGoing_) ||
        exactOutputs_[id] != arrivalOutput_)
        return false;
    // exactAt_ has one entry more than there are nodes, so id + 1 is valid for the last one too.
    // The lengths are compared first, which keeps memcmp inside both buffers.
    const uint64_t at = exactAt_[id], length = exactAt_[id + 1] - at;
    return length == arrivalBytes_.size() &&
           std::memcmp(exactBytes_.data() + at, arrivalBytes_.data(), length) == 0;
}

// Sorts what a transition led to. A machine still running is a state: it goes to the depth-first
// path, to the probe, to the owning worker or into this search's tables. Otherwise the run ended,
// and the cheapest way to that kind of end is kept. The machine must still stand where the
// transition left it, since scanning, packing and the copy for End all read it.
void Searcher::Arrive(uint32_t from, const Step &step, const std::string &output, int going,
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
        // An expanded node is left as it is: nodes are taken in order of cost, so a later arrival
        // should not undercut it.
        if (id >= 0 && cost < nodes_[id].Cost && !nodes_[id].Expanded) {
            Relax(static_cast<uint32_t>(id), from, step, output, cost);
            Enqueue(static_cast<uint32_t>(id), weight);
        }
        if (id < 0) {
            if (guided_) {
                // A new state is stored only when its estimate is that of
                // the node expanded; the others wait for its next expansion.
                const uint32_t estimate = cost + TurnsLeft(going);
                // At cost 3 with 2 turns left the estimate is 5. If the node expanded left the
                // queue at 4, the state is not stored and 5 becomes a candidate for deferredAt_,
                // at which Search queues the node again.
                if (estimate > expandingAt_) {
                    deferredAt_ = std::min(deferredAt_, estimate);
                    return;
                }
            }
            if (AtStateLimit()) return;
            id = AddNode(from, step, output, going, key);
        }
        // Known states are listed as well as new ones: a transition back to an earlier state is
        // what FindCycle looks for.
        edges_.Push(static_cast<uint32_t>(id));
        return;
    }
    if (probe_) return;
    // Each kind of end keeps its cheapest schedule.
    const uint32_t cost = nodes_[from].Cost + Weight(from, step);
    Finding *slot = nullptr;
    EndVia *via = nullptr; // a shared search's record of the way to it
    if (status == RunStatus::Deadlock) {
        // The highest cost stands for "not reached yet", so the comparison below accepts the first
        // schedule found.
        if (!result_.Deadlock) result_.Deadlock.emplace().Cost = UINT32_MAX;
        slot = &*result_.Deadlock;
        if (group_) via = deadlockVia_ ? &*deadlockVia_ : &deadlockVia_.emplace();
    } else if (status == RunStatus::Finished) {
        // In the exact mode outputs are told apart by their text.
        const uint64_t seen = limits_.Exact ? OutputNumber(from, output) : outputHash;
        // SIZE_MAX marks an output that is counted but not kept. The 21st distinct output raises
        // DistinctOutputs to 21, while Outputs stays at 20 and no schedule is written for it.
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
    // At equal cost the earlier finding stays, which spares writing its path again.
    if (!slot || cost >= slot->Cost) return;
    slot->Cost = cost;
    slot->Status = status;
    if (group_) {
        // In a shared search Settled asks the group for the least costs, not this worker's
        // result_, so the cost has to be told at once.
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
    // Provisional in the breadth-first orders: a cheaper end still replaces this one, and Unsettle
    // takes the mark back if the search stops too early to know.
    slot->Least = limits_.Order != SearchOrder::Depth;
    slot->FoundAfter = Stored();
    slot->FoundSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void Searcher::WriteWay(Finding &f, uint32_t from, const Transition &via,
                        const std::vector<Choice> &choices, const std::string &output) const {
    // The writer comes back unfinished so that the last transition can lengthen the path's last
    // turn. If that turn is process 2 with 2 instructions and `via` goes on with 3 more, Finish
    // writes one turn of 5, slice 4, not two turns.
    EventWriter w = PathWriter(from);
    w.Add(via, choices.data(), choices.size());
    f.Events = w.Finish();
    f.Decisions = Decisions(f.Events);
    f.Output = PathOutput(from) + output;
}

// Counts turns as written, which can differ from Cost: a stretch of 12 instructions becomes turns
// of 9 and 3 and counts as two. The events of SIGNAL and RANDOM choices are left out.
uint64_t Searcher::Decisions(const std::vector<ScheduleEvent> &events) {
    uint64_t n = 0;
    for (const ScheduleEvent &e : events)
        n += e.Kind == EventKind::Run;
    return n;
}

void Searcher::Enqueue(uint32_t id, uint32_t weight) {
    // Packs the machine as last scanned, so the call must come while that is still the state of
    // node id; nothing here checks it.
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

bool Searcher::Guidable(const SearchLimits &limits) {
    return limits.Guided && limits.StopWhenFound && limits.Order == SearchOrder::Decisions &&
           limits.Targets.size() == 1 && limits.Targets[0] == RunStatus::Deadlock;
}

// With processes 1, 2 and 3 ready, the result is 2 when process 2 is going and 3 when none is. It
// reads the live machine, so it must be called before another run or Decode changes it.
uint32_t Searcher::TurnsLeft(int going) {
    uint32_t n = 0;
    for (int p = 1; p <= ProcessMax; ++p)
        n += p != going && ReadyIn(Machine, p);
    return n;
}

uint32_t Searcher::Weight(uint32_t from, const Step &step) const {
    return Weight(from, step.Via);
}

uint32_t Searcher::Weight(uint32_t from, const Transition &via) const {
    // The start is left by the main program's run, which is no decision of the scheduler, and
    // going on within a turn costs nothing either.
    if (IsRoot(from) || !via.NewTurn) return 0;
    // Switching away from a process that could go on costs 1 in both orders. After a process has
    // blocked, the next turn costs 1 in decisions and 0 in preemptions.
    if (limits_.Order == SearchOrder::Decisions) return 1;
    return nodes_[from].Going != 0 ? 1 : 0; // the turn that could go on is cut
}

void Searcher::SetVia(Node &n, uint32_t from, const Step &step, const std::string &output) {
    SetVia(n, from, from == NoParent ? 0 : nodes_[from].Depth + 1, step.Via, step.Choices.data(),
           step.Choices.size(), output);
}

void Searcher::SetVia(Node &n, uint32_t parent, uint32_t depth, const Transition &via,
                      const Choice *choices, size_t count, std::string_view output) {
    n.Parent = parent;
    n.Depth = depth;
    n.Process = via.Process;
    n.NewTurn = via.NewTurn;
    n.Ended = via.Ended;
    n.Count = via.Count;
    n.Extra = NoExtra;
    if (count == 0 && output.empty()) return;
    // The index and both offsets are taken before anything is appended, so they name the places
    // the new entries are about to fill.
    n.Extra = static_cast<uint32_t>(extras_.size());
    extras_.push_back({static_cast<uint32_t>(choices_.size()), static_cast<uint32_t>(count),
                       outputs_.size(), static_cast<uint32_t>(output.size())});
    choices_.insert(choices_.end(), choices, choices + count);
    outputs_ += output;
}

void Searcher::Relax(uint32_t id, uint32_t from, const Step &step, const std::string &output,
                     uint32_t cost) {
    // The state is the same, so its key, going process and stored bytes stay. Choices and output
    // of the dearer way remain in their arrays unreferenced, since other nodes' offsets run past
    // them.
    SetVia(nodes_[id], from, step, output);
    nodes_[id].Cost = cost;
}

uint32_t Searcher::AddNode(uint32_t from, const Step &step, const std::string &output, int going,
                           uint64_t key) {
    const uint32_t weight = from == NoParent ? 0 : Weight(from, step);
    Node n;
    SetVia(n, from, step, output);
    const uint32_t id = StoreNode(n, from == NoParent ? 0 : nodes_[from].Cost + weight, going, key);
    if (sampling_) sample_.push_back(codec_.SharedPart());
    if (limits_.Exact) {
        // The leading 0 makes node n's bytes run from entry n to entry n + 1: states of 10 and 7
        // bytes give 0, 10, 17, and node 1 is bytes 10 to 17.
        if (exactAt_.Size() == 0) exactAt_.Push(0);
        exactBytes_.insert(exactBytes_.end(), arrivalBytes_.begin(), arrivalBytes_.end());
        exactAt_.Push(exactBytes_.size());
        exactOutputs_.Push(arrivalOutput_);
    }
    Enqueue(id, weight);
    return id;
}

uint32_t Searcher::StoreNode(Node &n, uint32_t cost, int going, uint64_t key) {
    n.Cost = cost;
    n.Going = static_cast<uint32_t>(going);
    n.Fingerprint = key;
    n.Edges = NoEdges;
    // The number is the size before the push, and the node is in the array before the table is
    // given that number together with the array.
    const uint32_t id = static_cast<uint32_t>(nodes_.Size());
    nodes_.Push(n);
    visited_.Insert(key, id, nodes_);
    result_.Deepest = std::max<uint64_t>(result_.Deepest, n.Depth);
    return id;
}

std::vector<uint32_t> Searcher::Path(uint32_t id) const {
    std::vector<uint32_t> path;
    // Node 0 is left out, as no transition leads to it; its own path is empty. Parents must be
    // this searcher's numbers, so in a shared search this holds only once the results are merged.
    for (uint32_t k = id; k != NoParent && k != 0; k = nodes_[k].Parent)
        path.push_back(k);
    std::reverse(path.begin(), path.end());
    return path;
}

EventWriter Searcher::PathWriter(uint32_t id) const {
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
            w.Add(t, choices_.data() + extras_[n.Extra].ChoicesAt, extras_[n.Extra].ChoiceCount);
    }
    return w;
}

std::vector<ScheduleEvent> Searcher::PathEvents(uint32_t id) const {
    EventWriter w = PathWriter(id);
    return w.Finish();
}

std::string Searcher::PathOutput(uint32_t id) const {
    std::string text;
    // A node records just what its own transition printed, so the whole output is the pieces
    // joined from the start on.
    for (uint32_t k : Path(id))
        if (nodes_[k].Extra != NoExtra) {
            const Extra &x = extras_[nodes_[k].Extra];
            text.append(outputs_, x.OutputAt, x.OutputLength);
        }
    return text;
}

// Capacities are counted, not sizes, because that is what the arrays hold on to. The hash maps go
// in at a flat guess per entry. The shared pools are counted by worker 0 alone, or the sum over
// the group would contain them once per worker.
size_t Searcher::Memory() const {
    return nodes_.Bytes() + extras_.capacity() * sizeof(Extra) +
           choices_.capacity() * sizeof(Choice) + outputs_.capacity() + visited_.Bytes() +
           edges_.Bytes() + frontier_.Bytes() + outputsSeen_.size() * 32 + codec_.Bytes() +
           exactBytes_.capacity() + exactAt_.Bytes() + exactOutputs_.Bytes() +
           outputNumbers_.size() * 64 + entered_.Bytes() + onPath_.Bytes() + PathBytes() +
           arcs_.Bytes() + sent_.Bytes() +
           (pools_ && (!group_ || group_->Self() == 0) ? SharedPoolsBytes(*pools_) : 0);
}

size_t Searcher::PathBytes() const {
    return levels_.capacity() * sizeof(Level) + targets_.capacity() * sizeof(Target) +
           targetChoices_.capacity() * sizeof(Choice) + targetOutputs_.capacity() +
           targetBytes_.Bytes();
}

void Searcher::Progress() {
    const auto now = std::chrono::steady_clock::now();
    // Run sets lastProgress_ to the start, so a search that ends within a second shows no line.
    if (now - lastProgress_ < std::chrono::seconds(1)) return;
    lastProgress_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    std::string found;
    if (result_.Deadlock) found = "a deadlock";
    if (!result_.Errors.empty())
        found += (found.empty() ? "" : ", ") + std::to_string(result_.Errors.size()) +
                 (result_.Errors.size() == 1 ? " error" : " errors");
    platform::ScreenWrite("\rsearching: " + std::to_string(Stored()) + " states, depth " +
                          std::to_string(result_.Deepest) + ", " +
                          std::to_string(static_cast<int>(seconds)) + " s" +
                          (found.empty() ? "" : "; found " + found + " (Ctrl-C: report)") + "   ");
}

} // namespace search

SearchResult SearchSchedules(const SearchLimits &limits, const std::string &input, bool progress) {
    // The Searcher keeps `input` by reference; it lives no longer than this call, so the caller's
    // string outlasts it.
    search::Searcher searcher(limits, input, progress);
    return searcher.Run();
}
