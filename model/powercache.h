#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A small direct-mapped cache of powl(x, e), keyed by the bit patterns of x and e, so a value
// taken from it is the one powl gives. powl dominates the cost of a tuning (several hundred
// nanoseconds a call on x87), and with equal weights the same powers recur across many note
// sets. The table is fixed in size and small enough to stay in the processor's cache; a new
// power simply replaces the one in its place.
class PowerCache
{
public:
    // A table of 2^bits places of 32 bytes; none for negative bits.
    explicit PowerCache(int bits);

    long double power(long double x, long double e);

    static std::size_t bytesFor(int bits);

private:
    // The ten significant bytes of x, e and the power, packed.
    struct Place
    {
        std::uint64_t xMantissa;
        std::uint64_t eMantissa;
        std::uint64_t valueMantissa;
        std::uint32_t exponents;
        std::uint16_t valueExponent;
    };

    std::vector<Place> places;
    std::size_t wrap;
};
