// The search's stores: the set of fingerprints against a model and its
// walk over the keys of one machine's states, the byte stack's items
// staying in place, and the queue's order and reuse of
// its chunks.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "explore/stores.h"

namespace {

// Keys whose high bits (which choose a key's slot) fall on a few slots, some
// at the table's end, so that their runs of probes meet, wrap round the end
// and are cut by erasures in the middle.
uint64_t CrowdedKey(std::mt19937_64 &rng) {
    return (rng() % 4 + (rng() % 2 ? 60 : 0)) << 58 | rng() >> 8;
}

// The keys of one machine's states differ in their low bits alone; the
// walk from their homes finds every one in the set, among crowded keys
// whose runs of probes meet and wrap round the table's end, and after
// erasures.
TEST(FingerprintSet, FindsTheKeysThatDifferInTheLowBitsAlone) {
    std::mt19937_64 rng(11);
    FingerprintSet set;
    std::vector<std::set<uint64_t>> families(300);
    for (auto &family : families) {
        const uint64_t base = CrowdedKey(rng) >> 4 << 4;
        for (uint64_t low = 0; low < 16; ++low)
            if (rng() % 3 == 0) family.insert(base | low);
        family.insert(base | (rng() % 16));
    }
    for (int round = 0; round < 2; ++round) {
        for (auto &family : families) {
            if (round == 0) {
                for (uint64_t key : family)
                    set.Insert(key);
                continue;
            }
            // The second round erases one of each family first.
            const uint64_t gone = *family.begin();
            set.Erase(gone);
            family.erase(gone);
        }
        for (const auto &family : families) {
            if (family.empty()) continue;
            const uint64_t key = *family.rbegin();
            std::set<uint64_t> near;
            set.ForNear(key, 4, [&](uint64_t k) {
                if ((k ^ key) >> 4 == 0) near.insert(k);
            });
            EXPECT_EQ(near, family) << std::hex << key;
        }
    }
    // Keys whose homes are two slots side by side: the table of 4,096
    // slots has grown to 6,144 for 4,000 keys, where a home is
    // key * 3 / 2^53, and slot 2,999 begins within a block of 16 keys.
    // Only the upper keys are in, their slot's home the second; the first
    // home's slot is free (no other key lies there).
    FingerprintSet spread;
    for (int k = 0; k < 4000; ++k)
        spread.Insert((uint64_t{1} << 63) | rng() >> 1); // the table's upper half
    const uint64_t boundary = static_cast<uint64_t>(     // the first key of home 2,999
        ((static_cast<unsigned __int128>(2999) << 53) + 2) / 3);
    const uint64_t base = boundary >> 4 << 4;
    ASSERT_LT(base, boundary);
    std::set<uint64_t> upper;
    for (uint64_t key = boundary; key <= (base | 15); ++key) {
        spread.Insert(key);
        upper.insert(key);
    }
    std::set<uint64_t> near;
    spread.ForNear(base, 4, [&](uint64_t k) {
        if ((k ^ base) >> 4 == 0) near.insert(k);
    });
    EXPECT_EQ(near, upper);
}

// The table grows in place past the size where it takes memory of its own:
// every key is found after each growth, among long runs of probes at the
// table's start and round its end (whose keys wait while the others move),
// and after erasures in a grown table.
TEST(FingerprintSet, KeepsEveryKeyAsItGrows) {
    std::mt19937_64 rng(5);
    FingerprintSet set;
    std::set<uint64_t> model;
    size_t bytes = set.Bytes();
    int growths = 0;
    for (int k = 0; k < 400000; ++k) {
        const uint64_t r = rng();
        // One key in 50 at the first or the last home of any table this size.
        const uint64_t key = k % 50 != 0 ? r : k % 100 == 0 ? r >> 24 : ~(r >> 24);
        if (!model.insert(key).second) continue;
        set.Insert(key);
        if (set.Bytes() == bytes) continue;
        bytes = set.Bytes();
        ++growths;
        for (uint64_t in : model)
            ASSERT_TRUE(set.Contains(in)) << growths;
    }
    EXPECT_GT(bytes, size_t{4} << 20); // grown past the 2 MB of a small table
    EXPECT_EQ(set.Size(), model.size());
    for (int k = 0; k < 10000; ++k) {
        const uint64_t probe = rng();
        ASSERT_EQ(set.Contains(probe), model.count(probe) == 1);
    }
    std::vector<uint64_t> keys(model.begin(), model.end());
    for (size_t k = 0; k < keys.size(); k += 3)
        set.Erase(keys[k]);
    for (size_t k = 0; k < keys.size(); ++k)
        ASSERT_EQ(set.Contains(keys[k]), k % 3 != 0) << k;
}

// The set of the states on the depth-first path.
TEST(FingerprintSet, AgreesWithASetThroughInsertionsAndErasures) {
    std::mt19937_64 rng(7);
    FingerprintSet set;
    std::set<uint64_t> model;
    std::vector<uint64_t> order; // the keys in, as a stack (the path) or drawn at random
    for (int step = 0; step < 20000; ++step) {
        const bool grow = order.size() < 40 || (order.size() < 700 && rng() % 3 != 0);
        if (grow) {
            const uint64_t key = CrowdedKey(rng);
            if (model.count(key)) continue;
            set.Insert(key);
            model.insert(key);
            order.push_back(key);
        } else {
            // Mostly the last in, as the path leaves its deepest state.
            const size_t at = rng() % 4 ? order.size() - 1 : rng() % order.size();
            set.Erase(order[at]);
            model.erase(order[at]);
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (step % 97 == 0) {
            for (uint64_t key : model)
                ASSERT_TRUE(set.Contains(key)) << step;
        }
        for (int k = 0; k < 4; ++k) {
            const uint64_t probe = CrowdedKey(rng);
            ASSERT_EQ(set.Contains(probe), model.count(probe) == 1) << step;
        }
    }
    for (uint64_t key : order)
        set.Erase(key);
    for (uint64_t key : order)
        EXPECT_FALSE(set.Contains(key));
}

TEST(ByteStack, ItemsStayInPlaceUntilCutBack) {
    ByteStack stack;
    std::vector<std::pair<const uint8_t *, std::vector<uint8_t>>> items;
    const ByteStack::Mark start = stack.Top();
    for (int k = 0; k < 3000; ++k) {
        // Items of up to 1,400 bytes: several chunks' worth, some ending near a chunk's end.
        std::vector<uint8_t> bytes(static_cast<size_t>(1 + k * 37 % 1400), static_cast<uint8_t>(k));
        items.emplace_back(stack.Push(bytes.data(), bytes.size()), bytes);
    }
    for (const auto &[at, bytes] : items)
        ASSERT_EQ(std::vector<uint8_t>(at, at + bytes.size()), bytes);
    // Cut back to the middle, then pushed again: the items below the cut are intact.
    const size_t half = items.size() / 2;
    stack.CutTo(start);
    for (size_t k = 0; k < half; ++k)
        ASSERT_EQ(stack.Push(items[k].second.data(), items[k].second.size()), items[k].first);
    const ByteStack::Mark middle = stack.Top();
    const std::vector<uint8_t> other(1000, 0xab);
    for (int k = 0; k < 2000; ++k)
        stack.Push(other.data(), other.size());
    stack.CutTo(middle);
    const size_t bytes = stack.Bytes();
    stack.Push(other.data(), other.size());
    EXPECT_EQ(stack.Bytes(), bytes); // the chunks are used again
    for (size_t k = 0; k < half; ++k)
        ASSERT_EQ(std::vector<uint8_t>(items[k].first, items[k].first + items[k].second.size()),
                  items[k].second);
}

// A breadth-first search's use of the queue: each state taken from the
// front queues some at the back (one more in cost) and some at the front
// (the same cost), and they come out in the order of their cost with their
// bytes whole. The chunks of the states gone are used again.
TEST(Frontier, TakesCheapestFirstAndUsesItsChunksAgain) {
    std::mt19937_64 rng(3);
    Frontier queue;
    uint32_t next = 0;
    const auto state = [](uint32_t id) {
        return std::vector<uint8_t>(static_cast<size_t>(20 + id % 200), static_cast<uint8_t>(id));
    };
    size_t live = 0, mostLive = 0; // the bytes of the states queued
    const auto push = [&](bool front, uint32_t cost) {
        const std::vector<uint8_t> bytes = state(next);
        live += bytes.size();
        queue.Push(front, next++, cost, bytes.data(), bytes.size());
    };
    push(false, 0);
    uint32_t last = 0;
    size_t taken = 0, most = 0;
    std::vector<uint8_t> bytes;
    while (!queue.Empty()) {
        const Frontier::Entry e = queue.Front();
        ASSERT_GE(e.Cost, last);
        last = e.Cost;
        queue.FrontState(bytes);
        ASSERT_EQ(bytes, state(e.Id));
        live -= bytes.size();
        queue.Pop();
        ++taken;
        // The queue grows to some 150,000 states, stays so for a while, and empties.
        const uint32_t children = taken < 300000    ? 1 + rng() % 2
                                  : taken < 1000000 ? rng() % 3
                                                    : rng() % 2;
        for (uint32_t k = 0; k < children; ++k) {
            const bool front = rng() % 3 == 0;
            push(front, front ? e.Cost : e.Cost + 1);
        }
        most = std::max(most, queue.Bytes());
        mostLive = std::max(mostLive, live);
    }
    EXPECT_EQ(taken, next);
    // The chunks never hold much more than the states queued: the bytes of
    // a front and a back chunk not yet full, and the states' entries. (With
    // the states of both ends in one run of chunks, a chunk waited for its
    // oldest state: 1.74 times the states' bytes here.)
    EXPECT_LE(most, mostLive + mostLive / 4 + (size_t{4} << 20));
}

} // namespace
