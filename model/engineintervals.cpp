/*
 * Copies a scale's pairwise intervals into row-major tables once, so that forming exponents later
 * needs only row lookups and no calls to the scale.
 */
#include "model/engineintervals.h"

#include "model/interval.h"
#include "model/scale.h"

EngineIntervals::EngineIntervals(const Scale &scale)
    : count(scale.noteCount()), weight(std::size_t(count) * std::size_t(count)),
      size(weight.size()), directPowers(scale.directPowers()), fixed(std::size_t(count), 0)
{
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < count; ++k) {
            // The upper note goes first: row i holds the sizes from i up to each k.
            const Interval interval = scale.getInterval(k, i);
            weight[std::size_t(i * count + k)] = interval.weight;
            size[std::size_t(i * count + k)] = interval.size;
        }
        direct.push_back(scale.getInterval(i, 0).size);
    }
    for (int note : scale.getFixedNotes())
        fixed[std::size_t(note)] = 1;
}

void EngineIntervals::exponentsOf(const int *notes, int n, long double *exponents) const
{
    long double sum = 0;
    for (int a = 0; a < n; ++a) {
        const long double *row = &weight[std::size_t(notes[a] * count)];
        long double product = 1;
        // The factor for b == a is the note's weight to itself, 1.
        for (int b = 0; b < n; ++b)
            product *= row[notes[b]];
        exponents[a] = clampToNormalRange(product);
        sum += exponents[a];
    }
    // Two notes of mutual weight 0.5 give products 0.5 and 0.5, sum 1, exponents 0.5 each.
    const long double normaliser = 1 / sum;
    for (int a = 0; a < n; ++a)
        exponents[a] = clampToNormalRange(exponents[a] * normaliser);
}
