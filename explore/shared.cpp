// The breadth-first search shared by worker processes (workers.h): each
// owns a share of the states; their results are merged in the first.
#include "explore/searcher.h"

namespace search {

// In a group the worker's number sits above LocalBits and its own node id below, so ids from
// different workers never clash. Worker 2's node 5 becomes 2 << LocalBits | 5, which Merge takes
// apart again. Without a group the id stands as it is.
uint32_t Searcher::GlobalId(uint32_t id) const {
    return group_ ? static_cast<uint32_t>(group_->Self()) << LocalBits | id : id;
}

// Each worker counts its nodes from 0, but the root is settled by worker 0 alone. In any other
// worker node 0 is just the first state it took in.
bool Searcher::IsRoot(uint32_t id) const {
    return id == 0 && (!group_ || group_->Self() == 0);
}

// The root's key goes to worker 0 whatever its hash, because that is where SearchShared settles
// it. With byShared_ the owner comes from the state the codec holds, not from the key, so the
// codec must hold the state that the key belongs to.
int Searcher::Owner(uint64_t key) {
    if (key == rootKey_) return 0;
    return Share(byShared_ ? codec_.SharedPart() * 0x9e3779b97f4a7c15ULL : key, group_->Count());
}

// Scales the upper 32 bits of h to 0..workers-1 without a division: with 4 workers, an upper half
// of 0xC0000000 gives 3. The lower half has no say, which is why small values are multiplied up by
// the callers first.
int Searcher::Share(uint64_t h, int workers) {
    return static_cast<int>((h >> 32) * static_cast<uint64_t>(workers) >> 32);
}

// Runs a limited search in this process to see how evenly the shared parts would spread the
// states. It says yes if each worker's load is within 0.6 and 1.4 of the mean: for 1000 samples
// and 4 workers the mean is 250, so loads must lie between 150 and 350. An empty sample also gives
// yes. The limits are changed for this trial only.
bool Searcher::SharesBySharedVariables() {
    const SearchLimits limits = limits_;
    limits_.MaxStates = SampleStates * static_cast<uint64_t>(limits_.Workers);
    limits_.MaxPreemptions = -1;
    sample_.clear();
    sampling_ = true;
    Search();
    sampling_ = false;
    limits_ = limits;
    // The trial's nodes and its memory peak must not count in the search proper.
    Clear();
    peak_ = 0;
    std::vector<size_t> loads(static_cast<size_t>(limits_.Workers), 0);
    for (uint64_t s : sample_)
        ++loads[static_cast<size_t>(Share(s * 0x9e3779b97f4a7c15ULL, limits_.Workers))];
    const auto [least, most] = std::minmax_element(loads.begin(), loads.end());
    const double share = static_cast<double>(sample_.size()) / limits_.Workers;
    sample_ = {};
    return static_cast<double>(*most) <= 1.4 * share && static_cast<double>(*least) >= 0.6 * share;
}

void Searcher::SearchShared() {
    byShared_ = SharesBySharedVariables();
    // The trial search has moved the codec on, so it is set to the root again before the root's
    // key is taken. The key and byShared_ are fixed before the group exists, so that all workers
    // agree on the owner of a state.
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
        Search();
        complete_ = frontier_.Empty();
        return;
    }
    // Either way of breaking off ends in Stop, so that the other workers do not go on waiting for
    // this one. What was found until then is still handed over below.
    try {
        if (group_->Self() == 0) {
            Settle(rootKey_, NoParent, 0, 0, Transition{}, nullptr, 0, "", 0, root_.data(),
                   root_.size());
        }
        SharedLevels();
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
    // The other workers give their shard to the first; the collecting and merging below is the
    // first one's work.
    if (group_->Self() != 0) group_->Finish(mine);
    std::vector<std::string> results;
    const bool all = group_->Collect(results);
    foreign_ = group_->Foreign();
    group_.reset();
    // Merge uses a worker's number as the index into the results, so worker 0's own must stand in
    // front.
    results.insert(results.begin(), std::move(mine));
    Merge(results, all);
}

// Expands the states cost by cost, in step with the other workers. Each round takes in messages
// first, then expands one state of the current cost; only with none left does the worker report
// itself free, and it moves to the next cost once the whole group is done with this one.
void Searcher::SharedLevels() {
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
            // A state reached again more cheaply is queued a second time and its old entry stays.
            // Queued at cost 3 and then at 2, it is expanded from the entry at 2, and the one at 3
            // is dropped here.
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
                if (progress_ && group_->Self() == 0) Progress();
            }
            continue;
        }
        // Free is reported once per idle spell. free_ remembers it until a message of this cost or
        // the next level makes the worker busy again.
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
        // Set before the return, so it also names the next cost when the search ends here. Unlike
        // Finished, these two endings leave complete_ alone.
        expandingAt_ = level_ + 1;
        if (next == WorkerGroup::Step::Settled || PastPreemptionBound(level_ + 1)) return;
        ++level_;
        group_->Busy();
        free_ = false;
    }
}

