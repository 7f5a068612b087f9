#pragma once

// Exact floating-point bounds on path weights for the memo of the weighted recursion: a
// branch is cut when e * a <= cutoff, and followed with the path weight clamp(e * a). Both
// are monotone in the path weight a, so the weights that give one outcome form a range, and
// these find its ends to the last bit. Path weights are never negative.
namespace pathWeightBounds {

// The next long double above, or below, x >= 0: nextafterl(x, +inf) and nextafterl(x, 0).
long double above(long double x);
long double below(long double x);

// Smallest path weight a >= 0 at which a branch with exponent e > 0 is followed, that is for
// which e * a <= cutoff fails: 0 for a NaN cutoff; NaN when it could not be found exactly.
long double followThreshold(long double e, long double cutoff);

// Narrows [rangeLo, rangeHi), which holds `at`, to the path weights a whose branch weight
// clamp(e * a) lies in [lo, hi), the range of the branch's value; clamp(e * at) lies there.
// A bound that cannot be found exactly is taken as close around `at` as it goes.
void narrowThroughBranch(long double e, long double lo, long double hi, long double at,
                         long double &rangeLo, long double &rangeHi);

} // namespace pathWeightBounds
