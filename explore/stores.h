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

// Memory for a large table read at random (FingerprintSet): from the system
// in huge pages where it has them (a table of tens of megabytes in small
// pages misses the address cache at almost every look), else as usual. The
// breadth-first search's table (VisitedTable), which doubles as it grows,
// measured slower in them.
template <class T> struct TableAllocator {
    using value_type = T;
    TableAllocator() = default;
    template <class U> TableAllocator(const TableAllocator<U> &) {}
    static constexpr size_t Large = size_t{2} << 20;
    T *allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < Large) return std::allocator<T>().allocate(n);
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        madvise(p, bytes, MADV_HUGEPAGE);
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < Large)
            std::allocator<T>().deallocate(p, n);
        else
            munmap(p, bytes);
    }
    template <class U> bool operator==(const TableAllocator<U> &) const { return true; }
};
template <class T> using TableVector = std::vector<T, TableAllocator<T>>;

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
    FingerprintSet() { slots_.assign(1 << 12, 0); }
    bool Contains(uint64_t key) const {
        key = Stored(key);
        for (size_t i = Home(key, slots_.size()); slots_[i] != 0; i = Next(i))
            if (slots_[i] == key) return true;
        return false;
    }
    // Brings the slots where `key` would be looked for into the cache.
    void Prefetch(uint64_t key) const {
        __builtin_prefetch(&slots_[Home(Stored(key), slots_.size())]);
    }
    // Calls f(k) for each key k of the set that may differ from `key` in
    // its low `bits` bits alone (and for some others): such keys have their
    // homes side by side, and lie in the slots that follow them.
    template <class F> void ForNear(uint64_t key, int bits, F &&f) const {
        const uint64_t low = key >> bits << bits, high = low | ((uint64_t{1} << bits) - 1);
        size_t i = Home(Stored(low), slots_.size());
        const size_t last = Home(high, slots_.size());
        while (slots_[i] == 0 && i != last) // no key at the first home
            i = Next(i);
        for (; slots_[i] != 0; i = Next(i))
            f(slots_[i]);
    }
    void Insert(uint64_t key) {
        if ((count_ + 1) * 5 > slots_.size() * 4) Grow();
        Place(Stored(key));
        ++count_;
    }
    // Takes key out: each key after it, up to a free slot, moves back to the
    // slot freed unless its home lies after that slot (cyclically).
    void Erase(uint64_t key) {
        key = Stored(key);
        size_t i = Home(key, slots_.size());
        while (slots_[i] != key) {
            if (slots_[i] == 0) return;
            i = Next(i);
        }
        slots_[i] = 0;
        --count_;
        for (size_t j = Next(i); slots_[j] != 0; j = Next(j)) {
            const size_t home = Home(slots_[j], slots_.size());
            const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (stays) continue;
            slots_[i] = slots_[j];
            slots_[j] = 0;
            i = j;
        }
    }
    size_t Size() const { return count_; }
    size_t Bytes() const { return slots_.capacity() * sizeof(uint64_t); }

  private:
    static uint64_t Stored(uint64_t key) { return key == 0 ? 1 : key; } // 0 marks a free slot
    static size_t Home(uint64_t key, size_t n) {
        return static_cast<size_t>((static_cast<unsigned __int128>(key) * n) >> 64);
    }
    size_t Next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
    void Place(uint64_t key) {
        size_t i = Home(key, slots_.size());
        while (slots_[i] != 0)
            i = Next(i);
        slots_[i] = key;
    }
    void Grow() {
        TableVector<uint64_t> old = std::move(slots_);
        slots_.assign(old.size() + old.size() / 2, 0);
        for (uint64_t k : old)
            if (k != 0) Place(k);
    }
    TableVector<uint64_t> slots_;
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
