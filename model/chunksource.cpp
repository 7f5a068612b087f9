#include "model/chunksource.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;

// The memo's lookups land all over its tables: on huge pages they miss the cache, not the TLB
// as well. Only the whole huge pages within the slab are asked for: a slab of a small budget
// may have none.
void askForHugePages(char *slab, std::size_t bytes)
{
    const auto start = reinterpret_cast<std::uintptr_t>(slab);
    const std::uintptr_t from = (start + hugePage - 1) / hugePage * hugePage;
    const std::uintptr_t to = (start + bytes) / hugePage * hugePage;
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

} // namespace

ChunkSource::ChunkSource(ByteBudget &budget)
    : budget(budget), slabChunks(std::clamp<std::size_t>(budget.size() / 8 / chunkBytes, 1, 512))
{
}

void *ChunkSource::take()
{
    const std::lock_guard lock(mutex);
    if (spare.empty()) {
        if (!budget.take(slabChunks * chunkBytes))
            return nullptr;
        slabs.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(
            slabChunks * chunkBytes / sizeof(std::max_align_t)));
        auto *slab = reinterpret_cast<char *>(slabs.back().get());
        askForHugePages(slab, slabChunks * chunkBytes);
        spare.reserve(slabs.size() * slabChunks);
        for (std::size_t c = slabChunks; c-- > 0;)
            spare.push_back(slab + c * chunkBytes);
    }
    void *chunk = spare.back();
    spare.pop_back();
    ++inUse;
    return chunk;
}

void ChunkSource::giveBack(void *chunk)
{
    const std::lock_guard lock(mutex);
    spare.push_back(chunk);
    --inUse;
}

std::size_t ChunkSource::bytesInUse() const
{
    const std::lock_guard lock(mutex);
    return inUse * chunkBytes;
}

std::size_t ChunkSource::bytesAvailable() const
{
    const std::lock_guard lock(mutex);
    const std::size_t slabBytes = slabChunks * chunkBytes;
    const std::size_t unmade = budget.size() > budget.taken() ? budget.size() - budget.taken() : 0;
    return spare.size() * chunkBytes + unmade / slabBytes * slabBytes;
}
