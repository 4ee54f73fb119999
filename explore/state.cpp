// Fingerprinting, packing and restoring machine states (state.h).
#include "explore/state.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "explore/pools.h"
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

// Calls f(i, n) for each block of 8 cells (fewer at the end) where the
// stacks a and b differ. A run changes few cells: most of the stack is
// passed over in stretches of 64 cells, compared by the library's memcmp.
// Only cells from..to-1 are compared.
template <class F>
void ForDifferentBlocks(const Cell *a, const Cell *b, F &&f, size_t from = 0,
                        size_t to = StackSize + 1) {
    constexpr size_t Block = 8, Stretch = 64;
    for (size_t s = from; s < to; s += Stretch) {
        const size_t end = std::min(s + Stretch, to);
        if (std::memcmp(a + s, b + s, (end - s) * sizeof(Cell)) == 0) continue;
        for (size_t i = s; i < end; i += Block) {
            const size_t n = std::min(Block, end - i);
            if (!SameCells(a + i, b + i, n)) f(i, n);
        }
    }
}

// Keys for the words of the rest of the machine: four for each process
// entry, then the process count and the rest, the default widths, the
// input position and the output hash.
constexpr size_t EntryKeys = 4, RestKeys = 6;
const std::array<uint64_t, (ProcessMax + 1) *EntryKeys + RestKeys> WordKeys = [] {
    std::array<uint64_t, (ProcessMax + 1) * EntryKeys + RestKeys> keys{};
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = Mix(0xc2b2ae3d27d4eb4fULL * (i + 1) + 0x165667b19e3779f9ULL);
    return keys;
}();

inline uint64_t WordPart(size_t key, uint64_t v) {
    return Mix(v ^ WordKeys[key]);
}

// A process entry's part: its words, each keyed by the entry and its place,
// so that the parts are independent of each other (and quick to compute).
uint64_t EntryPart(size_t k, const ProcessEntry &p) {
    const auto u = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
    const auto &d = p.display;
    static_assert(LevelMax == 7);
    const size_t key = k * EntryKeys;
    return WordPart(key, u(p.pc) | u(p.top) << 16 | u(p.base) << 32 | u(p.limit) << 48) ^
           WordPart(key + 1, u(p.suspend) | static_cast<uint64_t>(p.active) << 16) ^
           WordPart(key + 2, u(d[1]) | u(d[2]) << 16 | u(d[3]) << 32 | u(d[4]) << 48) ^
           WordPart(key + 3, u(d[5]) | u(d[6]) << 16 | u(d[7]) << 32);
}

// The data files' part: each file's and each name's words, keyed by their place.
uint64_t FilesPart(const DataFiles &d) {
    uint64_t h = 0;
    for (size_t k = 1; k <= FileMax; ++k) {
        const DataFiles::File &f = d.Files[k];
        if (f.Mode != 0)
            h ^= Mix((static_cast<uint64_t>(f.Text) << 32 | f.Position) ^
                     (k * 0x9e3779b97f4a7c15ULL)) ^
                 Mix(f.Mode + 4 * k);
        if (d.Names[k] != 0) h ^= Mix(d.Names[k] ^ ((k + FileMax) * 0xc2b2ae3d27d4eb4fULL));
    }
    return h;
}

// Writes packed states into a buffer large enough for any.
struct Writer {
    uint8_t *p;
    void Number(uint64_t v) {
        while (v >= 0x80) {
            *p++ = static_cast<uint8_t>(v | 0x80);
            v >>= 7;
        }
        *p++ = static_cast<uint8_t>(v);
    }
    template <class T> void Raw(const T &v) {
        std::memcpy(p, &v, sizeof v);
        p += sizeof v;
    }
};

// The parts of the stack: the main program's cells (from 0) and each process area.
constexpr size_t Parts = ProcessMax + 1;
static_assert(MainStorageMax + ProcessMax * ProcessArea == StackSize);
constexpr size_t PartBegin(size_t part) {
    return part == 0 ? 0 : MainStorageMax + (part - 1) * ProcessArea + 1;
}
constexpr size_t PartEnd(size_t part) {
    return MainStorageMax + part * ProcessArea + 1;
}

