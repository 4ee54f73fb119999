// The workers of a parallel search: the process that searches forks the
// others, each owns the states whose fingerprints fall to it, and they send
// each other the states they reach through rings in memory they share. They
// expand the states of one cost together: a cost is done when every worker
// has nothing of it left and every message of it sent has been taken in
// (each worker counts its own, and a worker with nothing to do adds them up
// twice over and finds them unchanged: the four-counter method), and a
// barrier then takes them to the next cost together.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class WorkerGroup {
  public:
    static constexpr int Most = 16;

    // Forks count - 1 workers (count 2..Most); in each process the group
    // then names that process by Self() (0: the one that called). Every
    // worker starts busy.
    explicit WorkerGroup(int count);
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup &) = delete;
    WorkerGroup &operator=(const WorkerGroup &) = delete;

    int Self() const { return self_; }
    int Count() const { return count_; }

    // Sends a message of n bytes to worker `to`; false when its ring from
    // here is full (the sender then takes in its own messages and tries again).
    bool Send(int to, const uint8_t *bytes, size_t n);
    // Calls f(bytes, n) for each message waiting for this worker; returns
    // how many there were.
    template <class F> size_t Receive(F &&f) {
        size_t count = 0;
        for (int from = 0; from < count_; ++from)
            while (const size_t n = Take(from)) {
                f(scratch_.data(), n);
                ++count;
            }
        return count;
    }

    // This worker is about to send a message of cost c; has taken one in
    // (and queued what it brought); has work at cost c again (before it
    // takes in what gives it the work); has none left at cost c.
    void Sent(uint32_t cost) { Bump(Mine().Sent[cost & 1]); }
    void Received(uint32_t cost) { Bump(Mine().Received[cost & 1]); }
    void Busy() { Mine().IdleAt.store(0, std::memory_order_seq_cst); }
    void Free(uint32_t cost) { Mine().IdleAt.store(cost + 1, std::memory_order_seq_cst); }
    // Whether cost c is done everywhere (this worker being free of it).
    bool Done(uint32_t cost) const;
    // Waits until every worker has come at the end of cost c, with
    // `queued` whether this one has anything queued and `settled` whether
    // the search need go no further (a worker's own view of what all have
    // found, counted once all have come): Stop when the search was stopped,
    // Finished when no work is left at the next cost, Settled when the last
    // to come found it settled (told by it, while the others wait), else Next.
    enum class Step { Stop, Next, Finished, Settled };
    Step Barrier(uint32_t cost, bool queued, bool settled);
    // An end of kind s found at `cost`; the least cost any worker found one
    // of that kind at (UINT32_MAX: none).
    void Found(uint8_t s, uint32_t cost);
    uint32_t Least(uint8_t s) const;
    // Stops every worker at its next look.
    void Stop() { area_->Stopped.store(true, std::memory_order_relaxed); }
    bool Stopped() const { return area_->Stopped.load(std::memory_order_relaxed); }
    // A process touched another's area: the reduction does not hold.
    void SetForeign() { area_->Foreign.store(true, std::memory_order_relaxed); }
    bool Foreign() const { return area_->Foreign.load(std::memory_order_relaxed); }
    // The states stored by all: this worker's count goes up by one.
    uint64_t AddStored() { return area_->Stored.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint64_t Stored() const { return area_->Stored.load(std::memory_order_relaxed); }
    // Each worker's memory, as it last told it, and their sum.
    void SetMemory(uint64_t bytes) { area_->Memory[self_].store(bytes, std::memory_order_relaxed); }
    uint64_t Memory() const;
    // Lets the others run while this worker has nothing to do; the first
    // worker also looks whether the others are still there.
    void Idle();

    // A worker other than the first ends: its results go to the first,
    // and the process ends without running any end action.
    [[noreturn]] void Finish(const std::string &results);
    // The first worker: the others' results, in their order (1, 2, ...);
    // false when one of them ended without sending them.
    bool Collect(std::vector<std::string> &results);

  private:
    struct Ring;
    // A worker's counts of the messages it sent and took in, by the
    // parity of their cost (a cost and the next are counted at a time),
    // whether it is free of a cost (its number plus one; 0: busy), and
    // whether it has anything queued when it waits at the barrier.
    struct alignas(64) Counts {
        std::atomic<uint64_t> Sent[2], Received[2];
        std::atomic<uint32_t> IdleAt;
        std::atomic<bool> Queued;
    };
    struct Area {
        Counts Workers[Most];
        std::atomic<uint32_t> Arrived, Generation;
        std::atomic<bool> Finished, Settled;
        std::atomic<uint32_t> Least[256]; // each kind's least cost plus one (0: none)
        std::atomic<bool> Stopped, Foreign;
        std::atomic<uint64_t> Stored;
        std::atomic<uint64_t> Memory[Most];
    };
    Counts &Mine() { return area_->Workers[self_]; }
    static void Bump(std::atomic<uint64_t> &n) {
        n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
    }
    // The sums of the workers' counts at cost c, when every one is free of it.
    bool AllFree(uint32_t cost, uint64_t &sent, uint64_t &received) const;
    Ring &RingFrom(int from, int to) const;
    // The next message from worker `from` into scratch_; its length, 0 for none.
    size_t Take(int from);
    bool OthersAlive();

    int count_ = 1, self_ = 0;
    Area *area_ = nullptr;
    uint8_t *rings_ = nullptr;
    size_t bytes_ = 0;
    std::vector<pid_t> children_;
    std::vector<int> pipes_; // the first worker: the read end of each other's pipe
    int resultPipe_ = -1;    // another worker: the write end of its pipe
    std::vector<uint8_t> scratch_;
    uint32_t idle_ = 0;
    bool lost_ = false;
};
