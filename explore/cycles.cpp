// Endless runs: a cycle among the states a breadth-first search stored,
// and the schedule into it and once round it.
#include "explore/searcher.h"

namespace search {

void Searcher::FindCycle() {
    const size_t n = nodes_.Size();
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

void Searcher::CycleSchedule(const std::vector<uint32_t> &cycle) {
    EventWriter w = PathWriter(cycle[0]);
    for (size_t k = 0; k + 1 < cycle.size(); ++k) {
        Step step;
        if (!EdgeStep(cycle[k], cycle[k + 1], step)) return; // cannot happen: the edge was seen
        w.Add(step.Via, step.Choices.data(), step.Choices.size());
    }
    Materialize(cycle[0]);
    RecordCycle(w, PathOutput(cycle[0]));
}

uint64_t Searcher::Materialize(uint32_t id) {
    codec_.Decode(root_.data());
    RunWith(PathEvents(id));
    Machine.Status = RunStatus::Running;
    return OutputHash(0, PathOutput(id));
}

bool Searcher::EdgeStep(uint32_t a, uint32_t b, Step &found) {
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

} // namespace search