// The most bytes a part's packed cells take: a step of 3 bytes and bits of
// 10 for each cell of the largest part.
constexpr size_t PartBytesMax = (MainStorageMax + 1) * (3 + 10);

uint64_t GetNumber(const uint8_t *&p) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (b < 0x80) return v;
    }
}

template <class T> void GetRaw(const uint8_t *&p, T &v) {
    std::memcpy(static_cast<void *>(&v), p, sizeof v);
    p += sizeof v;
}

// A packed state's or a step's head: the input position, the output hash,
// the cells' part of the fingerprint, the steps, the current process, the
// process count, process creation, the output column, the selected file;
// whether the default widths differ from the reference's (then the widths).
void PutHead(Writer &w, const MachineState &m, const MachineState &ref, size_t input,
             uint64_t output, uint64_t cells) {
    w.Number(input);
    w.Raw(output);
    w.Raw(cells);
    w.Number(m.Steps);
    *w.p++ = static_cast<uint8_t>(m.CurrentProcess);
    *w.p++ = static_cast<uint8_t>(m.ProcessCount);
    *w.p++ = static_cast<uint8_t>(m.CreatingProcesses);
    w.Number(static_cast<uint16_t>(m.OutputColumn));
    w.Number(static_cast<uint64_t>(m.SelectedFile));
    const bool widths = m.DefaultWidths != ref.DefaultWidths;
    *w.p++ = widths;
    if (widths) w.Raw(m.DefaultWidths);
}

// The head at p into the machine (at a decision: its time slice 0, running)
// and the console's input position; its output hash and cells' part into
// *output and *cells.
void GetHead(const uint8_t *&p, const MachineState &ref, uint64_t *output, uint64_t *cells) {
    MachineState &m = Machine;
    const size_t input = GetNumber(p);
    GetRaw(p, *output);
    GetRaw(p, *cells);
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
        m.DefaultWidths = ref.DefaultWidths;
    m.TimeSlice = 0;
    m.Status = RunStatus::Running;
    platform::ConSetInputPosition(input);
}

// The data files that are open and the names written: a count of each,
// then each as its number and its numbers (none without data files).
void PutFiles(Writer &w, const DataFiles &d, bool dataFiles) {
    uint8_t *files = w.p++;
    *files = 0;
    for (size_t k = 1; dataFiles && k <= FileMax; ++k) {
        const DataFiles::File &f = d.Files[k];
        if (f.Mode == 0) continue;
        ++*files;
        *w.p++ = static_cast<uint8_t>(k);
        *w.p++ = f.Mode;
        w.Number(f.Text);
        w.Number(f.Position);
    }
    uint8_t *names = w.p++;
    *names = 0;
    for (size_t k = 1; dataFiles && k <= FileMax; ++k) {
        if (d.Names[k] == 0) continue;
        ++*names;
        *w.p++ = static_cast<uint8_t>(k);
        w.Number(d.Names[k]);
    }
}

// The data files at p into the machine's, with data files; without them
// passed over (two counts of none).
void GetFiles(const uint8_t *&p, bool dataFiles) {
    if (!dataFiles) {
        p += 2;
        return;
    }
    DataFiles files;
    for (int n = *p++; n > 0; --n) {
        DataFiles::File &f = files.Files[*p++];
        f.Mode = *p++;
        f.Text = static_cast<uint32_t>(GetNumber(p));
        f.Position = static_cast<uint32_t>(GetNumber(p));
    }
    for (int n = *p++; n > 0; --n) {
        const size_t k = *p++;
        files.Names[k] = static_cast<uint32_t>(GetNumber(p));
    }
    LoadDataFiles(files);
}

} // namespace

uint64_t OutputHash(uint64_t hash, std::string_view text) {
    for (char c : text)
        hash = hash * 0x100000001b3ULL + static_cast<unsigned char>(c) + 1;
    return hash;
}

void StateCodec::PointAtPools() {
    if (shared_) {
        entries_ = shared_->L->Entry;
        partData_ = shared_->L->PartByte;
        partEnds_ = shared_->L->PartEnd;
    } else {
        entries_ = pool_.data();
        partData_ = partBytes_.data();
        partEnds_ = partAt_.data();
    }
}

