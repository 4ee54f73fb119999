// The stores of the schedule search (search.cpp): the tables of the states
// seen, the queue of the states waiting to be expanded, and the stacks of
// the depth-first path. Plain containers, each sized for its use, so that a
// state costs a few bytes beyond its fingerprint.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include <sys/mman.h>

// Memory for a large table read at random (FingerprintSet) that grows in
// place: from the system in huge pages where it has them (a table of tens
// of megabytes in small pages misses the address cache at almost every
// look), within a stretch of addresses set aside once, so that growing
// takes only the new pages (each page the system hands out it fills with
// zeros first, which took a twentieth of a search when every growth took
// a new table). Small tables, and systems without such memory, take the
// usual heap, and a table that outgrows its stretch moves.
class TableMemory {
  public:
    TableMemory() = default;
    TableMemory(TableMemory &&other) noexcept { Swap(other); }
    TableMemory &operator=(TableMemory &&other) noexcept {
        TableMemory gone;
        gone.Swap(other);
        Swap(gone);
        return *this;
    }
    TableMemory(const TableMemory &) = delete;
    TableMemory &operator=(const TableMemory &) = delete;
    ~TableMemory() { Release(); }
    uint64_t *Data() const { return data_; }
    size_t Size() const { return size_; }
    // Grows to n words (n >= Size()): the words held stay, the new ones are 0.
    void Grow(size_t n);

  private:
    static constexpr size_t Large = size_t{2} << 20, Huge = size_t{2} << 20;
    static constexpr size_t Reserve = size_t{16} << 30; // the least stretch set aside
    void Swap(TableMemory &other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(small_, other.small_);
        std::swap(region_, other.region_);
        std::swap(regionBytes_, other.regionBytes_);
        std::swap(usable_, other.usable_);
        std::swap(open_, other.open_);
    }
    void Release();
    uint64_t *data_ = nullptr;
    size_t size_ = 0;
    std::vector<uint64_t> small_; // while the table is small
    // The stretch set aside (regionBytes_ from region_), the bytes of it
    // from data_ on (its start in a huge page's) and those open to use.
    void *region_ = nullptr;
    size_t regionBytes_ = 0, usable_ = 0, open_ = 0;
};

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
inline void TableMemory::Release() {
    if (region_) munmap(region_, regionBytes_);
    region_ = nullptr;
    data_ = nullptr;
    size_ = regionBytes_ = usable_ = open_ = 0;
    small_ = std::vector<uint64_t>();
}

inline void TableMemory::Grow(size_t n) {
    assert(n >= size_);
    const size_t bytes = n * sizeof(uint64_t);
    if (!region_ && bytes < Large) {
        small_.resize(n, 0);
        data_ = small_.data();
        size_ = n;
        return;
    }
    if (!region_ || bytes > usable_) { // a stretch, and the words moved there
        // Room to double, and more where the system sets that much aside
        // (a process may be limited in its addresses).
        const size_t least = (2 * bytes + Huge - 1) / Huge * Huge;
        size_t want = std::max(Reserve, least);
        const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
        void *p = mmap(nullptr, want + Huge, PROT_NONE, flags, -1, 0);
        if (p == MAP_FAILED && want > least) {
            want = least;
            p = mmap(nullptr, want + Huge, PROT_NONE, flags, -1, 0);
        }
        if (p == MAP_FAILED) throw std::bad_alloc();
        TableMemory moved;
        moved.region_ = p;
        moved.regionBytes_ = want + Huge;
        moved.data_ =
            reinterpret_cast<uint64_t *>((reinterpret_cast<uintptr_t>(p) + Huge - 1) / Huge * Huge);
        moved.usable_ = want;
        madvise(moved.data_, want, MADV_HUGEPAGE);
        moved.Grow(size_);
        if (size_ > 0) std::memcpy(moved.data_, data_, size_ * sizeof(uint64_t));
        *this = std::move(moved);
    }
    // Opened in whole huge pages, so that none lies half open.
    const size_t open = std::min(usable_, (bytes + Huge - 1) / Huge * Huge);
    if (open > open_) {
        if (mprotect(reinterpret_cast<uint8_t *>(data_) + open_, open - open_,
                     PROT_READ | PROT_WRITE) != 0)
            throw std::bad_alloc();
        open_ = open;
    }
    size_ = n; // the new words are as the system gave them: 0
}
#else
inline void TableMemory::Release() {
    data_ = nullptr;
    size_ = 0;
    small_ = std::vector<uint64_t>();
}

