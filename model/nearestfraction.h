#pragma once

#include <cstdint>
#include <optional>

// A frequency ratio as a fraction in lowest terms, such as 3/2.
struct Fraction
{
    std::int64_t numerator = 1;
    std::int64_t denominator = 1;

    friend bool operator==(const Fraction &, const Fraction &) = default;
};

// The simplest fraction that names a ratio to within a tolerance in cents. The rule: try the
// denominators q = 1, 2, ... maximumDenominator in turn; for each q the candidates are the two
// numerators around ratio * q (at least 1), and the one nearer in cents is kept; the first q
// whose candidate lies within toleranceCents (inclusive) gives the answer. The smallest
// denominator wins over a closer fit, so the result is always in lowest terms.
// nearestSimpleFraction(1.49830708, 5) == 3/2 (1.955 cents off); 2^(1/12) gives 17/16 (4.955
// cents off) before the closer 18/17; 2^(4/12) at 5 cents has nothing up to 16 (5/4 is 13.7
// cents away) and gives 24/19 with a limit of 19 or more.
// None for a ratio that is not a positive finite number, or a negative tolerance.
std::optional<Fraction> nearestSimpleFraction(long double ratio, double toleranceCents,
                                              int maximumDenominator = 16);