void StateCodec::Reset(bool dataFiles, SharedPools *shared) {
    shared_ = dataFiles ? nullptr : shared;
    if (dataFiles || dataFiles_) {
        texts_ = TextStore();
        UseMemoryFiles(dataFiles ? &texts_ : nullptr);
    }
    dataFiles_ = dataFiles;
    files_ = DataFiles{};
    ref_ = Machine;
    baseRegisters_.Save(0, dataFiles_);
    for (size_t k = 0; k <= ProcessMax; ++k)
        refEntryParts_[k] = baseEntryParts_[k] = EntryPart(k, ref_.ProcessTable[k]);
    pool_.clear();
    poolParts_.clear();
    poolSlots_.assign(1 << 10, 0);
    partBytes_.clear();
    partAt_.assign(1, 0);
    partSlots_.assign(1 << 10, 0);
    PointAtPools();
    baseParts_.fill(0);
    refCells_ = 0;
    for (size_t i = 0; i <= StackSize; ++i)
        refCells_ ^= CellPart(i, ref_.DataStack[i].Bits);
    base_ = ref_.DataStack;
    basePacked_ = nullptr;
    baseIndex_.clear();
    baseCells_ = refCells_;
    refShared_ = 0;
    for (size_t i = 0; i < PartEnd(0); ++i)
        refShared_ ^= CellPart(i, ref_.DataStack[i].Bits);
    baseShared_ = refShared_;
    baseSharedKnown_ = true;
    dirty_.reserve(2 * (StackSize + 1));
    changed_.reserve(StackSize + 1);
    dirty_.clear();
    unknown_ = false;
    writtenCount_ = 0;
    frames_.clear();
    undo_.clear();
    undoEntries_.clear();
    undoFiles_.clear();
}

uint32_t StateCodec::EntryNumber(const ProcessEntry &e) {
    const uint64_t h = EntryPart(0, e);
    if (shared_) return shared_->EntryNumber(e, h);
    size_t mask = poolSlots_.size() - 1;
    size_t i = h & mask;
    for (; poolSlots_[i] != 0; i = (i + 1) & mask)
        if (SameEntry(pool_[poolSlots_[i] - 1], e)) return poolSlots_[i] - 1;
    const uint32_t number = static_cast<uint32_t>(pool_.size());
    pool_.push_back(e);
    entries_ = pool_.data();
    poolSlots_[i] = number + 1;
    if (pool_.size() * 2 > poolSlots_.size()) {
        poolSlots_.assign(poolSlots_.size() * 2, 0);
        mask = poolSlots_.size() - 1;
        for (uint32_t n = 0; n < pool_.size(); ++n) {
            size_t j = EntryPart(0, pool_[n]) & mask;
            while (poolSlots_[j] != 0)
                j = (j + 1) & mask;
            poolSlots_[j] = n + 1;
        }
    }
    return number;
}

uint64_t StateCodec::SharedPart() {
    // The base's and the last scan's cells of the main program: the first
    // of their cells in order.
    assert(frames_.empty()); // baseIndex_ is the base's
    if (!baseSharedKnown_) {
        baseShared_ = refShared_;
        for (uint16_t i : baseIndex_) {
            if (i >= PartEnd(0)) break;
            baseShared_ ^= CellPart(i, ref_.DataStack[i].Bits) ^ CellPart(i, base_[i].Bits);
        }
        baseSharedKnown_ = true;
    }
    uint64_t h = baseShared_;
    for (uint16_t k : changed_) {
        if (k >= PartEnd(0)) break;
        h ^= CellPart(k, base_[k].Bits) ^ CellPart(k, Machine.DataStack[k].Bits);
    }
    return h;
}

uint64_t StateCodec::PoolPart(uint32_t number, size_t k) {
    if (number >= poolParts_.size()) poolParts_.resize(number + 1, {0, NoPlace});
    auto &[part, place] = poolParts_[number];
    if (place != k) {
        part = EntryPart(k, entries_[number]);
        place = static_cast<uint8_t>(k);
    }
    return part;
}

