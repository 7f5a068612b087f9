#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// How many distinct values a stream holds, in a few hundred kilobytes whatever its length: a
// HyperLogLog sketch of 2^16 registers, within 0.4 % (one standard error) of the true count.
// Threads may add at once.
class DistinctCounter
{
public:
    DistinctCounter();

    // A value by a hash of its bits, which must be spread over all 64.
    void add(std::uint64_t hash);
    double estimate() const;

    // A hash of a long double pair by the bits of its significant bytes.
    static std::uint64_t hashOf(long double x, long double e);

private:
    static constexpr int indexBits = 16;
    std::unique_ptr<std::atomic<std::uint8_t>[]> registers;
};
