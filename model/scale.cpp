/*
 * Tunes the notes of a scale from a triangular table of interval sizes and weights, row i holding
 * the intervals from note i up to the later notes. A tuned note is a geometric mean of what the
 * notes of the set say about it, with note 0 fixed at ratio 1. The setters prepare the table and,
 * when sizes change, the powers of the direct sizes that the recursion reads. tuneScale then picks
 * the equal-share mean or the weighted one; the latter goes to one of two tuners, while tuneNote
 * and traversePath define the recursion for a single note.
 */
#include "model/scale.h"

#include "model/basepowers.h"
#include "model/notetuner.h"
#include "model/setleveltuner.h"
#include "model/tuningmemory.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// One field of every interval, in the pattern's shape.
std::vector<std::vector<long double>> fieldOf(const IntervalsPattern &pattern,
                                              long double Interval::*field)
{
    std::vector<std::vector<long double>> values;
    values.reserve(pattern.size());
    for (const auto &row : pattern) {
        std::vector<long double> &out = values.emplace_back();
        out.reserve(row.size());
        for (const Interval &interval : row)
            out.push_back(interval.*field);
    }
    return values;
}

} // namespace

// The parent argument is dropped, so no parent object deletes a scale: whoever creates it owns it.
Scale::Scale(QObject *) : QObject(nullptr) {}

Scale::Scale(const IntervalsPattern &pattern, QObject *) : QObject(nullptr)
{
    // A pattern that is not triangular leaves the scale empty. Weights are kept as given here,
    // whereas setIntervalsPattern rescales them.
    if (isTriangular(pattern))
        intervalsPattern = pattern;
    updateDirectPowers();
}

std::vector<std::vector<long double>> Scale::getWeights() const
{
    return fieldOf(intervalsPattern, &Interval::weight);
}

std::vector<std::vector<long double>> Scale::getSizes() const
{
    return fieldOf(intervalsPattern, &Interval::size);
}

long double Scale::getWeightCutoff() const
{
    return weightCutoff;
}

bool Scale::unweighted() const
{
    return unweightedMode;
}

// Note 0 and notes beyond the last row are dropped, so a pattern must be set first. Duplicates do
// no harm, since isFixed only looks for a match.
void Scale::setFixedNotes(const std::vector<int> &notes)
{
    fixedNotes.clear();
    for (int note : notes) {
        if (note >= 1 && note <= rows())
            fixedNotes.push_back(note);
    }
}

std::vector<int> Scale::getFixedNotes() const
{
    return fixedNotes;
}

void Scale::normaliseWeights()
{
    if (intervalsPattern.empty())
        return;
    // A copy, not a reference: the loop below rewrites the cell it came from, and the divisor must
    // not change midway. Weights 2 and 4 become 0.5 and 1.
    long double largest = intervalsPattern[0][0].weight;
    for (const auto &row : intervalsPattern) {
        for (const Interval &interval : row)
            largest = std::max(largest, interval.weight);
    }
    for (auto &row : intervalsPattern) {
        for (Interval &interval : row)
            interval.setWeight(interval.weight / largest);
    }
}

void Scale::setThreadCount(int count)
{
    // 0 stands for the ideal thread count of the machine, resolved in makeWeightedTuning.
    threads = std::max(0, count);
}

void Scale::setMemoryBytes(std::size_t bytes)
{
    memoBytes = bytes;
}

std::size_t Scale::memoryBytes() const
{
    return memoBytes > 0 ? memoBytes : tuningMemory::defaultBytes();
}

// Raises each weight to 1 - expansionFactor: a factor of 0 changes nothing, 0.5 turns 0.25 into
// 0.5, and 1 makes positive weights all 1. A weight of 1 stays 1.
void Scale::expandWeights(long double expansionFactor)
{
    for (auto &row : intervalsPattern) {
        for (Interval &interval : row)
            interval.setWeight(powl(interval.weight, 1 - expansionFactor));
    }
}

void Scale::applyWeightFunction(SizeToWeightFunction function)
{
    for (auto &row : intervalsPattern) {
        for (Interval &interval : row)
            interval.setWeight(function(interval.size));
    }
}

void Scale::setIntervalsPattern(IntervalsPattern newIntervalsPattern)
{
    if (!isTriangular(newIntervalsPattern))
        return;
    intervalsPattern = std::move(newIntervalsPattern);
    normaliseWeights();
    updateDirectPowers();
}

void Scale::setWeightCutoff(long double newWeightCutoff)
{
    if (newWeightCutoff < 0)
        newWeightCutoff = 0;
    else if (newWeightCutoff > 1)
        newWeightCutoff = 1;
    weightCutoff = newWeightCutoff;
}

