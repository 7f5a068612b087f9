/*
 * Turns interval sizes into weights and lays both out as the pattern of a tuning.
 * populateWeightFunctionsMap pairs names with functions, and makeIntervalsPattern applies the one
 * it is given to the sizes the scale space reports. The Benedetti weight rests on
 * boundedConvergent, which needs a finite, non-negative size below 2^63, so inverseBenedettiHeight
 * filters its input first.
 */
#include "model/weights.h"

#include "app/constants.h"
#include "model/scalespace.h"

#include <cmath>
#include <cstdint>

namespace {

struct Convergent
{
    std::int64_t h;
    std::int64_t k;
};

// The last convergent h/k of x's continued fraction that the limits allow.
Convergent boundedConvergent(long double x)
{
    constexpr int maxTerms = 64;
    constexpr std::int64_t maxDenominator = 1000000;
    const long double closeEnough = 1e-15L;
    const long double lastFraction = std::ldexp(1.0L, -63);

    std::int64_t h1 = 1, h2 = 0, k1 = 0, k2 = 1;
    long double v = x;
    for (int term = 1;; ++term) {
        const auto a = static_cast<std::int64_t>(std::floor(v));
        // Dividing tells whether a * h1 + h2 or a * k1 + k2 would overflow before it is computed.
        // A whole part of 0, as sizes below 1 begin with, must not be divided by.
        if (a != 0 && ((INT64_MAX - h2) / a < h1 || (INT64_MAX - k2) / a < k1))
            return {h1, k1};
        // For 1.5 the first term gives 1/1; then v = 2 gives (2 * 1 + 1) / (2 * 1 + 0) = 3/2.
        const std::int64_t h = a * h1 + h2;
        const std::int64_t k = a * k1 + k2;
        if (k > maxDenominator)
            return {h1, k1};
        if (std::fabs(static_cast<long double>(h) / static_cast<long double>(k) - x) <= closeEnough)
            return {h, k};
        if (v - a <= lastFraction || term == maxTerms)
            return {h, k};
        v = 1 / (v - a);
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
    }
}

} // namespace

long double inverseBenedettiHeight(const long double &size)
{
    if (!std::isfinite(size) || size == 0 || std::fabs(size) >= std::ldexp(1.0L, 63))
        return 0;
    const Convergent c = boundedConvergent(std::fabs(size));
    // A tiny size ends at 0/1: 1e-10 would need a denominator near 10^10, past the limit.
    if (c.h == 0 || c.k == 0)
        return 0;
    return 1 / (static_cast<long double>(c.h < 0 ? -c.h : c.h) * static_cast<long double>(c.k));
}

WeightFunctionTable populateWeightFunctionsMap()
{
    return {{
        {settings::weightFunctionNames.at(0),
         [](const long double &) {
             return 1.0L;
         }},
        {settings::weightFunctionNames.at(1), inverseBenedettiHeight},
    }};
}

long double attenuationExponent(int attenuation)
{
    return powl(10, 1 - static_cast<long double>(attenuation) / 50);
}

IntervalsPattern makeIntervalsPattern(const ScaleSpace &space,
                                      const SizeToWeightFunction &weightFunction, const int &count)
{
    IntervalsPattern pattern;
    if (count == 0)
        return pattern;
    // A negative count throws std::length_error here, as a negative size would anywhere.
    pattern.reserve(static_cast<std::size_t>(count));
    // Row b starts at note b and has count - b entries: count 3 gives rows of 3, 2 and 1.
    for (int b = 0; b < count; ++b) {
        std::vector<Interval> row;
        row.reserve(static_cast<std::size_t>(count - b));
        for (int k = 0; k < count - b; ++k) {
            const long double size = space.getIntervalSize(b + k + 1, b);
            row.emplace_back(size, weightFunction(size));
        }
        pattern.push_back(std::move(row));
    }
    return pattern;
}
