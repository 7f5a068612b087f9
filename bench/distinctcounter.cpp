/*
 * Estimates a distinct count from hashes: hashOf mixes a pair's bits, add keeps in one register
 * the longest run of leading zeros seen there, plus one, and estimate reads the registers. Repeats
 * change nothing, since a register only rises.
 */
#include "distinctcounter.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// splitmix64's finaliser: every bit of the input moves about half the bits of the output.
std::uint64_t mixed(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t significandOf(long double x, std::uint64_t &exponent)
{
    std::uint64_t significand = 0;
    std::uint16_t top = 0;
    // The x87 format fills 10 of the type's bytes; the padding is left out, as it may differ
    // between equal values.
    std::memcpy(&significand, &x, 8);
    std::memcpy(&top, reinterpret_cast<const char *>(&x) + 8, 2);
    exponent = top;
    return significand;
}

} // namespace

DistinctCounter::DistinctCounter()
    : registers(std::make_unique<std::atomic<std::uint8_t>[]>(std::size_t(1) << indexBits))
{
}

void DistinctCounter::add(std::uint64_t hash)
{
    const std::size_t index = hash >> (64 - indexBits);
    const std::uint64_t rest = hash << indexBits;
    // The top 16 bits pick the register, the other 48 give the rank, 1 to 49: hash
    // 0x0003200000000000 goes to register 3 with rank 3.
    const auto rank = std::uint8_t(rest == 0 ? 64 - indexBits + 1 : std::countl_zero(rest) + 1);
    std::atomic<std::uint8_t> &slot = registers[index];
    std::uint8_t seen = slot.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored an equal or
    // higher rank.
    while (rank > seen && !slot.compare_exchange_weak(seen, rank, std::memory_order_relaxed)) {
    }
}

double DistinctCounter::estimate() const
{
    const double m = double(std::size_t(1) << indexBits);
    double sum = 0;
    int zeros = 0;
    for (std::size_t i = 0; i < (std::size_t(1) << indexBits); ++i) {
        const int rank = registers[i].load(std::memory_order_relaxed);
        sum += std::ldexp(1.0, -rank);
        zeros += rank == 0;
    }
    const double raw = 0.7213 / (1 + 1.079 / m) * m * m / sum;
    // Few values leave registers empty: then the count of empty ones says more.
    if (raw < 2.5 * m && zeros > 0)
        return m * std::log(m / zeros);
    return raw;
}

std::uint64_t DistinctCounter::hashOf(long double x, long double e)
{
    std::uint64_t xTop = 0;
    std::uint64_t eTop = 0;
    const std::uint64_t xBits = significandOf(x, xTop);
    const std::uint64_t eBits = significandOf(e, eTop);
    std::uint64_t hash = mixed(xBits);
    for (const std::uint64_t part : {xTop, eBits, eTop})
        hash = mixed(hash ^ part);
    return hash;
}
