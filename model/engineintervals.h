#pragma once

#include "model/basepowers.h"

#include <vector>

class Scale;

// An engine's intervals in flat tables, for the hot loops of the memo and of the tuning by
// levels, with the values Scale::getInterval gives bit for bit.
struct EngineIntervals
{
    explicit EngineIntervals(const Scale &scale);

    // Notes 0 ... count - 1.
    int count = 0;
    // weight[i * count + k]: the weight between notes i and k (1 for i == k).
    std::vector<long double> weight;
    // size[j * count + t]: the size from note j up to note t, a ratio.
    std::vector<long double> size;
    // direct[n]: the size from note 0 up to note n.
    std::vector<long double> direct;
    // directPowers[n]: the powers of direct[n], the engine's own (Scale::directPowers).
    std::vector<BasePowers> directPowers;
    // fixed[n]: note n keeps its direct size.
    std::vector<char> fixed;

    // The exponent of each of the n notes of an ascending list, in list order, as
    // Scale::prodWeights and sumProdWeights form them: the product of a note's weights to the
    // list, clamped, over the sum of those products, clamped.
    void exponentsOf(const int *notes, int n, long double *exponents) const;
};
