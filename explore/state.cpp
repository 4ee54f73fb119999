// Fingerprinting, packing and restoring machine states (state.h).
#include "explore/state.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/console.h"

namespace {

static_assert(std::is_trivially_copyable_v<ProcessEntry>);
static_assert(StackSize < UINT16_MAX);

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

inline uint64_t CellPart(size_t i, uint64_t bits) {
    return bits == 0 ? 0 : Mix(bits ^ CellKeys[i]);
}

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

bool SameEntry(const ProcessEntry &e, const ProcessEntry &r) {
    return e.pc == r.pc && e.top == r.top && e.base == r.base && e.display == r.display &&
           e.limit == r.limit && e.suspend == r.suspend && e.active == r.active;
}

void PutNumber(std::vector<uint8_t> &out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

uint64_t GetNumber(const uint8_t *&p) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (b < 0x80) return v;
    }
}

template <class T> void PutRaw(std::vector<uint8_t> &out, const T &v) {
    const auto *b = reinterpret_cast<const uint8_t *>(&v);
    out.insert(out.end(), b, b + sizeof v);
}

template <class T> void GetRaw(const uint8_t *&p, T &v) {
    std::memcpy(static_cast<void *>(&v), p, sizeof v);
    p += sizeof v;
}

} // namespace

uint64_t OutputHash(uint64_t hash, std::string_view text) {
    for (char c : text)
        hash = hash * 0x100000001b3ULL + static_cast<unsigned char>(c) + 1;
    return hash;
}

void StateCodec::Reset() {
    ref_ = Machine;
    refCells_ = 0;
    for (size_t i = 0; i <= StackSize; ++i)
        refCells_ ^= CellPart(i, ref_.DataStack[i].Bits);
    index_.reserve(StackSize + 1);
    bits_.reserve(StackSize + 1);
    live_.reserve(StackSize + 1);
    live_.clear();
    exact_ = true;
}

uint64_t StateCodec::Scan(uint64_t output) {
    const MachineState &m = Machine;
    index_.clear();
    bits_.clear();
    // The cells' part: the reference's, with each cell that differs from it
    // taken out and put in anew; blocks of equal cells are passed over whole.
    uint64_t h = refCells_;
    constexpr size_t Block = 8;
    const Cell *cells = m.DataStack.data();
    const Cell *base = ref_.DataStack.data();
    for (size_t i = 0; i <= StackSize; i += Block) {
        const size_t n = std::min(Block, StackSize + 1 - i);
        if (SameCells(cells + i, base + i, n)) continue;
        for (size_t k = i; k < i + n; ++k) {
            const uint64_t now = cells[k].Bits, was = base[k].Bits;
            if (now == was) continue;
            h ^= CellPart(k, was) ^ CellPart(k, now);
            index_.push_back(static_cast<uint16_t>(k));
            bits_.push_back(now);
        }
    }
    live_ = index_;
    exact_ = true;
    output_ = output;
    input_ = platform::ConInputPosition();
    Chain c;
    for (const ProcessEntry &p : m.ProcessTable)
        AddEntry(c, p);
    c.Add(static_cast<uint64_t>(m.ProcessCount) | static_cast<uint64_t>(m.CreatingProcesses) << 8 |
          static_cast<uint64_t>(static_cast<uint16_t>(m.OutputColumn)) << 16 |
          static_cast<uint64_t>(m.SelectedFile) << 32);
    for (int16_t w : m.DefaultWidths)
        c.Add(static_cast<uint16_t>(w));
    c.Add(input_);
    c.Add(output_);
    return h ^ c.h;
}

// The packed form: the input position, the output hash, the steps, the
// current process, the process count, process creation, the output column,
// the selected file; whether the default widths differ (then the widths);
// the process entries that differ (a count, then each as its number and its
// bytes); the cells that differ (a count, then each as the step from the
// index before and its bits).
void StateCodec::Encode(std::vector<uint8_t> &out) const {
    const MachineState &m = Machine;
    out.clear();
    PutNumber(out, input_);
    PutRaw(out, output_);
    PutNumber(out, m.Steps);
    out.push_back(static_cast<uint8_t>(m.CurrentProcess));
    out.push_back(static_cast<uint8_t>(m.ProcessCount));
    out.push_back(static_cast<uint8_t>(m.CreatingProcesses));
    PutNumber(out, static_cast<uint16_t>(m.OutputColumn));
    PutNumber(out, static_cast<uint64_t>(m.SelectedFile));
    const bool widths = m.DefaultWidths != ref_.DefaultWidths;
    out.push_back(widths);
    if (widths) PutRaw(out, m.DefaultWidths);
    const size_t entries = out.size();
    out.push_back(0);
    for (size_t k = 0; k <= ProcessMax; ++k) {
        if (SameEntry(m.ProcessTable[k], ref_.ProcessTable[k])) continue;
        ++out[entries];
        out.push_back(static_cast<uint8_t>(k));
        PutRaw(out, m.ProcessTable[k]);
    }
    PutNumber(out, index_.size());
    size_t last = 0;
    for (size_t k = 0; k < index_.size(); ++k) {
        PutNumber(out, index_[k] - last);
        PutNumber(out, bits_[k]);
        last = index_[k];
    }
}

uint64_t StateCodec::Decode(const uint8_t *p) {
    MachineState &m = Machine;
    if (exact_) {
        for (uint16_t i : live_)
            m.DataStack[i] = ref_.DataStack[i];
    } else {
        m.DataStack = ref_.DataStack;
    }
    const size_t input = GetNumber(p);
    uint64_t output = 0;
    GetRaw(p, output);
    m.Steps = GetNumber(p);
    m.StepCount = static_cast<int16_t>(static_cast<uint16_t>(m.Steps));
    m.CurrentProcess = *p++;
    m.ProcessCount = *p++;
    m.CreatingProcesses = *p++ != 0;
    m.OutputColumn = static_cast<int16_t>(static_cast<uint16_t>(GetNumber(p)));
    m.SelectedFile = static_cast<int>(GetNumber(p));
    if (*p++)
        GetRaw(p, m.DefaultWidths);
    else
        m.DefaultWidths = ref_.DefaultWidths;
    m.ProcessTable = ref_.ProcessTable;
    for (int n = *p++; n > 0; --n) {
        const size_t k = *p++;
        GetRaw(p, m.ProcessTable[k]);
    }
    live_.clear();
    size_t at = 0;
    for (uint64_t n = GetNumber(p); n > 0; --n) {
        at += GetNumber(p);
        m.DataStack[at].Bits = GetNumber(p);
        live_.push_back(static_cast<uint16_t>(at));
    }
    exact_ = true;
    m.TimeSlice = 0;
    m.Status = RunStatus::Running;
    platform::ConSetInputPosition(input);
    return output;
}
