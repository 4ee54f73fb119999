// Saving, restoring, fingerprinting and packing machine states.
#include "explore/state.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/console.h"

namespace {

// A process entry as whole words of a packed state.
constexpr size_t EntryWords = (sizeof(ProcessEntry) + 7) / 8;
static_assert(std::is_trivially_copyable_v<ProcessEntry>);

// The finaliser of MurmurHash3: every input bit reaches every output bit.
inline uint64_t Mix(uint64_t z) {
    z ^= z >> 33;
    z *= 0xff51afd7ed558ccdULL;
    z ^= z >> 33;
    z *= 0xc4ceb9fe1a85ec53ULL;
    z ^= z >> 33;
    return z;
}

// A random-looking key for every cell: a cell's contribution is
// Mix(bits ^ key), and a cell holding 0 contributes nothing, so that the
// untouched stack costs only the test.
const std::array<uint64_t, StackSize + 1> CellKeys = [] {
    std::array<uint64_t, StackSize + 1> keys{};
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = Mix(0x9e3779b97f4a7c15ULL * (i + 1));
    return keys;
}();

// Whether n cells from a and b hold the same bits (a loop the compiler
// vectorises, cheaper than a call for blocks this small).
inline bool SameCells(const Cell *a, const Cell *b, size_t n) {
    uint64_t d = 0;
    for (size_t k = 0; k < n; ++k)
        d |= a[k].Bits ^ b[k].Bits;
    return d == 0;
}

struct Chain {
    uint64_t h = 0x84222325cbf29ce4ULL;
    void Add(uint64_t v) { h = Mix(h ^ (v + 0x9e3779b97f4a7c15ULL)); }
};

void AddEntry(Chain &c, const ProcessEntry &p) {
    c.Add(static_cast<uint16_t>(p.pc) | static_cast<uint64_t>(static_cast<uint16_t>(p.top)) << 16 |
          static_cast<uint64_t>(static_cast<uint16_t>(p.base)) << 32 |
          static_cast<uint64_t>(static_cast<uint16_t>(p.limit)) << 48);
    c.Add(static_cast<uint16_t>(p.suspend) | static_cast<uint64_t>(p.active) << 16);
    uint64_t d = 0;
    for (size_t l = 1; l < p.display.size(); ++l) {
        d = d << 16 | static_cast<uint16_t>(p.display[l]);
        if (l % 4 == 0 || l + 1 == p.display.size()) {
            c.Add(d);
            d = 0;
        }
    }
}

} // namespace

void SaveMachine(SearchState &state, uint64_t output) {
    state.Machine = Machine;
    state.Input = platform::ConInputPosition();
    state.Output = output;
}

void RestoreMachine(const SearchState &state) {
    Machine = state.Machine;
    platform::ConSetInputPosition(state.Input);
}

uint64_t OutputHash(uint64_t hash, std::string_view text) {
    for (char c : text)
        hash = hash * 0x100000001b3ULL + static_cast<unsigned char>(c) + 1;
    return hash;
}

uint64_t CellsHash(const MachineState &m) {
    uint64_t h = 0;
    for (size_t i = 0; i <= StackSize; ++i) {
        const uint64_t bits = m.DataStack[i].Bits;
        if (bits != 0) h ^= Mix(bits ^ CellKeys[i]);
    }
    return h;
}