inline void TableMemory::Grow(size_t n) {
    small_.resize(n, 0);
    data_ = small_.data();
    size_ = n;
}
#endif

// A growing array in blocks of a fixed size: it grows without copying and
// without the spare half a doubling vector may hold.
template <class T> class BlockArray {
  public:
    T &operator[](size_t i) { return blocks_[i >> Shift][i & (Block - 1)]; }
    const T &operator[](size_t i) const { return blocks_[i >> Shift][i & (Block - 1)]; }
    size_t Size() const { return size_; }
    void Push(const T &v) {
        if ((size_ & (Block - 1)) == 0 && size_ >> Shift == blocks_.size())
            blocks_.push_back(std::make_unique<T[]>(Block));
        (*this)[size_++] = v;
    }
    void Pop() { --size_; }
    void Clear() {
        blocks_.clear();
        size_ = 0;
    }
    size_t Bytes() const { return blocks_.size() * Block * sizeof(T); }
    // Calls f(items, count) for each block's items in order.
    template <class F> void ForBlocks(F &&f) const {
        for (size_t b = 0; b * Block < size_; ++b)
            f(blocks_[b].get(), std::min(Block, size_ - b * Block));
    }

  private:
    static constexpr size_t Shift = 16, Block = size_t{1} << Shift;
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t size_ = 0;
};

// The visited states: open addressing over fingerprints, placed by their
// high half. A slot holds the node's number plus one (0: empty) and the
// fingerprint's low half, which spares a look at the node for almost every
// slot that is not the one (the keys of one machine's states, which differ
// in their low bits alone, too). The nodes (any array of records with a
// Fingerprint) are the caller's.
class VisitedTable {
  public:
    VisitedTable() { slots_.assign(1 << 12, 0); }
    // The node stored under fp for which same(node) holds, or -1.
    template <class Nodes, class Same>
    int64_t Find(uint64_t fp, const Nodes &nodes, Same &&same) const {
        const uint64_t tag = fp << 32;
        const size_t mask = slots_.size() - 1;
        for (size_t i = Home(fp, mask); slots_[i] != 0; i = (i + 1) & mask) {
            const uint64_t s = slots_[i];
            if ((s & ~0xffffffffULL) != tag) continue;
            const uint32_t id = static_cast<uint32_t>(s) - 1;
            if (nodes[id].Fingerprint == fp && same(id)) return id;
        }
        return -1;
    }
    template <class Nodes> void Insert(uint64_t fp, uint32_t id, const Nodes &nodes) {
        if ((count_ + 1) * 4 > slots_.size() * 3) Grow(nodes);
        Place(fp, id);
        ++count_;
    }
    size_t Bytes() const { return slots_.capacity() * sizeof(uint64_t); }

  private:
    static size_t Home(uint64_t fp, size_t mask) {
        return static_cast<size_t>(fp >> 32 | fp << 32) & mask;
    }
    void Place(uint64_t fp, uint32_t id) {
        const size_t mask = slots_.size() - 1;
        size_t i = Home(fp, mask);
        while (slots_[i] != 0)
            i = (i + 1) & mask;
        slots_[i] = fp << 32 | (static_cast<uint64_t>(id) + 1);
    }
    template <class Nodes> void Grow(const Nodes &nodes) {
        std::vector<uint64_t> old = std::move(slots_);
        slots_.assign(old.size() * 2, 0);
        for (uint64_t s : old)
            if (s != 0) {
                const uint32_t id = static_cast<uint32_t>(s) - 1;
                Place(nodes[id].Fingerprint, id);
            }
    }
    std::vector<uint64_t> slots_;
    size_t count_ = 0;
};