// The same row count and a triangular shape together let the setters index both tables with the
// same i and k.
bool Scale::acceptsMatrix(const std::vector<std::vector<long double>> &matrix) const
{
    return rows() >= 1 && int(matrix.size()) == rows() && isTriangular(matrix);
}

void Scale::setWeights(std::vector<std::vector<long double>> newWeights)
{
    if (acceptsMatrix(newWeights)) {
        for (std::size_t i = 0; i < intervalsPattern.size(); ++i) {
            for (std::size_t k = 0; k < intervalsPattern[i].size(); ++k)
                intervalsPattern[i][k].setWeight(newWeights[i][k]);
        }
    }
    normaliseWeights();
}

void Scale::setSizes(std::vector<std::vector<long double>> newSizes)
{
    if (!acceptsMatrix(newSizes))
        return;
    for (std::size_t i = 0; i < intervalsPattern.size(); ++i) {
        for (std::size_t k = 0; k < intervalsPattern[i].size(); ++k)
            intervalsPattern[i][k].setSize(newSizes[i][k]);
    }
    // The stored powers are built from the sizes in row 0; without this, traversePath would go on
    // using the old ones.
    updateDirectPowers();
}

void Scale::setUnweighted(bool shouldBeUnweighted)
{
    unweightedMode = shouldBeUnweighted;
}

std::vector<long double> Scale::tuneScale(std::atomic_bool &cancelationRequest,
                                          std::function<void(int)> progressCallback) const
{
    if (cancelationRequest) {
        progressCallback(0);
        return {};
    }
    std::vector<long double> result =
        unweightedMode ? makeUnWeightedTuning()
                       : makeWeightedTuning(cancelationRequest, progressCallback);
    // The flag is read again because cancellation may arrive during the work.
    progressCallback(cancelationRequest ? 0 : 100);
    return result;
}

Interval Scale::getInterval(const int &to, const int &from) const
{
    if (to == from)
        return Interval(1, 1);
    // Each pair is stored once, from the lower note to the higher: note 1 to note 3 is at [1][1].
    // The opposite direction is the reciprocal with the same weight, so a stored 3/2 reads as 2/3
    // downwards.
    if (from < to)
        return intervalsPattern[std::size_t(from)][std::size_t(to - from - 1)];
    const Interval &stored = intervalsPattern[std::size_t(to)][std::size_t(from - to - 1)];
    return Interval(1 / stored.size, stored.weight);
}

long double Scale::prodWeights(const int &note, const std::vector<int> &notes) const
{
    if (notes.empty())
        return 0;
    long double product = 1;
    for (int k : notes)
        product *= getInterval(k, note).weight;
    // Many small weights could multiply down to 0, and a sum of zeros would make the normaliser in
    // traversePath infinite.
    return clampToNormalRange(product);
}

// The divisor that makes the shares of a set add up to 1. With weights 1 for 0-1 and 0.5 for 0-2
// and 1-2, the products are 0.5, 0.5 and 0.25, the sum is 1.25 and the shares are 0.4, 0.4 and
// 0.2.
long double Scale::sumProdWeights(const std::vector<int> &notes) const
{
    long double sum = 0;
    for (int q : notes)
        sum += prodWeights(q, notes);
    return sum;
}

long double Scale::traversePath(const int &targetIndex, const std::vector<int> &notes,
                                const long double &pathWeight, const long double &normaliser,
                                std::atomic_bool &cancel) const
{
    std::int64_t calls = 0;
    const long double value =
        traversePath(targetIndex, notes, pathWeight, normaliser, cancel, calls);
    // Full batches were added during the recursion, so only the remainder is left to count.
    addWork(calls % workBatch);
    return value;
}

