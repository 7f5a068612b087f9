#include "model/pathweightbounds.h"

#include "model/interval.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pathWeightBounds {

namespace {

constexpr long double infinity = std::numeric_limits<long double>::infinity();
constexpr long double notANumber = std::numeric_limits<long double>::quiet_NaN();
constexpr long double lowest = std::numeric_limits<long double>::min();
constexpr long double highest = std::numeric_limits<long double>::max();

// Smallest x >= 0 that passes a test that is monotone in x (false below some point, true from
// there on), given a guess close to it: first by single steps, then, where the products of the
// test have fewer bits than x (subnormal ones), by steps that double and a bisection. NaN when
// not even that finds it, which the caller takes as a narrower range.
template <typename Test> long double smallestPassing(long double guess, Test passes)
{
    constexpr int quickSteps = 8;
    constexpr int maxSteps = 200;
    if (!(guess >= 0) || guess == infinity)
        return notANumber;
    long double x = guess;
    const bool guessPasses = passes(x);
    for (int step = 0; step < quickSteps; ++step) {
        if (guessPasses) {
            if (x == 0)
                return 0;
            const long double lower = below(x);
            if (!passes(lower))
                return x;
            x = lower;
        } else {
            x = above(x);
            if (passes(x))
                return x;
        }
    }
    // x fails or passes as the guess did; widen the step until the other side is reached.
    long double fails = x;
    long double holds = x;
    long double width = above(x) - x;
    for (int step = 0;; ++step, width *= 2) {
        if (step == maxSteps)
            return notANumber;
        if (guessPasses) {
            fails = std::max(holds - width, 0.0L);
            if (!passes(fails))
                break;
            if (fails == 0)
                return 0;
            holds = fails;
        } else {
            holds = fails + width;
            if (holds == infinity)
                return notANumber;
            if (passes(holds))
                break;
            fails = holds;
        }
    }
    for (int step = 0; above(fails) < holds; ++step) {
        if (step == maxSteps)
            return notANumber;
        long double middle = fails + (holds - fails) / 2;
        if (middle <= fails || middle >= holds)
            middle = above(fails);
        (passes(middle) ? holds : fails) = middle;
    }
    return holds;
}

} // namespace

long double followThreshold(long double e, long double cutoff)
{
    if (std::isnan(cutoff))
        return 0;
    // Without a cutoff a branch is cut only when e * a rounds to 0.
    const long double guess =
        cutoff == 0 ? std::numeric_limits<long double>::denorm_min() / e / 2 : cutoff / e;
    return smallestPassing(guess, [&](long double a) { return !(e * a <= cutoff); });
}

void narrowThroughBranch(long double e, long double lo, long double hi, long double at,
                         long double &rangeLo, long double &rangeHi)
{
    // The tests are monotone in the path weight: an end of the range that already passes (or
    // whose neighbour below already fails) is where the search would put it or beyond, and the
    // search is left out. Most branches of a call meet a range narrowed by those before.
    //
    // Two ways to do less here were measured and did not pay (1 core, each run beside the
    // other): gathering a call's branch ranges and searching only the ends that bind, found by
    // their quotients lo / e and hi / e, was slower at 13 notes, dial 700 (ratios 0.90 to 1.17
    // over six rounds, median 1.08: the divisions and the gathering cost more than the
    // searches saved); making these two tests inline before the call changed nothing
    // measurable.
    if (lo > lowest && !(clampToNormalRange(e * rangeLo) >= lo)) {
        const long double from =
            smallestPassing(lo / e, [&](long double a) { return clampToNormalRange(e * a) >= lo; });
        rangeLo = std::max(rangeLo, std::isnan(from) ? at : from);
    }
    if (hi <= highest && (rangeHi == infinity || clampToNormalRange(e * below(rangeHi)) >= hi)) {
        const long double to =
            smallestPassing(hi / e, [&](long double a) { return clampToNormalRange(e * a) >= hi; });
        rangeHi = std::min(rangeHi, std::isnan(to) ? above(at) : to);
    }
}

} // namespace pathWeightBounds