// The states the depth-first search has entered, as their fingerprints alone:
// open addressing over a table that grows by half when it is four fifths
// full, so that it holds 10 to 15 bytes a state. Also the states on the
// depth-first path, which leave it again.
class FingerprintSet {
  public:
    FingerprintSet() { memory_.Grow(1 << 12); }
    bool Contains(uint64_t key) const {
        key = Stored(key);
        const uint64_t *slots = memory_.Data();
        for (size_t i = Home(key, Slots()); slots[i] != 0; i = Next(i))
            if (slots[i] == key) return true;
        return false;
    }
    // Brings the slots where `key` would be looked for into the cache: its
    // home's line and the next (a run of probes often reaches it).
    void Prefetch(uint64_t key) const {
        const size_t home = Home(Stored(key), Slots());
        __builtin_prefetch(memory_.Data() + home);
        __builtin_prefetch(memory_.Data() + std::min(home + 8, Slots() - 1));
    }
    // Calls f(k) for each key k of the set that may differ from `key` in
    // its low `bits` bits alone (and for some others): such keys have their
    // homes side by side, and lie in the slots that follow them.
    template <class F> void ForNear(uint64_t key, int bits, F &&f) const {
        const uint64_t *slots = memory_.Data();
        const uint64_t low = key >> bits << bits, high = low | ((uint64_t{1} << bits) - 1);
        size_t i = Home(Stored(low), Slots());
        const size_t last = Home(high, Slots());
        while (slots[i] == 0 && i != last) // no key at the first home
            i = Next(i);
        for (; slots[i] != 0; i = Next(i))
            f(slots[i]);
    }
    void Insert(uint64_t key) {
        if ((count_ + 1) * 5 > Slots() * 4) Grow();
        Place(Stored(key));
        ++count_;
    }
    // Takes key out: each key after it, up to a free slot, moves back to the
    // slot freed unless its home lies after that slot (cyclically).
    void Erase(uint64_t key) {
        key = Stored(key);
        uint64_t *slots = memory_.Data();
        size_t i = Home(key, Slots());
        while (slots[i] != key) {
            if (slots[i] == 0) return;
            i = Next(i);
        }
        slots[i] = 0;
        --count_;
        for (size_t j = Next(i); slots[j] != 0; j = Next(j)) {
            const size_t home = Home(slots[j], Slots());
            const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (stays) continue;
            slots[i] = slots[j];
            slots[j] = 0;
            i = j;
        }
    }
    size_t Size() const { return count_; }
    size_t Bytes() const { return Slots() * sizeof(uint64_t); }

  private:
    static uint64_t Stored(uint64_t key) { return key == 0 ? 1 : key; } // 0 marks a free slot
    static size_t Home(uint64_t key, size_t n) {
        return static_cast<size_t>((static_cast<unsigned __int128>(key) * n) >> 64);
    }
    size_t Slots() const { return memory_.Size(); }
    size_t Next(size_t i) const { return i + 1 == Slots() ? 0 : i + 1; }
    void Place(uint64_t key) {
        uint64_t *slots = memory_.Data();
        size_t i = Home(key, Slots());
        while (slots[i] != 0)
            i = Next(i);
        slots[i] = key;
    }
    // Half as many slots again, the keys moved in place: from the last slot
    // down, each to the first free slot from its home in the larger table.
    // A key's home there lies above its old one (in proportion), so it
    // mostly lands above the slots not yet taken, where only keys already
    // moved lie; one whose home or run of probes would reach below those
    // (a long run near the start, or one round the end) waits, and is
    // placed once all others are.
    void Grow() {
        const size_t old = Slots(), n = old + old / 2;
        memory_.Grow(n);
        uint64_t *slots = memory_.Data();
        std::vector<uint64_t> waiting;
        for (size_t i = old; i-- > 0;) {
            const uint64_t key = slots[i];
            if (key == 0) continue;
            slots[i] = 0;
            size_t j = Home(key, n);
            while (j < n && j >= i && slots[j] != 0)
                ++j;
            if (j < i || j == n)
                waiting.push_back(key);
            else
                slots[j] = key;
        }
        for (uint64_t key : waiting)
            Place(key);
    }
    TableMemory memory_;
    size_t count_ = 0;
};