uint32_t StateCodec::PartNumber(std::string_view text) {
    if (text.empty()) return 0;
    const size_t h = std::hash<std::string_view>{}(text);
    if (shared_) return shared_->PartNumber(text, h);
    size_t mask = partSlots_.size() - 1;
    size_t i = h & mask;
    for (; partSlots_[i] != 0; i = (i + 1) & mask)
        if (PartBytes(partSlots_[i]) == text) return partSlots_[i];
    partBytes_.insert(partBytes_.end(), text.begin(), text.end());
    partAt_.push_back(partBytes_.size());
    partData_ = partBytes_.data();
    partEnds_ = partAt_.data();
    const uint32_t number = static_cast<uint32_t>(partAt_.size() - 1);
    partSlots_[i] = number;
    if (partAt_.size() * 2 > partSlots_.size()) {
        partSlots_.assign(partSlots_.size() * 2, 0);
        mask = partSlots_.size() - 1;
        for (uint32_t n = 1; n < partAt_.size(); ++n) {
            size_t j = std::hash<std::string_view>{}(PartBytes(n)) & mask;
            while (partSlots_[j] != 0)
                j = (j + 1) & mask;
            partSlots_[j] = n;
        }
    }
    return number;
}

size_t StateCodec::ClipToStack(const CellRange *ranges, size_t count, CellRange *out) {
    size_t n = 0;
    for (size_t r = 0; r < count; ++r) {
        const CellRange c{std::max(ranges[r].First, 0), std::min(ranges[r].Last, StackSize)};
        if (c.First <= c.Last) out[n++] = c;
    }
    return n;
}

void StateCodec::TouchedWithin(const CellRange *ranges, size_t count) {
    assert(count <= written_.size());
    unknown_ = false;
    writtenCount_ = ClipToStack(ranges, count, written_.data());
}

void StateCodec::RestoreBase() {
    Cell *cells = Machine.DataStack.data();
    if (unknown_) {
        ForDifferentBlocks(cells, base_.data(), [&](size_t i, size_t n) {
            std::memcpy(static_cast<void *>(cells + i), base_.data() + i, n * sizeof(Cell));
        });
    } else {
        for (uint16_t i : dirty_)
            cells[i] = base_[i];
        for (size_t r = 0; r < writtenCount_; ++r)
            std::memcpy(
                static_cast<void *>(cells + written_[r].First), base_.data() + written_[r].First,
                static_cast<size_t>(written_[r].Last - written_[r].First + 1) * sizeof(Cell));
    }
#ifndef NDEBUG
    for (size_t i = 0; i <= StackSize; ++i)
        assert(cells[i] == base_[i]);
#endif
    dirty_.clear();
    dirtyDistinct_ = true;
    unknown_ = false;
    writtenCount_ = 0;
}

uint64_t StateCodec::Scan(uint64_t output) {
    return Scan(output, 0, StackSize);
}

uint64_t StateCodec::Scan(uint64_t output, int lo, int hi) {
    const CellRange range{lo, hi};
    return ScanCells(output, &range, 1, false);
}

uint64_t StateCodec::ScanWritten(uint64_t output, const CellRange *ranges, size_t count) {
    if (!dirtyDistinct_) return Scan(output);
    return ScanCells(output, ranges, count, true);
}