// Handles a transition to the state the codec now holds. If this worker owns it, it is settled
// directly, with a null state that makes Queue encode it from the codec; otherwise it is sent to
// its owner.
void Searcher::ArriveShared(uint32_t from, const Step &step, const std::string &output, int going,
                            uint64_t key) {
    const uint32_t cost = nodes_[from].Cost + Weight(from, step);
    const uint32_t depth = nodes_[from].Depth + 1;
    const int owner = Owner(key);
    if (owner == group_->Self()) {
        Settle(key, GlobalId(from), depth, cost, step.Via, step.Choices.data(), step.Choices.size(),
               output, going, nullptr, 0);
        return;
    }
    // The message: the key, cost, parent, depth, what the node keeps of
    // the transition, its choices and output, and the state. A state
    // sent before at no higher cost is stored at its owner, which then
    // needs to hear only of the transition (messages from one worker
    // arrive in their order).
    if (sent_.Exchange(key, cost) <= cost) {
        // After sending a state at cost 3, arriving again at 3 or 4 sends just this head. Arriving
        // at 2 sends the full message, as the owner may then have to lower the cost and queue the
        // state again.
        const SeenHead seen{key, GlobalId(from), cost};
        // Counted before it is sent: otherwise the level could look done while the message is
        // still on its way.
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

// Two workers with full rings would wait for each other forever if neither took in its own
// messages. Taking in must leave the bytes being sent untouched: it uses messageChoices_, not
// message_. Once the group has stopped, the message is dropped.
void Searcher::SendTo(int owner, const uint8_t *bytes, size_t n) {
    while (!group_->Send(owner, bytes, n)) {
        // Its ring is full: this worker takes in its own while it waits.
        TakeMessages();
        if (group_->Stopped()) return;
        group_->Idle();
    }
}

void Searcher::Append(std::vector<uint8_t> &to, const void *bytes, size_t n) {
    // An empty vector's data may be null, which memcpy must not be given even for no bytes.
    if (n == 0) return;
    const size_t at = to.size();
    to.resize(at + n);
    std::memcpy(to.data() + at, bytes, n);
}

// The size alone tells the two kinds of message apart: a full one has the key, cost and parent of
// a SeenHead and more, so it is longer. The heads are copied out because the bytes need not be
// aligned for them.
void Searcher::TakeMessages() {
    group_->Receive([&](const uint8_t *p, size_t n) {
        const uint8_t *const end = p + n;
        if (n == sizeof(SeenHead)) {
            SeenHead seen;
            std::memcpy(&seen, p, sizeof seen);
            const int64_t id = visited_.Find(seen.Key, nodes_, [](uint32_t) { return true; });
            // The state can be missing if the state limit kept it from being stored; the
            // transition is then left out too.
            if (id >= 0) arcs_.Push(uint64_t{seen.Parent} << 32 | GlobalId(id));
            group_->Received(seen.Cost);
            return;
        }
        MessageHead head;
        std::memcpy(&head, p, sizeof head);
        p += sizeof head;
        // A message of a higher cost only fills the frontier for a later level, so the worker
        // stays free.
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
        // Counted only after Settle has queued the state. Counted earlier, the level could be
        // taken as done with this state still to expand.
        group_->Received(head.Cost);
    });
}

// Takes in one arrival at a state this worker owns, found here or sent by another. A new state is
// stored and queued; a known one, reached more cheaply and not yet expanded, gets the new path and
// cost and is queued again under the same id, so transitions recorded earlier still fit. Otherwise
// only the transition is kept.
void Searcher::Settle(uint64_t key, uint32_t parent, uint32_t depth, uint32_t cost,
                      const Transition &via, const Choice *choices, size_t count,
                      std::string_view output, int going, const uint8_t *packed, size_t length) {
    int64_t id = visited_.Find(key, nodes_, [](uint32_t) { return true; });
    if (id >= 0 && cost < nodes_[id].Cost && !nodes_[id].Expanded) {
        SetVia(nodes_[id], parent, depth, via, choices, count, output);
        nodes_[id].Cost = cost;
        Queue(static_cast<uint32_t>(id), packed, length);
    }
    if (id < 0) {
        // At the limit the new state is dropped together with the transition to it.
        if (AtStateLimit()) return;
        Node n;
        SetVia(n, parent, depth, via, choices, count, output);
        id = StoreNode(n, cost, going, key);
        group_->AddStored();
        Queue(static_cast<uint32_t>(id), packed, length);
    }
    // Source in the upper 32 bits, target in the lower, both as global ids. The root's first
    // arrival has no source.
    if (parent != NoParent) arcs_.Push(uint64_t{parent} << 32 | GlobalId(id));
}

void Searcher::Queue(uint32_t id, const uint8_t *packed, size_t length) {
    if (!packed) {
        length = codec_.Encode(packed_);
        packed = packed_.data();
    }
    const uint32_t cost = nodes_[id].Cost;
    frontier_.Push(cost == level_, id, cost, packed, length);
}

// Writes this worker's results as bytes. Merge reads them back without any names or tags, so the
// order and the types must be the same in both.
std::string Searcher::ShardResults() {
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
    // The hashes themselves are passed on, not their number: two workers may have seen the same
    // output, and adding up counts would count it twice.
    for (const auto &[hash, index] : outputsSeen_)
        seen.push_back(hash);
    o.Items(seen.data(), seen.size());
    // A member of a local is not moved from by itself on return; without the move the whole text
    // would be copied.
    return std::move(o.text);
}

// Joins the shards into one search result, as if one process had stored all the nodes. Nodes,
// extras, choices and outputs are appended worker by worker, with their indexes shifted by what
// was there before. If a worker was lost, no shard is read and only the interruption is reported.
void Searcher::Merge(std::vector<std::string> &results, bool all) {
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
        // The value is read first on purpose: with the operands the other way round, a true
        // Interrupted would skip the read and shift everything after it. The same goes for
        // complete_ below.
        result_.Interrupted = in.Pod<bool>() || result_.Interrupted;
        complete_ = in.Pod<bool>() && complete_;
        const std::string stopped = in.Text();
        if (result_.Stopped.empty()) result_.Stopped = stopped;
        // Taken before anything of this worker is appended. If worker 0 stored 100 nodes, worker
        // 1's node 5 becomes node 105.
        const uint64_t nodeBase = nodes_.Size(), extraBase = extras_.size(),
                       choiceBase = choices_.size(), outputBase = outputs_.size();
        base.push_back(nodeBase);
        const uint64_t nodeCount = in.Count();
        const char *at = in.Skip<Node>(nodeCount);
        for (uint64_t n = 0; n < nodeCount; ++n) {
            Node node;
            std::memcpy(static_cast<void *>(&node), at + n * sizeof(Node), sizeof(Node));
            if (node.Extra != NoExtra) node.Extra += static_cast<uint32_t>(extraBase);
            nodes_.Push(node);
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
        // Frees the shard's memory as soon as it is taken over, rather than holding all shards
        // beside the merged data.
        std::string().swap(results[w]);
    }
    const auto merged = [&](uint32_t g) -> uint32_t {
        if (g == NoParent) return NoParent;
        return static_cast<uint32_t>(base[g >> LocalBits] + (g & LocalMax));
    };
    // Done after the last shard is in, since a parent may belong to a worker that comes later.
    for (size_t i = 0; i < nodes_.Size(); ++i)
        nodes_[i].Parent = merged(nodes_[i].Parent);
    // The transitions seen, by their source node, each expanded node's
    // ending with EdgesEnd.
    std::vector<uint32_t> at(nodes_.Size() + 1, 0);
    for (uint64_t a : arcs)
        ++at[merged(static_cast<uint32_t>(a >> 32)) + 1];
    // at[i + 1] holds node i's count until its turn, then at[i] becomes its first place. Say nodes
    // 0 and 2 are expanded with 2 and 1 transitions and node 1 is not: they start at 0 and 3, node
    // 1 gets NoEdges, and 5 places are needed, two of them for the ends.
    uint64_t place = 0;
    for (size_t i = 0; i < nodes_.Size(); ++i) {
        const uint32_t count = at[i + 1];
        at[i] = static_cast<uint32_t>(place);
        nodes_[i].Edges = nodes_[i].Expanded ? static_cast<uint32_t>(place) : NoEdges;
        place += count + (nodes_[i].Expanded ? 1 : 0);
    }
    for (uint64_t k = 0; k < place; ++k)
        edges_.Push(EdgesEnd);
    for (uint64_t a : arcs) {
        const uint32_t from = merged(static_cast<uint32_t>(a >> 32));
        // at[from] moves on with each target written, which leaves the last place of the node's
        // run as EdgesEnd.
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
    // The errors are sorted by now, so the first with a given status is its cheapest.
    for (Found &f : errors)
        if (!result_.Errors.count(f.F.Status)) result_.Errors[f.F.Status] = finish(f);
    std::stable_sort(outputs.begin(), outputs.end(), cheaper);
    std::unordered_set<uint64_t> kept;
    for (Found &f : outputs)
        if (result_.Outputs.size() < OutputsKept && kept.insert(f.Via.Hash).second)
            result_.Outputs.push_back(finish(f));
    // Counts every hash seen, so it can be larger than the number of outputs kept above.
    result_.DistinctOutputs = seen.size();
}

} // namespace search
