/*
 * Tries denominators upward, measures the two neighbouring numerators of each in cents and stops
 * at the first near enough, so no reduction step is needed.
 */
#include "model/nearestfraction.h"

#include <cmath>

namespace {

long double centsBetween(long double ratio, std::int64_t numerator, std::int64_t denominator)
{
    return fabsl(1200 * log2l(ratio * denominator / numerator));
}

} // namespace

std::optional<Fraction> nearestSimpleFraction(long double ratio, double toleranceCents,
                                              int maximumDenominator)
{
    // The negated comparisons also refuse a NaN.
    if (!(ratio > 0) || !std::isfinite(ratio) || !(toleranceCents >= 0))
        return std::nullopt;
    // Beyond this a numerator no longer fits the integer type, and nothing that big is simple.
    constexpr long double largestNumerator = 1e15L;
    for (std::int64_t q = 1; q <= maximumDenominator; ++q) {
        const long double scaled = ratio * q;
        // The product only grows with q, so later denominators would fail too.
        if (scaled > largestNumerator)
            return std::nullopt;
        // A ratio below 1 can floor to 0, which centsBetween would divide by: 0.4 at q = 1
        // compares 1/1 and 2/1 instead.
        const std::int64_t below = std::max<std::int64_t>(1, std::int64_t(floorl(scaled)));
        const std::int64_t above = below + 1;
        const long double belowCents = centsBetween(ratio, below, q);
        const long double aboveCents = centsBetween(ratio, above, q);
        const std::int64_t p = belowCents <= aboveCents ? below : above;
        if (std::min(belowCents, aboveCents) <= toleranceCents)
            return Fraction{p, q};
    }
    return std::nullopt;
}
