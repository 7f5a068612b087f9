#pragma once

#include <atomic>
#include <cstddef>

// Bytes that the tables of one tuning may take, shared by the threads that fill them. What the
// memo takes stays taken: its tables reuse their memory rather than give it back. The cache of
// powers gives back a table it has outgrown.
class ByteBudget
{
public:
    explicit ByteBudget(std::size_t limit) : limit(limit) {}
    ByteBudget(const ByteBudget &) = delete;
    ByteBudget &operator=(const ByteBudget &) = delete;

    // Whether `bytes` more fit; if so they are counted as taken.
    bool take(std::size_t bytes)
    {
        const std::size_t now = used.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (now > limit) {
            used.fetch_sub(bytes, std::memory_order_relaxed);
            return false;
        }
        for (std::size_t high = highest.load(std::memory_order_relaxed);
             now > high && !highest.compare_exchange_weak(high, now, std::memory_order_relaxed);) {
        }
        return true;
    }

    void giveBack(std::size_t bytes) { used.fetch_sub(bytes, std::memory_order_relaxed); }

    std::size_t taken() const { return used.load(std::memory_order_relaxed); }
    std::size_t peak() const { return highest.load(std::memory_order_relaxed); }
    std::size_t size() const { return limit; }

private:
    const std::size_t limit;
    // Taken by every thread: on a cache line of their own, so the data read beside them stays
    // where it is.
    alignas(64) std::atomic<std::size_t> used = 0;
    std::atomic<std::size_t> highest = 0;
};
