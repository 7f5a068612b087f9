#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Exact floating-point bounds on path weights for the memo of the weighted recursion: a
// branch is cut when e * a <= cutoff, and followed with the path weight clamp(e * a). Both
// are monotone in the path weight a, so the weights that give one outcome form a range, and
// these find its ends to the last bit. Path weights are never negative.
namespace pathWeightBounds {

// The explicit leading bit of the x87 format's 64-bit significand.
inline constexpr std::uint64_t x87LeadingBit = 1ULL << 63;

// The next long double above, or below, x >= 0: nextafterl(x, +inf) and nextafterl(x, 0).
// On the x87 format by its bits, which is many times faster than nextafterl: a 64-bit
// significand with an explicit leading bit, then the biased exponent.
inline long double above(long double x)
{
    if constexpr (std::numeric_limits<long double>::digits != 64)
        return nextafterl(x, std::numeric_limits<long double>::infinity());
    std::uint64_t m;
    std::uint16_t exponent;
    std::memcpy(&m, &x, 8);
    std::memcpy(&exponent, reinterpret_cast<const char *>(&x) + 8, 2);
    if (exponent >= 0x7FFF)
        return nextafterl(x, std::numeric_limits<long double>::infinity());
    ++m;
    if (m == 0) {
        m = x87LeadingBit;
        ++exponent;
    } else if (exponent == 0 && m == x87LeadingBit) {
        exponent = 1;
    }
    std::memcpy(&x, &m, 8);
    std::memcpy(reinterpret_cast<char *>(&x) + 8, &exponent, 2);
    return x;
}

inline long double below(long double x)
{
    if constexpr (std::numeric_limits<long double>::digits != 64)
        return nextafterl(x, 0);
    std::uint64_t m;
    std::uint16_t exponent;
    std::memcpy(&m, &x, 8);
    std::memcpy(&exponent, reinterpret_cast<const char *>(&x) + 8, 2);
    if (x == 0 || exponent >= 0x7FFF)
        return nextafterl(x, 0);
    if (m == x87LeadingBit && exponent > 1) {
        m = ~0ULL;
        --exponent;
    } else if (m == x87LeadingBit && exponent == 1) {
        m = x87LeadingBit - 1;
        exponent = 0;
    } else {
        --m;
    }
    std::memcpy(&x, &m, 8);
    std::memcpy(reinterpret_cast<char *>(&x) + 8, &exponent, 2);
    return x;
}

// Smallest path weight a >= 0 at which a branch with exponent e > 0 is followed, that is for
// which e * a <= cutoff fails: 0 for a NaN cutoff; NaN when it could not be found exactly.
long double followThreshold(long double e, long double cutoff);

// Narrows [rangeLo, rangeHi), which holds `at`, to the path weights a whose branch weight
// clamp(e * a) lies in [lo, hi), the range of the branch's value; clamp(e * at) lies there.
// A bound that cannot be found exactly is taken as close around `at` as it goes.
void narrowThroughBranch(long double e, long double lo, long double hi, long double at,
                         long double &rangeLo, long double &rangeHi);

} // namespace pathWeightBounds