long double Scale::traversePath(const int &targetIndex, const std::vector<int> &notes,
                                const long double &pathWeight, const long double &normaliser,
                                std::atomic_bool &cancel, std::int64_t &calls) const
{
    // One atomic addition every workBatch calls, however many threads count.
    if ((++calls % workBatch) == 0)
        addWork(workBatch);
    // 1 is neutral in the caller's product, so the recursion unwinds quickly; the value is then no
    // tuning.
    if (cancel)
        return 1;
    const int target = notes[std::size_t(targetIndex)];
    std::vector<int> rest = notes;
    rest.erase(rest.begin() + targetIndex);
    // Shared by all the recursive calls below, since each of them works on the same remaining
    // notes.
    const long double restNormaliser = 1 / sumProdWeights(rest);
    const bool targetFixed = isFixed(target);
    long double acc = 1;
    for (int i = 0; i < int(notes.size()); ++i) {
        const int j = notes[std::size_t(i)];
        const long double e = clampToNormalRange(prodWeights(j, notes) * normaliser);
        // The direct size stands in where recursion has nothing to add or too little influence:
        // with a cutoff of 0.01, a share of 0.1 on a path of weight 0.05 gives 0.005 and stops.
        // Since the target leaves the set at each level, the recursion ends at the latest with
        // note 0 and one other.
        if (j == 0 || targetFixed || e * pathWeight <= weightCutoff || j == target) {
            acc *= directPower(target, e);
        } else {
            // Removing the target shifts later notes down by one: in {0, 1, 2} with target 1, note
            // 2 moves from index 2 to index 1.
            const int restIndex = targetIndex < i ? i - 1 : i;
            const long double x = getInterval(target, j).size *
                                  traversePath(restIndex, rest, clampToNormalRange(e * pathWeight),
                                               restNormaliser, cancel, calls);
            acc *= BasePowers::powerOf(x, e);
        }
    }
    return acc;
}

long double Scale::tuneNote(int &note, std::atomic_bool &cancel) const
{
    std::int64_t calls = 0;
    const long double value = tuneNote(note, cancel, calls);
    addWork(calls % workBatch);
    return value;
}

long double Scale::tuneNote(int &note, std::atomic_bool &cancel, std::int64_t &calls) const
{
    if (cancel)
        return 1;
    if (note == 0 || isFixed(note))
        return directSize(note);
    // Here index and note number coincide, which is why the note can be passed as the target
    // index.
    std::vector<int> all(std::size_t(rows() + 1));
    for (int n = 0; n <= rows(); ++n)
        all[std::size_t(n)] = n;
    return traversePath(note, all, 1, 1 / sumProdWeights(all), cancel, calls);
}

void Scale::addWork(std::int64_t calls) const
{
    // Relaxed order is enough for a plain count that guards no other data.
    if (work && calls != 0)
        work->fetch_add(calls, std::memory_order_relaxed);
}

std::vector<long double> Scale::makeWeightedTuning(std::atomic_bool &cancel,
                                                   std::function<void(int)> progress) const
{
    if (cancel) {
        progress(0);
        return {};
    }
    const int wanted = threads > 0 ? threads : QThread::idealThreadCount();
    // No more threads than notes: 12 rows on 16 cores give 13.
    const int used = std::clamp(wanted, 1, rows() + 1);
    std::vector<long double> result;
    if (SetLevelTuner::handles(*this, memoryBytes())) {
        try {
            result = SetLevelTuner(*this, used).tune(cancel, progress);
        } catch (const std::bad_alloc &) {
            // The levels did not fit after all, and the result is still empty: the memo bounds
            // its own memory.
        }
    }
    // Reached when the set-level tuner does not handle the scale, ran out of memory or gave
    // nothing.
    if (result.empty())
        result = NoteTuner(*this, used, memoryBytes()).tune(cancel, progress);
    progress(cancel ? 0 : 100);
    return result;
}

// Each note gets an equal share, and the path through another note uses that note's direct size,
// without recursion, fixed notes or cutoff. With sizes 1.25 for 0-1, 1.5 for 0-2 and 1.25 for 1-2,
// note 1 is the cube root of 1.25 · 1.25 · 1.2, about 1.233.
std::vector<long double> Scale::makeUnWeightedTuning() const
{
    const int count = rows() + 1;
    std::vector<long double> result(std::size_t(count), 1.0L);
    const long double e = 1.0 / count;
    for (int t = 1; t < count; ++t) {
        for (int j = 0; j < count; ++j) {
            const long double x =
                (j == 0 || j == t) ? directSize(t) : getInterval(t, j).size * directSize(j);
            result[std::size_t(t)] *= powl(x, e);
        }
    }
    return result;
}

bool Scale::isFixed(int note) const
{
    return std::find(fixedNotes.begin(), fixedNotes.end(), note) != fixedNotes.end();
}

long double Scale::directSize(int note) const
{
    return note == 0 ? 1 : intervalsPattern[0][std::size_t(note - 1)].size;
}

long double Scale::directPower(int note, long double e) const
{
    return directSizePowers[std::size_t(note)].power(e);
}

void Scale::updateDirectPowers()
{
    directSizePowers.clear();
    directSizePowers.reserve(intervalsPattern.size() + 1);
    // Note 0 gets an entry too, for size 1, so that directPower can index by note number.
    for (int note = 0; note <= rows(); ++note)
        directSizePowers.emplace_back(directSize(note));
}
