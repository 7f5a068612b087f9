#pragma once

#include "model/bytebudget.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// Memory of the memo tables in chunks of one size, made within a byte budget and kept for
// reuse: a memo that goes gives its chunks back and the next one takes them, so the memory a
// tuning holds is what the budget counts, however many memos it goes through. Chunks are made
// in slabs of 32 MB (less for a small budget), a size the C library always maps and unmaps
// whole, whatever blocks were freed before: all of it goes back to the system with the source,
// and pages of a slab never used are never resident. The slabs are on huge pages where the
// system gives them.
class ChunkSource
{
public:
    static constexpr std::size_t chunkBytes = 64 * 1024;

    explicit ChunkSource(ByteBudget &budget);
    ChunkSource(const ChunkSource &) = delete;
    ChunkSource &operator=(const ChunkSource &) = delete;

    // A chunk of chunkBytes, aligned for any type; null when the budget allows no new one and
    // none was given back.
    void *take();
    void giveBack(void *chunk);

    // Bytes of the chunks handed out and not given back.
    std::size_t bytesInUse() const;
    // Bytes that take() can still hand out.
    std::size_t bytesAvailable() const;
    std::size_t budgetSize() const { return budget.size(); }

private:
    ByteBudget &budget;
    // Chunks per slab: 512, or fewer for a small budget.
    const std::size_t slabChunks;
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<std::max_align_t[]>> slabs;
    std::vector<void *> spare;
    std::size_t inUse = 0;
};