// Bytes kept as a stack that never moves what it holds: in chunks of 64 KB,
// each item (of at most a chunk) within one, so that a pointer to an item
// stays good until the stack is cut back below it.
class ByteStack {
  public:
    static constexpr size_t ChunkSize = 1 << 16;
    struct Mark {
        size_t Chunk = 0, Used = 0;
    };
    Mark Top() const { return {current_, used_}; }
    const uint8_t *Push(const uint8_t *bytes, size_t n) {
        assert(n <= ChunkSize);
        if (current_ == chunks_.size() || used_ + n > ChunkSize) {
            if (current_ < chunks_.size()) ++current_;
            if (current_ == chunks_.size())
                chunks_.push_back(std::make_unique<uint8_t[]>(ChunkSize));
            used_ = 0;
        }
        uint8_t *at = chunks_[current_].get() + used_;
        std::memcpy(at, bytes, n);
        used_ += n;
        return at;
    }
    // Everything pushed since the mark is let go.
    void CutTo(Mark m) {
        current_ = m.Chunk;
        used_ = m.Used;
    }
    size_t Bytes() const { return chunks_.size() * ChunkSize; }

  private:
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    size_t current_ = 0, used_ = 0;
};

// The keys of the states a worker of a shared search sent to their owners
// lately, with the least cost it sent each at: a table of a megabyte, each
// key in the one slot its bits name, that forgets a key when another takes
// its slot (the state is then sent whole again), so that its lookups stay
// in the cache.
class SentTable {
  public:
    // The cost `key` was sent at, or UINT32_MAX when this table does not
    // know; `cost` becomes it when lower.
    uint32_t Exchange(uint64_t key, uint32_t cost) {
        if (slots_.empty()) slots_.resize(Size); // a worker's first message
        Slot &s = slots_[(key ^ key >> 32) & (Size - 1)];
        if (s.Key == key && s.Known) {
            const uint32_t was = s.Cost;
            s.Cost = std::min(was, cost);
            return was;
        }
        s = {key, cost, true};
        return UINT32_MAX;
    }
    size_t Bytes() const { return slots_.capacity() * sizeof(Slot); }

  private:
    static constexpr size_t Size = size_t{1} << 16;
    struct Slot {
        uint64_t Key = 0;
        uint32_t Cost = 0;
        bool Known = false;
    };
    std::vector<Slot> slots_;
};

