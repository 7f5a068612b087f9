#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// Fixed-length records of T stored in chunks that never move, so that growing the pool never
// copies it and never holds two copies at once: the memory it takes is the memory it reports.
template <typename T> class ChunkedPool
{
public:
    // Each record holds `stride` elements of T.
    explicit ChunkedPool(std::size_t stride) : stride(stride)
    {
        recordsPerChunk = stride >= chunkElements ? 1 : chunkElements / stride;
    }

    T *record(std::size_t index)
    {
        return chunks[index / recordsPerChunk].get() + (index % recordsPerChunk) * stride;
    }
    const T *record(std::size_t index) const
    {
        return chunks[index / recordsPerChunk].get() + (index % recordsPerChunk) * stride;
    }

    std::size_t size() const { return count; }

    // Bytes that adding one more record would take beyond bytes().
    std::size_t growthBytes() const
    {
        return count < chunks.size() * recordsPerChunk ? 0 : chunkBytes();
    }

    // Appends a record of value-initialised elements and returns its index.
    std::size_t add()
    {
        if (count == chunks.size() * recordsPerChunk)
            chunks.push_back(std::make_unique<T[]>(recordsPerChunk * stride));
        return count++;
    }

    std::size_t bytes() const
    {
        return chunks.size() * chunkBytes() + chunks.capacity() * sizeof(chunks[0]);
    }

    void clear()
    {
        chunks.clear();
        chunks.shrink_to_fit();
        count = 0;
    }

private:
    static constexpr std::size_t chunkElements = 4096;

    std::size_t chunkBytes() const { return recordsPerChunk * stride * sizeof(T); }

    std::size_t stride;
    std::size_t recordsPerChunk;
    std::size_t count = 0;
    std::vector<std::unique_ptr<T[]>> chunks;
};
