// The pools of process entries and stack parts that the workers of a shared
// search share (state.h), and what a pool needs of entries and parts.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

#include <sched.h>
#include <sys/mman.h>

#include "explore/state.h"
#include "interp/machine.h"

// Its fields are 16-bit words and a flag, one after the other: equal
// entries are equal bytes up to the flag, compared a few words at a time.
constexpr size_t EntryBytes = offsetof(ProcessEntry, active) + sizeof(bool);
static_assert(std::is_standard_layout_v<ProcessEntry> &&
              offsetof(ProcessEntry, active) ==
                  (5 + LevelMax + 1) * sizeof(int16_t)); // no gap between the fields

inline bool SameEntry(const ProcessEntry &e, const ProcessEntry &r) {
    return std::memcmp(&e, &r, EntryBytes) == 0;
}

// Part n (from 1) of a pool of parts: its bytes from ends[n - 1] to ends[n].
inline std::string_view PartIn(const uint8_t *bytes, const uint64_t *ends, uint32_t n) {
    return std::string_view(reinterpret_cast<const char *>(bytes + ends[n - 1]),
                            ends[n] - ends[n - 1]);
}

// The shared pools: one mapping of memory the workers share, where entries
// and parts are added under a lock and never move, and the tables of their
// numbers are read without it (a slot once set names its content for good;
// the content is written before the slot). Its pages are taken only as they
// are written.
class SharedPools {
  public:
    static constexpr uint32_t EntryMax = 1 << 16, EntrySlots = 1 << 17;
    static constexpr uint32_t PartMax = (1 << 21) - 1, PartSlots = 1 << 22;
    static constexpr uint64_t ByteMax = uint64_t{1} << 30;
    struct Layout {
        uint32_t Lock, Entries, Parts;
        uint64_t Bytes;
        ProcessEntry Entry[EntryMax];
        uint32_t EntrySlot[EntrySlots]; // number + 1
        uint64_t PartEnd[PartMax + 1];  // part n from PartEnd[n - 1] to PartEnd[n]
        uint32_t PartSlot[PartSlots];   // number
        uint8_t PartByte[ByteMax];
    };
    Layout *L = nullptr;
    uint32_t Parts = PartMax; // the most parts taken in

    // Plain memory read and written atomically (the compilers' builtins:
    // not every library has std::atomic_ref).
    template <class T> static T Load(const T &v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
    template <class T> static void Store(T &v, T x) { __atomic_store_n(&v, x, __ATOMIC_RELEASE); }
    void Lock() {
        while (__atomic_exchange_n(&L->Lock, 1u, __ATOMIC_ACQUIRE) != 0)
            sched_yield();
    }
    void Unlock() { Store(L->Lock, 0u); }

    // The slot value for the content that `same(value)` finds in the table
    // of `size` slots from `hash` on; when there is none, under the lock,
    // `add()` takes the content in (or throws when the pools are full) and
    // gives the value its slot gets.
    template <class Same, class Add>
    static uint32_t Find(uint32_t *slots, uint32_t size, uint64_t hash, Same &&same, Add &&add,
                         SharedPools &pools) {
        const uint32_t mask = size - 1;
        uint32_t i = static_cast<uint32_t>(hash) & mask;
        for (bool locked = false;; i = (i + 1) & mask) {
            const uint32_t s = Load(slots[i]);
            if (s != 0) {
                if (same(s)) {
                    if (locked) pools.Unlock();
                    return s;
                }
                continue;
            }
            if (!locked) {
                // Another worker may be taking it in: look again under the lock.
                pools.Lock();
                locked = true;
                i = (i - 1) & mask;
                continue;
            }
            uint32_t value = 0;
            try {
                value = add();
            } catch (...) {
                pools.Unlock();
                throw;
            }
            Store(slots[i], value);
            pools.Unlock();
            return value;
        }
    }

    // The number of e (h its hash), taken in when new.
    uint32_t EntryNumber(const ProcessEntry &e, uint64_t h) {
        return Find(
                   L->EntrySlot, EntrySlots, h,
                   [&](uint32_t s) { return SameEntry(L->Entry[s - 1], e); },
                   [&] {
                       if (L->Entries == EntryMax || L->Entries * 2 >= EntrySlots)
                           throw SharedPoolsFull{};
                       L->Entry[L->Entries] = e;
                       return ++L->Entries; // the number plus one
                   },
                   *this) -
               1;
    }

    uint32_t PartNumber(std::string_view text, size_t h) {
        return Find(
            L->PartSlot, PartSlots, h,
            [&](uint32_t s) { return PartIn(L->PartByte, L->PartEnd, s) == text; },
            [&] {
                if (L->Parts >= Parts || L->Parts * 2 >= PartSlots ||
                    L->Bytes + text.size() > ByteMax)
                    throw SharedPoolsFull{};
                const uint32_t n = ++L->Parts;
                std::memcpy(L->PartByte + L->Bytes, text.data(), text.size());
                L->Bytes += text.size();
                L->PartEnd[n] = L->Bytes;
                return n;
            },
            *this);
    }

    ~SharedPools() {
        if (L) munmap(L, sizeof(Layout));
    }
};
