#pragma once

#include "model/bytebudget.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

// Fixed-length records of T in chunks that never move, filled by several threads at once.
// Growing never copies, so the memory the pool holds is the memory it has taken from its
// budget.
template <typename T> class ChunkedPool
{
public:
    static constexpr std::size_t full = std::size_t(-1);

    // Each record holds `stride` value-initialised elements of T.
    ChunkedPool(std::size_t stride, ByteBudget &budget) : stride(stride), budget(budget)
    {
        recordsPerChunk = stride >= chunkElements ? 1 : chunkElements / stride;
        maxChunks = budget.size() / chunkBytes() + 1;
        chunks = std::make_unique<std::atomic<T *>[]>(maxChunks);
    }

    ~ChunkedPool()
    {
        for (std::size_t c = 0; c < maxChunks; ++c)
            delete[] chunks[c].load(std::memory_order_relaxed);
    }

    ChunkedPool(const ChunkedPool &) = delete;
    ChunkedPool &operator=(const ChunkedPool &) = delete;

    // A new record, or `full` when its chunk does not fit the budget.
    std::size_t add()
    {
        const std::size_t index = count.fetch_add(1, std::memory_order_relaxed);
        const std::size_t chunk = index / recordsPerChunk;
        if (chunk >= maxChunks)
            return full;
        if (chunks[chunk].load(std::memory_order_acquire))
            return index;
        const std::lock_guard lock(growing);
        if (!chunks[chunk].load(std::memory_order_relaxed)) {
            if (!budget.take(chunkBytes()))
                return full;
            chunks[chunk].store(new T[recordsPerChunk * stride](), std::memory_order_release);
        }
        return index;
    }

    // A record that add() returned; another thread may use it once its index was handed over
    // with release and acquire.
    T *record(std::size_t index) const
    {
        return chunks[index / recordsPerChunk].load(std::memory_order_acquire) +
               (index % recordsPerChunk) * stride;
    }

private:
    static constexpr std::size_t chunkElements = 1024;

    std::size_t chunkBytes() const { return recordsPerChunk * stride * sizeof(T); }

    const std::size_t stride;
    std::size_t recordsPerChunk;
    // As many chunks as the budget could ever hold.
    std::size_t maxChunks;
    ByteBudget &budget;
    std::unique_ptr<std::atomic<T *>[]> chunks;
    std::atomic<std::size_t> count = 0;
    std::mutex growing;
};