uint64_t Fingerprint(const SearchState &state, const SearchState &reference,
                     uint64_t referenceCells) {
    const MachineState &m = state.Machine;
    // The cells' part: the reference's, with each cell that differs from it
    // taken out and put in anew; blocks of equal cells are passed over whole.
    uint64_t h = referenceCells;
    constexpr size_t Block = 8;
    const Cell *cells = m.DataStack.data();
    const Cell *base = reference.Machine.DataStack.data();
    for (size_t i = 0; i <= StackSize; i += Block) {
        const size_t n = std::min(Block, StackSize + 1 - i);
        if (SameCells(cells + i, base + i, n)) continue;
        for (size_t k = i; k < i + n; ++k) {
            const uint64_t now = cells[k].Bits, was = base[k].Bits;
            if (now == was) continue;
            if (was != 0) h ^= Mix(was ^ CellKeys[k]);
            if (now != 0) h ^= Mix(now ^ CellKeys[k]);
        }
    }
    Chain c;
    for (const ProcessEntry &p : m.ProcessTable)
        AddEntry(c, p);
    c.Add(static_cast<uint64_t>(m.ProcessCount) | static_cast<uint64_t>(m.CreatingProcesses) << 8 |
          static_cast<uint64_t>(static_cast<uint16_t>(m.OutputColumn)) << 16 |
          static_cast<uint64_t>(m.SelectedFile) << 32);
    for (int16_t w : m.DefaultWidths)
        c.Add(static_cast<uint16_t>(w));
    c.Add(state.Input);
    c.Add(state.Output);
    return h ^ c.h;
}

void Pack(const SearchState &state, const SearchState &reference, PackedState &packed) {
    const MachineState &m = state.Machine;
    packed.Cells.assign(1, 0);
    for (size_t k = 0; k <= ProcessMax; ++k) {
        const ProcessEntry &e = m.ProcessTable[k], &r = reference.Machine.ProcessTable[k];
        if (e.pc == r.pc && e.top == r.top && e.base == r.base && e.display == r.display &&
            e.limit == r.limit && e.suspend == r.suspend && e.active == r.active)
            continue;
        ++packed.Cells[0];
        packed.Cells.push_back(k);
        uint64_t words[EntryWords] = {};
        std::memcpy(words, static_cast<const void *>(&e), sizeof e);
        packed.Cells.insert(packed.Cells.end(), words, words + EntryWords);
    }
    constexpr size_t Block = 8;
    const Cell *cells = m.DataStack.data();
    const Cell *base = reference.Machine.DataStack.data();
    for (size_t i = 0; i <= StackSize; i += Block) {
        const size_t n = std::min(Block, StackSize + 1 - i);
        if (SameCells(cells + i, base + i, n)) continue;
        for (size_t k = i; k < i + n; ++k)
            if (cells[k].Bits != base[k].Bits) {
                packed.Cells.push_back(k);
                packed.Cells.push_back(cells[k].Bits);
            }
    }
    packed.Cells.shrink_to_fit();
    packed.CurrentProcess = m.CurrentProcess;
    packed.ProcessCount = m.ProcessCount;
    packed.CreatingProcesses = m.CreatingProcesses;
    packed.OutputColumn = m.OutputColumn;
    packed.DefaultWidths = m.DefaultWidths;
    packed.SelectedFile = m.SelectedFile;
    packed.Steps = m.Steps;
    packed.Input = state.Input;
    packed.Output = state.Output;
}

void Unpack(const PackedState &packed, const SearchState &reference, SearchState &state) {
    state = reference;
    MachineState &m = state.Machine;
    size_t at = 1;
    for (uint64_t n = packed.Cells[0]; n > 0; --n, at += 1 + EntryWords)
        std::memcpy(static_cast<void *>(&m.ProcessTable[packed.Cells[at]]), &packed.Cells[at + 1],
                    sizeof(ProcessEntry));
    for (; at + 1 < packed.Cells.size(); at += 2)
        m.DataStack[packed.Cells[at]].Bits = packed.Cells[at + 1];
    m.CurrentProcess = packed.CurrentProcess;
    m.ProcessCount = packed.ProcessCount;
    m.CreatingProcesses = packed.CreatingProcesses;
    m.TimeSlice = 0;
    m.Status = RunStatus::Running;
    m.OutputColumn = packed.OutputColumn;
    m.DefaultWidths = packed.DefaultWidths;
    m.SelectedFile = packed.SelectedFile;
    m.Steps = packed.Steps;
    m.StepCount = static_cast<int16_t>(static_cast<uint16_t>(packed.Steps));
    state.Input = packed.Input;
    state.Output = packed.Output;
}
