/*
 * Tunes a scale by plain recursion over ever smaller sets of notes, each note given as a size
 * ratio from note 0. tuneScale() picks the unweighted mean or makeWeightedTuning(), which calls
 * tuneNote() per note; that starts traversePath() on the full set. Weights enter as normalised
 * exponents, so a result is a weighted geometric mean of the ways to reach a note.
 */
#include "support/literalscale.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

LiteralScale::LiteralScale(IntervalsPattern pattern, std::vector<int> fixedNotes,
                           long double weightCutoff)
    : pattern(std::move(pattern)), fixedNotes(std::move(fixedNotes)), weightCutoff(weightCutoff)
{
}

// A cancel seen at the start gives an empty list, but a later one in the weighted tuning leaves a
// full-length list with 1 for the notes not reached, so callers must look at the flag and not at
// the length.
std::vector<long double> LiteralScale::tuneScale(std::atomic_bool &cancel, bool unweighted,
                                                 const std::function<void(int)> &progress) const
{
    if (cancel) {
        progress(0);
        return {};
    }
    std::vector<long double> result =
        unweighted ? makeUnWeightedTuning() : makeWeightedTuning(cancel, progress);
    progress(cancel ? 0 : 100);
    return result;
}

std::vector<long double>
LiteralScale::makeWeightedTuning(std::atomic_bool &cancel,
                                 const std::function<void(int)> &progress) const
{
    if (cancel) {
        progress(0);
        return {};
    }
    const int rows = int(pattern.size());
    std::vector<long double> result;
    for (int t = 0; t <= rows; ++t) {
        result.push_back(tuneNote(t, cancel));
        progress(rows == 0 ? 100 : int(float(t) * 100.0f / float(rows)));
    }
    progress(cancel ? 0 : 100);
    return result;
}

std::vector<long double> LiteralScale::makeUnWeightedTuning() const
{
    const int rows = int(pattern.size());
    const int count = rows + 1;
    std::vector<long double> result(count, 1.0L);
    // Divided in double and then widened; 1.0L here could change the last bits of the results.
    const long double e = 1.0 / count;
    for (int t = 1; t <= rows; ++t) {
        for (int j = 0; j <= rows; ++j) {
            const long double x =
                (j == 0 || j == t) ? direct(t) : getInterval(t, j).size * direct(j);
            result[t] *= powl(x, e);
        }
    }
    return result;
}

long double LiteralScale::tuneNote(int note, std::atomic_bool &cancel) const
{
    if (cancel)
        return 1;
    if (note == 0 || isFixed(note))
        return direct(note);
    std::vector<int> all;
    for (int n = 0; n <= int(pattern.size()); ++n)
        all.push_back(n);
    const long double normaliser = 1 / sumProdWeights(all);
    return traversePath(note, all, 1, normaliser, cancel);
}

// With equal weights, notes 0, 1, 2 and sizes 1.25 (0 to 1), 1.5 (0 to 2) and 1.25 (1 to 2),
// target 1 takes 1.25 twice directly and 1 / 1.25 * 1.5 = 1.2 through note 2, each to the power
// 1/3: about 1.233, if the cutoff is below 1/3.
long double LiteralScale::traversePath(int targetIndex, const std::vector<int> &notes,
                                       long double pathWeight, long double normaliser,
                                       std::atomic_bool &cancel) const
{
    ++callCount;
    if (cancel)
        return 1;
    const int target = notes[targetIndex];
    std::vector<int> rest = notes;
    // Each level drops its target and never note 0, so the recursion ends at the latest when only
    // 0 and the target are left.
    rest.erase(rest.begin() + targetIndex);
    const long double restNormaliser = 1 / sumProdWeights(rest);
    long double acc = 1;
    for (int i = 0; i < int(notes.size()); ++i) {
        const int j = notes[i];
        const long double e = clampToNormalRange(prodWeights(j, notes) * normaliser);
        long double x;
        if (j == 0 || isFixed(target) || e * pathWeight <= weightCutoff || j == target) {
            x = direct(target);
        } else {
            // Erasing the target moved the later notes down by one: in 0, 1, 2 with target 1, note
            // 2 goes from index 2 to 1.
            const int restIndex = targetIndex < i ? i - 1 : i;
            x = getInterval(target, j).size * traversePath(restIndex, rest,
                                                           clampToNormalRange(e * pathWeight),
                                                           restNormaliser, cancel);
        }
        acc *= powl(x, e);
    }
    return acc;
}

Interval LiteralScale::getInterval(int to, int from) const
{
    if (to == from)
        return Interval(1, 1);
    // The pattern holds upward intervals; a downward one is the reciprocal size with the same
    // weight.
    if (from < to)
        return pattern[from][to - from - 1];
    const Interval &stored = pattern[to][from - to - 1];
    return Interval(1 / stored.size, stored.weight);
}

long double LiteralScale::prodWeights(int note, const std::vector<int> &notes) const
{
    if (notes.empty())
        return 0;
    long double product = 1;
    for (int k : notes)
        product *= getInterval(k, note).weight;
    return clampToNormalRange(product);
}

long double LiteralScale::sumProdWeights(const std::vector<int> &notes) const
{
    long double sum = 0;
    for (int q : notes)
        sum += prodWeights(q, notes);
    return sum;
}

bool LiteralScale::isFixed(int note) const
{
    return std::find(fixedNotes.begin(), fixedNotes.end(), note) != fixedNotes.end();
}

long double LiteralScale::direct(int note) const
{
    return note == 0 ? 1 : pattern[0][note - 1].size;
}

} // namespace testsupport
