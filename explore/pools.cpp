// The pools the workers of a shared search share (pools.h).
#include "explore/pools.h"

#include <algorithm>

// The mapping is anonymous, so workers share it only if forked after this call; null when mmap
// fails.
SharedPoolsPtr MakeSharedPools(uint32_t parts) {
    void *p = mmap(nullptr, sizeof(SharedPools::Layout), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    SharedPoolsPtr pools(new SharedPools);
    pools->L = static_cast<SharedPools::Layout *>(p); // zeroed: empty
    // 0 keeps the default, PartMax; more is cut to PartMax, the last index of PartEnd.
    if (parts > 0) pools->Parts = std::min(parts, SharedPools::PartMax);
    return pools;
}

void SharedPoolsDeleter::operator()(SharedPools *pools) const {
    delete pools;
}

size_t SharedPoolsBytes(const SharedPools &pools) {
    const auto &l = *pools.L;
    // Two 4-byte slots are counted per entry or part: 3 entries and 5 parts add 64 bytes.
    return l.Entries * sizeof(ProcessEntry) + l.Parts * sizeof(uint64_t) + l.Bytes +
           (l.Entries + l.Parts) * 2 * sizeof(uint32_t);
}
