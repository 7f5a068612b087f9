#pragma once

#include "model/interval.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The weighted tuning recursion written for speed and nothing else: no memo, no cache of
// powers, no threads, the same traversePath calls as the engine's own recursion. It is the
// baseline the engine's factors are measured against, so it must not be slower than a plain
// transcription would be:
//
//   - sizes, weights, direct sizes and fixed flags sit in flat tables built once;
//   - a note set is a short array on the stack, nothing is allocated in the recursion;
//   - the products of weights over a set are formed once, by the call that forms the set, and
//     handed to the calls on it (which would otherwise form the same products again);
//   - the set without the target and its products are formed only when a branch is followed:
//     most calls are leaves, where every branch is cut;
//   - every power takes powl's own steps (BasePowers::powerOf), as the engine's powers of
//     branches do: in three quarters of powl's time, so that no factor comes from that alone.
//
// Every product, sum and power is formed in the recursion's own order, so the values are those
// of Scale::tuneNote bit for bit. Up to maxNotes notes.
class PlainRecursion
{
public:
    static constexpr int maxNotes = 64;

    // The pattern as the engine holds it (weights normalised by the caller, if at all), fixed
    // notes in 1 ... R, the cutoff in [0, 1].
    PlainRecursion(const IntervalsPattern &pattern, long double weightCutoff,
                   const std::vector<int> &fixedNotes = {});

    int noteCount() const { return count; }
    // Ratios from note 0 for notes 0 ... R, as Scale::makeWeightedTuning gives them.
    std::vector<long double> tune(std::atomic_bool &cancel);
    // The ratio of one note from note 0; 1 when cancel is set.
    long double tuneNote(int note, std::atomic_bool &cancel);
    // traversePath calls made so far.
    std::int64_t calls() const { return callCount; }

private:
    long double traverse(int targetIndex, const int *notes, int setSize,
                         const long double *products, long double pathWeight,
                         long double normaliser);
    // products[q] = the clamped product of the weights from notes[q] to every note of the set,
    // in set order; returns their sum in set order.
    long double formProducts(const int *notes, int setSize, long double *products) const;

    long double &weight(int from, int to) { return weights[std::size_t(from * count + to)]; }
    long double weightOf(int from, int to) const { return weights[std::size_t(from * count + to)]; }
    long double sizeOf(int from, int to) const { return sizes[std::size_t(from * count + to)]; }

    int count = 1;
    long double cutoff = 0;
    std::vector<long double> weights;
    // sizes[from * count + to]: the size from note `from` up to note `to`.
    std::vector<long double> sizes;
    std::vector<long double> direct;
    std::vector<char> fixed;
    std::atomic_bool *cancelFlag = nullptr;
    std::int64_t callCount = 0;
};