uint64_t StateCodec::ScanCells(uint64_t output, const CellRange *ranges, size_t count,
                               bool withDirty) {
    const MachineState &m = Machine;
    changed_.clear();
    // The stretches in order, clipped to the stack and joined where they
    // meet, so that no cell is taken twice.
    std::array<CellRange, 4> joined;
    assert(count <= joined.size());
    const size_t n = ClipToStack(ranges, count, joined.data());
    for (size_t r = 1; r < n; ++r) // insertion: a few stretches
        for (size_t q = r; q > 0 && joined[q].First < joined[q - 1].First; --q)
            std::swap(joined[q], joined[q - 1]);
    size_t kept = 0;
    for (size_t r = 0; r < n; ++r) {
        if (kept > 0 && joined[r].First <= joined[kept - 1].Last + 1)
            joined[kept - 1].Last = std::max(joined[kept - 1].Last, joined[r].Last);
        else
            joined[kept++] = joined[r];
    }
    // The cells' part: the base's, with each cell that differs from it taken
    // out and put in anew; blocks of equal cells are passed over whole.
    uint64_t h = baseCells_;
    const Cell *cells = m.DataStack.data();
    const Cell *base = base_.data();
    const auto inRanges = [&](size_t i) {
        for (size_t r = 0; r < kept; ++r)
            if (static_cast<int>(i) >= joined[r].First && static_cast<int>(i) <= joined[r].Last)
                return true;
        return false;
    };
    // Cell k, when it differs: its old part out, its new part in.
    const auto take = [&](size_t k) {
        const uint64_t now = cells[k].Bits, was = base[k].Bits;
        if (now == was) return;
        h ^= CellPart(k, was) ^ CellPart(k, now);
        changed_.push_back(static_cast<uint16_t>(k));
    };
    if (withDirty) // the cells that differed before the run, outside the stretches
        for (uint16_t i : dirty_)
            if (!inRanges(i)) take(i);
    // A stretch of a few cells (as most are) is taken cell by cell.
    constexpr size_t FewCells = 16;
    for (size_t r = 0; r < kept; ++r) {
        const size_t first = static_cast<size_t>(joined[r].First);
        const size_t end = static_cast<size_t>(joined[r].Last) + 1;
        if (end - first <= FewCells) {
            for (size_t k = first; k < end; ++k)
                take(k);
            continue;
        }
        ForDifferentBlocks(
            cells, base,
            [&](size_t i, size_t cellCount) {
                for (size_t k = i; k < i + cellCount; ++k)
                    take(k);
            },
            first, end);
    }
    if (withDirty) std::sort(changed_.begin(), changed_.end()); // packing takes them in order
#ifndef NDEBUG
    // Every cell that differs from the base was taken.
    size_t differ = 0;
    for (size_t i = 0; i <= StackSize; ++i)
        differ += cells[i] != base[i];
    assert(differ == changed_.size());
    assert(std::is_sorted(changed_.begin(), changed_.end()));
#endif
    dirty_ = changed_;
    dirtyDistinct_ = true;
    unknown_ = false;
    writtenCount_ = 0;
    cells_ = h;
    output_ = output;
    input_ = platform::ConInputPosition();
    for (size_t k = 0; k <= ProcessMax; ++k) {
        const ProcessEntry &e = m.ProcessTable[k];
        bool same = true; // the base's, as TouchedEntry says
        if (onlyEntry_ == AnyEntry || onlyEntry_ == k)
            same = SameEntry(e, baseRegisters_.ProcessTable[k]);
        else
            assert(SameEntry(e, baseRegisters_.ProcessTable[k]));
        entryParts_[k] = same ? baseEntryParts_[k] : EntryPart(k, e);
        h ^= entryParts_[k];
    }
    onlyEntry_ = AnyEntry;
    const auto u = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
    const auto &w = m.DefaultWidths;
    static_assert(TypeChar + 1 == 5);
    constexpr size_t rest = (ProcessMax + 1) * EntryKeys;
    h ^= WordPart(rest, static_cast<uint64_t>(m.ProcessCount) |
                            static_cast<uint64_t>(m.CreatingProcesses) << 8 |
                            u(m.OutputColumn) << 16 | static_cast<uint64_t>(m.SelectedFile) << 32);
    h ^= WordPart(rest + 1, u(w[0]) | u(w[1]) << 16 | u(w[2]) << 32 | u(w[3]) << 48);
    h ^= WordPart(rest + 2, u(w[4]));
    h ^= WordPart(rest + 3, input_);
    h ^= WordPart(rest + 4, output_);
    if (dataFiles_) {
        files_ = SaveDataFiles();
        h ^= WordPart(rest + 5, FilesPart(files_));
    }
    return h;
}

