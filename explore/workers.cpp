// The workers of a parallel search (workers.h).
#include "explore/workers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#endif

namespace {

// A ring holds a few of the largest messages (a state whose every cell
// differs takes some 30 KB).
constexpr size_t RingBytes = size_t{1} << 18;

// n bytes at p through `io` (read or write), in as many calls as it takes;
// false when the pipe ended or failed first.
template <class Io, class Byte> bool Whole(Io io, int fd, Byte *p, size_t n) {
    while (n > 0) {
        const ssize_t k = io(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool WriteAll(int fd, const void *data, size_t n) {
    return Whole(write, fd, static_cast<const char *>(data), n);
}

bool ReadAll(int fd, void *data, size_t n) {
    return Whole(read, fd, static_cast<char *>(data), n);
}

} // namespace

// One sender's messages to one receiver: the receiver alone moves Head, the
// sender alone Tail; a message is its length (4 bytes), then its bytes, and
// may wrap round the end.
struct WorkerGroup::Ring {
    alignas(64) std::atomic<uint64_t> Head;
    alignas(64) std::atomic<uint64_t> Tail;
    alignas(64) uint8_t Data[RingBytes];

    void Put(uint64_t at, const uint8_t *bytes, size_t n) {
        const size_t i = at % RingBytes, first = std::min(n, RingBytes - i);
        std::memcpy(Data + i, bytes, first);
        std::memcpy(Data, bytes + first, n - first);
    }
    void Get(uint64_t at, uint8_t *bytes, size_t n) const {
        const size_t i = at % RingBytes, first = std::min(n, RingBytes - i);
        std::memcpy(bytes, Data + i, first);
        std::memcpy(bytes + first, Data, n - first);
    }
};

WorkerGroup::WorkerGroup(int count) : count_(count) {
    const size_t areaBytes = (sizeof(Area) + 4095) / 4096 * 4096;
    bytes_ = areaBytes + static_cast<size_t>(count) * static_cast<size_t>(count) * sizeof(Ring);
    void *p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // The shared memory comes zeroed: every count and position starts at 0.
    area_ = new (p) Area;
    rings_ = static_cast<uint8_t *>(p) + areaBytes;
    scratch_.resize(RingBytes);
    // What is buffered now would be written again by every worker.
    std::cout.flush();
    std::fflush(nullptr);
    for (int k = 1; k < count; ++k) {
        int fds[2];
        if (pipe(fds) != 0) break;
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
        fcntl(fds[0], F_SETPIPE_SZ, 1 << 20); // fewer turns to send the results
#endif
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            break;
        }
        if (pid == 0) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
            prctl(PR_SET_PDEATHSIG, SIGKILL); // no worker outlives the search
#endif
            for (int fd : pipes_)
                close(fd);
            pipes_.clear();
            children_.clear();
            close(fds[0]);
            resultPipe_ = fds[1];
            self_ = k;
            return;
        }
        close(fds[1]);
        pipes_.push_back(fds[0]);
        children_.push_back(pid);
    }
    // No worker when the system refuses them all: the caller searches
    // alone. Fewer than asked for: those started stop at once, and the
    // search is incomplete.
    if (children_.empty()) {
        count_ = 1;
    } else if (static_cast<int>(children_.size()) + 1 < count) {
        lost_ = true;
        Stop();
    }
}

WorkerGroup::~WorkerGroup() {
    for (int fd : pipes_)
        close(fd);
    for (pid_t pid : children_) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    munmap(area_, bytes_);
}

WorkerGroup::Ring &WorkerGroup::RingFrom(int from, int to) const {
    return reinterpret_cast<Ring *>(rings_)[from * count_ + to];
}

bool WorkerGroup::Send(int to, const uint8_t *bytes, size_t n) {
    Ring &r = RingFrom(self_, to);
    const uint64_t tail = r.Tail.load(std::memory_order_relaxed);
    const uint64_t head = r.Head.load(std::memory_order_acquire);
    if (tail + 4 + n - head > RingBytes) return false;
    const uint32_t length = static_cast<uint32_t>(n);
    r.Put(tail, reinterpret_cast<const uint8_t *>(&length), 4);
    r.Put(tail + 4, bytes, n);
    r.Tail.store(tail + 4 + n, std::memory_order_release);
    return true;
}

size_t WorkerGroup::Take(int from) {
    Ring &r = RingFrom(from, self_);
    const uint64_t head = r.Head.load(std::memory_order_relaxed);
    if (r.Tail.load(std::memory_order_acquire) == head) return 0;
    uint32_t length = 0;
    r.Get(head, reinterpret_cast<uint8_t *>(&length), 4);
    r.Get(head + 4, scratch_.data(), length);
    r.Head.store(head + 4 + length, std::memory_order_release);
    return length;
}

bool WorkerGroup::AllFree(uint32_t cost, uint64_t &sent, uint64_t &received) const {
    sent = received = 0;
    for (int k = 0; k < count_; ++k) {
        const Counts &c = area_->Workers[k];
        if (c.IdleAt.load(std::memory_order_seq_cst) != cost + 1) return false;
        received += c.Received[cost & 1].load(std::memory_order_seq_cst);
        sent += c.Sent[cost & 1].load(std::memory_order_seq_cst);
    }
    return true;
}

bool WorkerGroup::Done(uint32_t cost) const {
    // A worker becomes busy only by a message, which it counts once it is
    // busy: two rounds of counts that agree, with every message taken in,
    // saw no message on its way and no worker busy between them.
    uint64_t sent = 0, received = 0, sent2 = 0, received2 = 0;
    return AllFree(cost, sent, received) && sent == received && AllFree(cost, sent2, received2) &&
           sent2 == sent && received2 == received;
}

void WorkerGroup::Found(uint8_t s, uint32_t cost) {
    std::atomic<uint32_t> &least = area_->Least[s];
    uint32_t was = least.load(std::memory_order_relaxed);
    while ((was == 0 || cost + 1 < was) &&
           !least.compare_exchange_weak(was, cost + 1, std::memory_order_acq_rel)) {
    }
}

uint32_t WorkerGroup::Least(uint8_t s) const {
    const uint32_t least = area_->Least[s].load(std::memory_order_acquire);
    return least == 0 ? UINT32_MAX : least - 1;
}

WorkerGroup::Step WorkerGroup::Barrier(uint32_t cost, bool queued, bool settled) {
    Mine().Queued.store(queued, std::memory_order_seq_cst);
    const uint32_t generation = area_->Generation.load(std::memory_order_acquire);
    if (area_->Arrived.fetch_add(1, std::memory_order_acq_rel) + 1 ==
        static_cast<uint32_t>(count_)) {
        // All are here: the work at the next cost cannot change now. It is
        // queued somewhere, or on its way in a message.
        bool left = false;
        uint64_t sent = 0, received = 0;
        for (int k = 0; k < count_; ++k) {
            const Counts &c = area_->Workers[k];
            left = left || c.Queued.load(std::memory_order_seq_cst);
            sent += c.Sent[(cost + 1) & 1].load(std::memory_order_seq_cst);
            received += c.Received[(cost + 1) & 1].load(std::memory_order_seq_cst);
        }
        area_->Finished.store(!left && sent == received, std::memory_order_relaxed);
        area_->Settled.store(settled, std::memory_order_relaxed);
        area_->Arrived.store(0, std::memory_order_relaxed);
        area_->Generation.fetch_add(1, std::memory_order_acq_rel);
    } else {
        while (area_->Generation.load(std::memory_order_acquire) == generation) {
            if (Stopped() || platform::StopRequested()) {
                Stop();
                return Step::Stop;
            }
            Idle();
        }
    }
    if (Stopped()) return Step::Stop;
    if (area_->Finished.load(std::memory_order_relaxed)) return Step::Finished;
    return area_->Settled.load(std::memory_order_relaxed) ? Step::Settled : Step::Next;
}

uint64_t WorkerGroup::Memory() const {
    uint64_t sum = 0;
    for (int k = 0; k < count_; ++k)
        sum += area_->Memory[k].load(std::memory_order_relaxed);
    return sum;
}

void WorkerGroup::Idle() {
    if ((++idle_ & 1023) == 0 && self_ == 0 && !OthersAlive()) {
        lost_ = true;
        Stop();
    }
    sched_yield();
}

bool WorkerGroup::OthersAlive() {
    for (pid_t &pid : children_) {
        if (pid <= 0) continue;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // A worker ends of itself only once it has sent its results.
            pid = 0;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
        }
    }
    return true;
}

void WorkerGroup::Finish(const std::string &results) {
    const uint64_t n = results.size();
    if (WriteAll(resultPipe_, &n, sizeof n)) WriteAll(resultPipe_, results.data(), n);
    close(resultPipe_);
    _exit(0);
}

bool WorkerGroup::Collect(std::vector<std::string> &results) {
    results.assign(children_.size(), std::string());
    bool all = !lost_;
    for (size_t k = 0; k < children_.size(); ++k) {
        uint64_t n = 0;
        if (!ReadAll(pipes_[k], &n, sizeof n)) {
            all = false;
            continue;
        }
        results[k].resize(n);
        if (!ReadAll(pipes_[k], results[k].data(), n)) all = false;
    }
    for (int fd : pipes_)
        close(fd);
    pipes_.clear();
    for (pid_t pid : children_)
        if (pid > 0) waitpid(pid, nullptr, 0);
    children_.clear();
    return all;
}
