#pragma once

#include <atomic>
#include <cstddef>

// Bytes that the tables of one tuning may still take, shared by the threads that fill them.
class ByteBudget
{
public:
    explicit ByteBudget(std::size_t limit) : limit(limit) {}

    // Whether `bytes` more fit; if so they are counted as taken.
    bool take(std::size_t bytes)
    {
        if (used.fetch_add(bytes, std::memory_order_relaxed) + bytes <= limit)
            return true;
        used.fetch_sub(bytes, std::memory_order_relaxed);
        return false;
    }

    std::size_t taken() const { return used.load(std::memory_order_relaxed); }
    std::size_t size() const { return limit; }

private:
    const std::size_t limit;
    // Taken by every thread: on a cache line of its own, so the data read beside it stays
    // where it is.
    alignas(64) std::atomic<std::size_t> used = 0;
};