// The packed form: the input position, the output hash, the cells' part of
// the fingerprint, the steps, the current process, the process count,
// process creation, the output column, the selected file; whether the
// default widths differ (then the widths); the process entries that differ
// (a count, then each as its number and its number in the pool); the data
// files in memory (the open ones, then the names written); for each
// part of the stack, the number of its cells in the pool of parts (0: none
// differs).
size_t StateCodec::Encode(std::vector<uint8_t> &out) {
    assert(frames_.empty()); // the base's parts and entries are known
    const MachineState &m = Machine;
    if (out.size() < PackedMax) out.resize(PackedMax);
    Writer w{out.data()};
    PutHead(w, m, ref_, input_, output_, cells_);
    uint8_t *entries = w.p++;
    *entries = 0;
    for (size_t k = 0; k <= ProcessMax; ++k) {
        const ProcessEntry &e = m.ProcessTable[k];
        if (SameEntry(e, ref_.ProcessTable[k])) continue;
        ++*entries;
        *w.p++ = static_cast<uint8_t>(k);
        w.Number(SameEntry(e, baseRegisters_.ProcessTable[k]) ? baseEntries_[k] : EntryNumber(e));
    }
    PutFiles(w, files_, dataFiles_);
    // The cells that differ from the reference, by part: a part with no
    // cell the scan found changed is the base's.
    size_t a = 0, b = 0;
    for (size_t part = 0; part < Parts; ++part) {
        const size_t end = PartEnd(part);
        if (b == changed_.size() || changed_[b] >= end) {
            while (a < baseIndex_.size() && baseIndex_[a] < end)
                ++a;
            w.Number(baseParts_[part]);
            continue;
        }
        // The base's cells and the changed ones of this part, in the order of their indices.
        if (partScratch_.empty()) partScratch_.resize(PartBytesMax);
        Writer cellsOut{partScratch_.data()};
        const Cell *cells = m.DataStack.data();
        size_t last = PartBegin(part);
        while ((a < baseIndex_.size() && baseIndex_[a] < end) ||
               (b < changed_.size() && changed_[b] < end)) {
            size_t i = 0;
            if (b == changed_.size() || changed_[b] >= end ||
                (a < baseIndex_.size() && baseIndex_[a] < changed_[b])) {
                i = baseIndex_[a++];
            } else {
                i = changed_[b++];
                if (a < baseIndex_.size() && baseIndex_[a] == i) ++a;
            }
            if (cells[i].Bits == ref_.DataStack[i].Bits) continue;
            cellsOut.Number(i - last);
            cellsOut.Number(cells[i].Bits);
            last = i;
        }
        w.Number(
            PartNumber(std::string_view(reinterpret_cast<const char *>(partScratch_.data()),
                                        static_cast<size_t>(cellsOut.p - partScratch_.data()))));
    }
    return static_cast<size_t>(w.p - out.data());
}

std::string_view StateCodec::PartBytes(uint32_t number) const {
    return number == 0 ? std::string_view() : PartIn(partData_, partEnds_, number);
}

void StateCodec::Identity(const uint8_t *packed, size_t length, std::vector<uint8_t> &out) {
    // Encode's layout: the input position, the output hash and the cells'
    // part, then the step counter, the current process (a byte) and the rest.
    auto skipNumber = [](const uint8_t *p) {
        while (*p & 0x80)
            ++p;
        return p + 1;
    };
    const uint8_t *end = packed + length;
    const uint8_t *steps = skipNumber(packed) + 2 * sizeof(uint64_t);
    const uint8_t *rest = skipNumber(steps) + 1;
    out.assign(packed, steps);
    out.insert(out.end(), rest, end);
}

uint64_t StateCodec::DecodeRegisters(const uint8_t *&p, uint64_t *cellsPart,
                                     std::array<uint32_t, ProcessMax + 1> *entries) {
    MachineState &m = Machine;
    uint64_t output = 0;
    GetHead(p, ref_, &output, cellsPart);
    m.ProcessTable = ref_.ProcessTable;
    if (entries) entries->fill(NoEntry);
    for (int n = *p++; n > 0; --n) {
        const size_t k = *p++;
        const uint32_t number = static_cast<uint32_t>(GetNumber(p));
        m.ProcessTable[k] = entries_[number];
        if (entries) (*entries)[k] = number;
    }
    GetFiles(p, dataFiles_);
    return output;
}