// The states waiting to be expanded, packed (StateCodec), in a double-ended
// queue; their bytes lie in chunks that are used again once every state in
// them has left the queue. States queued at the front and at the back fill
// chunks of their own, so that a chunk's states leave the queue close
// together and chunks come free as soon as they can. A guided search
// (SearchLimits::Guided) keeps one such queue for each estimate, count of
// live processes and cost instead, and takes from the one of the least
// estimate, then of the most live processes, then of the greatest cost.
class Frontier {
  public:
    struct Entry {
        uint32_t Id, Cost, Chunk, Offset; // the state's length, then its bytes, at Offset
    };
    static_assert(sizeof(Entry) == 16);
    explicit Frontier(bool guided = false) : guided_(guided) {}
    bool Empty() const { return guided_ ? buckets_.empty() : queue_.empty(); }
    const Entry &Front() const {
        return guided_ ? buckets_.begin()->second.front() : queue_.front();
    }
    // The estimate of the entry in front (its cost when not guided).
    uint32_t FrontEstimate() const {
        return guided_ ? static_cast<uint32_t>(buckets_.begin()->first >> 32) : Front().Cost;
    }
    // Guided: the live processes of the entry in front.
    uint32_t FrontLive() const { return 15 - (buckets_.begin()->first >> 28 & 15); }
    // The packed state of the entry in front, into out.
    void FrontState(std::vector<uint8_t> &out) const {
        const Entry &e = Front();
        const uint8_t *p = chunks_[e.Chunk].Data.get() + e.Offset;
        uint32_t n = 0;
        std::memcpy(&n, p, sizeof n);
        out.assign(p + sizeof n, p + sizeof n + n);
    }
    void Push(bool front, uint32_t id, uint32_t cost, const uint8_t *bytes, size_t n,
              uint32_t estimate = 0, uint32_t live = 0) {
        uint32_t &current = current_[front];
        const size_t need = sizeof(uint32_t) + n;
        if (current == NoChunk || chunks_[current].Used + need > ChunkSize) NextChunk(current);
        Chunk &c = chunks_[current];
        const uint32_t length = static_cast<uint32_t>(n);
        std::memcpy(c.Data.get() + c.Used, &length, sizeof length);
        std::memcpy(c.Data.get() + c.Used + sizeof length, bytes, n);
        const Entry e{id, cost, current, static_cast<uint32_t>(c.Used)};
        c.Used += need;
        ++c.Live;
        ++size_;
        std::deque<Entry> &q = guided_ ? buckets_[Order(estimate, live, cost)] : queue_;
        if (front)
            q.push_front(e);
        else
            q.push_back(e);
    }
    void Pop() {
        std::deque<Entry> &q = guided_ ? buckets_.begin()->second : queue_;
        const Entry e = q.front();
        q.pop_front();
        if (guided_ && q.empty()) buckets_.erase(buckets_.begin());
        --size_;
        Chunk &c = chunks_[e.Chunk];
        if (--c.Live == 0 && e.Chunk != current_[0] && e.Chunk != current_[1])
            free_.push_back(e.Chunk);
    }
    size_t Bytes() const {
        return chunks_.size() * (ChunkSize + sizeof(Chunk)) + size_ * sizeof(Entry) +
               buckets_.size() * 64;
    }

  private:
    static uint64_t Order(uint32_t estimate, uint32_t live, uint32_t cost) {
        constexpr uint32_t costs = (1u << 28) - 1;
        return static_cast<uint64_t>(estimate) << 32 |
               static_cast<uint64_t>(15 - (live & 15)) << 28 | (costs - std::min(cost, costs));
    }
    // A packed state takes a few hundred bytes at most (StateCodec).
    static constexpr size_t ChunkSize = 1 << 20;
    static constexpr uint32_t NoChunk = UINT32_MAX;
    struct Chunk {
        std::unique_ptr<uint8_t[]> Data;
        size_t Used = 0, Live = 0;
    };
    // The stream's current chunk replaced by a free or a new one.
    void NextChunk(uint32_t &current) {
        if (current != NoChunk && chunks_[current].Live == 0) free_.push_back(current);
        if (free_.empty()) {
            chunks_.push_back(Chunk{std::make_unique<uint8_t[]>(ChunkSize), 0, 0});
            current = static_cast<uint32_t>(chunks_.size() - 1);
        } else {
            current = free_.back();
            free_.pop_back();
            chunks_[current].Used = 0;
        }
    }
    std::vector<Chunk> chunks_;
    std::vector<uint32_t> free_;
    std::array<uint32_t, 2> current_{NoChunk, NoChunk}; // the chunks filled at the back and front
    bool guided_;
    size_t size_ = 0;
    std::deque<Entry> queue_;
    std::map<uint64_t, std::deque<Entry>> buckets_; // by Order
};
