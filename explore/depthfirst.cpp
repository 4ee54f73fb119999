// The depth-first schedule search: the path and its states' targets,
// with nothing but fingerprints kept of the states off the path.
#include "explore/searcher.h"

static_assert(StateCodec::StepMax <= ByteStack::ChunkSize); // a target's step fits a chunk

namespace search {

void Searcher::SearchDepthFirst() {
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
              t.ChoiceCount, std::string_view(targetOutputs_).substr(t.OutputAt, t.OutputLength),
              t.Going, t.Key, t.Packed);
        if (progress_ && (result_.Expanded & 255) == 0) Progress();
    }
}

void Searcher::Enter(uint32_t from, const Transition &via, const Choice *choices, size_t count,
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
    const uint32_t id = static_cast<uint32_t>(nodes_.Size());
    nodes_.Push(n);
    result_.Deepest = std::max<uint64_t>(result_.Deepest, n.Depth);
    onPath_.Insert(key);
    levels_.push_back(level);
    // The path's states are the codec's bases, each a step from the one before.
    Expand(id, packed, from == NoParent ? codec_.Begin(packed) : codec_.Descend(packed));
    ++result_.Expanded;
}

void Searcher::Leave() {
    const Level &level = levels_.back();
    if (levels_.size() > 1) codec_.Ascend();
    onPath_.Erase(level.Key);
    extras_.resize(level.Extras);
    choices_.resize(level.Choices);
    outputs_.resize(level.Outputs);
    targets_.resize(level.First);
    targetChoices_.resize(level.TargetChoices);
    targetOutputs_.resize(level.TargetOutputs);
    targetBytes_.CutTo(level.TargetBytes);
    nodes_.Pop();
    levels_.pop_back();
}

void Searcher::ArriveDepthFirst(uint32_t from, const Step &step, const std::string &output,
                                int going, uint64_t key) {
    if (onPath_.Contains(key)) {
        if (result_.Cycle) return;
        // The path to the state, round the cycle to it again: the machine
        // stands in that state now.
        EventWriter w = PathWriter(from);
        w.Add(step.Via, step.Choices.data(), step.Choices.size());
        RecordCycle(w, PathOutput(from) + output);
        return;
    }
    // Whether the state was entered is asked when the target is taken (it
    // may be entered by another way before then): its slot in the table is
    // fetched now, while the state's other transitions run.
    entered_.Prefetch(key);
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
    const size_t length = codec_.EncodeStep(packed_); // it may move packed_'s bytes
    t.Packed = targetBytes_.Push(packed_.data(), length);
    targets_.push_back(t);
}

void Searcher::RecordCycle(EventWriter &w, std::string output) {
    Finding f;
    f.Events = w.Finish();
    f.Output = std::move(output);
    f.Status = RunStatus::Running;
    f.Decisions = Decisions(f.Events);
    f.End = Machine;
    result_.Cycle = std::move(f);
}

} // namespace search