void StateCodec::Registers::Save(uint64_t output, bool files, bool table) {
    if (files) Files = SaveDataFiles();
    const MachineState &m = Machine;
    if (table) ProcessTable = m.ProcessTable;
    CurrentProcess = m.CurrentProcess;
    ProcessCount = m.ProcessCount;
    SelectedFile = m.SelectedFile;
    CreatingProcesses = m.CreatingProcesses;
    TimeSlice = m.TimeSlice;
    OutputColumn = m.OutputColumn;
    Status = m.Status;
    DefaultWidths = m.DefaultWidths;
    Steps = m.Steps;
    Output = output;
    Input = platform::ConInputPosition();
}

uint64_t StateCodec::Registers::Load(bool files) const {
    if (files) LoadDataFiles(Files);
    MachineState &m = Machine;
    m.ProcessTable = ProcessTable;
    m.CurrentProcess = CurrentProcess;
    m.ProcessCount = ProcessCount;
    m.SelectedFile = SelectedFile;
    m.CreatingProcesses = CreatingProcesses;
    m.TimeSlice = TimeSlice;
    m.OutputColumn = OutputColumn;
    m.Status = Status;
    m.DefaultWidths = DefaultWidths;
    m.Steps = Steps;
    m.StepCount = static_cast<int16_t>(static_cast<uint16_t>(Steps));
    platform::ConSetInputPosition(Input);
    return Output;
}

void StateCodec::Mark() {
    markIndex_ = changed_;
    markBits_.clear();
    for (uint16_t i : changed_)
        markBits_.push_back(Machine.DataStack[i].Bits);
    markRegisters_.Save(output_, dataFiles_);
}

template <class F> void StateCodec::ForPartCells(uint32_t number, size_t part, F &&f) const {
    if (number == 0) return;
    const uint8_t *p = partData_ + partEnds_[number - 1];
    const uint8_t *end = partData_ + partEnds_[number];
    size_t at = PartBegin(part);
    while (p < end) {
        at += GetNumber(p);
        f(at, GetNumber(p));
    }
}

uint64_t StateCodec::Begin(const uint8_t *packed) {
    AscendAll();
    RestoreBase();
    Cell *cells = Machine.DataStack.data();
    for (uint16_t i : baseIndex_)
        cells[i] = base_[i] = ref_.DataStack[i];
    const uint8_t *p = packed;
    const uint64_t output = DecodeRegisters(p, &baseCells_, &baseEntries_);
    baseIndex_.clear();
    baseSharedKnown_ = false;
    for (size_t part = 0; part < Parts; ++part) {
        baseParts_[part] = static_cast<uint32_t>(GetNumber(p));
        ForPartCells(baseParts_[part], part, [&](size_t i, uint64_t bits) {
            cells[i].Bits = base_[i].Bits = bits;
            baseIndex_.push_back(static_cast<uint16_t>(i));
        });
    }
    basePacked_ = packed;
    baseRegisters_.Save(output, dataFiles_);
    for (size_t k = 0; k <= ProcessMax; ++k)
        baseEntryParts_[k] =
            baseEntries_[k] == NoEntry ? refEntryParts_[k] : PoolPart(baseEntries_[k], k);
    return output;
}

uint64_t StateCodec::Decode(const uint8_t *packed) {
    RestoreBase();
    if (packed == basePacked_) return baseRegisters_.Load(dataFiles_);
    if (!packed) {
        Cell *cells = Machine.DataStack.data();
        for (size_t k = 0; k < markIndex_.size(); ++k)
            cells[markIndex_[k]].Bits = markBits_[k];
        dirty_ = markIndex_;
        return markRegisters_.Load(dataFiles_);
    }
    AscendAll();            // the base of a packed state's
    dirtyDistinct_ = false; // a cell may be both the base's and the state's
    const uint8_t *p = packed;
    uint64_t cellsPart = 0;
    const uint64_t output = DecodeRegisters(p, &cellsPart, nullptr);
    Cell *cells = Machine.DataStack.data();
    for (uint16_t i : baseIndex_) {
        cells[i] = ref_.DataStack[i];
        dirty_.push_back(i);
    }
    for (size_t part = 0; part < Parts; ++part)
        ForPartCells(static_cast<uint32_t>(GetNumber(p)), part, [&](size_t i, uint64_t bits) {
            cells[i].Bits = bits;
            dirty_.push_back(static_cast<uint16_t>(i));
        });
    return output;
}

