#pragma once

#include "model/chunksource.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

// Fixed-length records of T in chunks of a ChunkSource that never move, filled by several
// threads at once. The chunks go back to the source with the pool.
template <typename T> class ChunkedPool
{
    static_assert(std::is_trivially_destructible_v<T>,
                  "chunks are given back without destroying their elements");

public:
    static constexpr std::size_t full = std::size_t(-1);

    // Each record holds `stride` value-initialised elements of T; a record must fit a chunk.
    ChunkedPool(std::size_t stride, ChunkSource &source)
        : stride(stride), recordsPerChunk(ChunkSource::chunkBytes / (stride * sizeof(T))),
          maxChunks(source.budgetSize() / ChunkSource::chunkBytes + 1), source(source),
          chunks(std::make_unique<std::atomic<T *>[]>(maxChunks))
    {
    }

    ~ChunkedPool()
    {
        for (std::size_t c = 0; c < maxChunks; ++c) {
            if (T *chunk = chunks[c].load(std::memory_order_relaxed))
                source.giveBack(chunk);
        }
    }

    ChunkedPool(const ChunkedPool &) = delete;
    ChunkedPool &operator=(const ChunkedPool &) = delete;

    // A new record, or `full` when no chunk is left for it.
    std::size_t add()
    {
        const std::size_t index = count.fetch_add(1, std::memory_order_relaxed);
        return place(index) ? index : full;
    }

    // Makes room for the record at `index`, for a pool whose indices another pool hands out;
    // false when no chunk is left for it. Records placed so are not counted by add().
    bool place(std::size_t index)
    {
        if (recordsPerChunk == 0)
            return false;
        const std::size_t chunk = index / recordsPerChunk;
        if (chunk >= maxChunks)
            return false;
        if (chunks[chunk].load(std::memory_order_acquire))
            return true;
        const std::lock_guard lock(growing);
        if (!chunks[chunk].load(std::memory_order_relaxed)) {
            void *memory = source.take();
            if (!memory)
                return false;
            T *elements = static_cast<T *>(memory);
            for (std::size_t e = 0; e < recordsPerChunk * stride; ++e)
                new (elements + e) T();
            chunks[chunk].store(elements, std::memory_order_release);
        }
        return true;
    }

    // Adds records until there are `records`; false when they do not all fit.
    bool fill(std::size_t records)
    {
        while (count.load(std::memory_order_relaxed) < records) {
            if (add() == full)
                return false;
        }
        return true;
    }

    // A record that add() returned; another thread may use it once its index was handed over
    // with release and acquire.
    T *record(std::size_t index) const
    {
        return chunks[index / recordsPerChunk].load(std::memory_order_acquire) +
               (index % recordsPerChunk) * stride;
    }

private:
    const std::size_t stride;
    const std::size_t recordsPerChunk;
    // As many chunks as the budget could ever hold.
    const std::size_t maxChunks;
    ChunkSource &source;
    std::unique_ptr<std::atomic<T *>[]> chunks;
    std::atomic<std::size_t> count = 0;
    std::mutex growing;
};