// A step: the head (as a packed state's); the process entries that differ
// from the base's (a count, then each as its number, its bytes and its part
// of the fingerprint); the data files (as a packed state's); the cells that
// differ from the base's (a count, then each as its index and its bits).
size_t StateCodec::EncodeStep(std::vector<uint8_t> &out) {
    const MachineState &m = Machine;
    if (out.size() < StepMax) out.resize(StepMax);
    Writer w{out.data()};
    PutHead(w, m, ref_, input_, output_, cells_);
    uint8_t *entries = w.p++;
    *entries = 0;
    for (size_t k = 0; k <= ProcessMax; ++k) {
        const ProcessEntry &e = m.ProcessTable[k];
        if (SameEntry(e, baseRegisters_.ProcessTable[k])) continue;
        ++*entries;
        *w.p++ = static_cast<uint8_t>(k);
        w.Raw(e);
        w.Raw(entryParts_[k]);
    }
    PutFiles(w, files_, dataFiles_);
    w.Number(changed_.size());
    for (uint16_t i : changed_) {
        w.Raw(i);
        w.Raw(m.DataStack[i].Bits);
    }
    return static_cast<size_t>(w.p - out.data());
}

uint64_t StateCodec::Descend(const uint8_t *step) {
    RestoreBase();
    Registers &r = baseRegisters_;
    Frame &f = frames_.emplace_back();
    f.Held = static_cast<const Words &>(r);
    f.Cells = baseCells_;
    f.Packed = basePacked_;
    f.UndoAt = undo_.size();
    f.EntriesAt = undoEntries_.size();
    if (dataFiles_) undoFiles_.push_back(r.Files);
    MachineState &m = Machine;
    const uint8_t *p = step;
    uint64_t output = 0;
    GetHead(p, ref_, &output, &baseCells_);
    for (int n = *p++; n > 0; --n) {
        const size_t k = *p++;
        undoEntries_.push_back({k, r.ProcessTable[k], baseEntryParts_[k]});
        GetRaw(p, r.ProcessTable[k]);
        GetRaw(p, baseEntryParts_[k]);
    }
    m.ProcessTable = r.ProcessTable;
    GetFiles(p, dataFiles_);
    Cell *cells = m.DataStack.data();
    for (uint64_t n = GetNumber(p); n > 0; --n) {
        uint16_t i = 0;
        uint64_t bits = 0;
        GetRaw(p, i);
        GetRaw(p, bits);
        undo_.emplace_back(i, base_[i].Bits);
        base_[i].Bits = cells[i].Bits = bits;
    }
    basePacked_ = step;
    r.Save(output, dataFiles_, false);
    return output;
}

void StateCodec::Ascend() {
    assert(!frames_.empty());
    RestoreBase();
    const Frame &f = frames_.back();
    Cell *cells = Machine.DataStack.data();
    for (size_t k = undo_.size(); k > f.UndoAt; --k) {
        const auto [i, bits] = undo_[k - 1];
        base_[i].Bits = cells[i].Bits = bits;
    }
    undo_.resize(f.UndoAt);
    Registers &r = baseRegisters_;
    for (size_t k = undoEntries_.size(); k > f.EntriesAt; --k) {
        const OldEntry &e = undoEntries_[k - 1];
        r.ProcessTable[e.Process] = e.Entry;
        baseEntryParts_[e.Process] = e.Part;
    }
    undoEntries_.resize(f.EntriesAt);
    if (dataFiles_) {
        r.Files = undoFiles_.back();
        undoFiles_.pop_back();
    }
    static_cast<Words &>(r) = f.Held;
    baseCells_ = f.Cells;
    basePacked_ = f.Packed;
    frames_.pop_back();
}

void StateCodec::AscendAll() {
    while (!frames_.empty())
        Ascend();
}
