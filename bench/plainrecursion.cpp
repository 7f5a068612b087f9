/*
 * Tunes notes by depth-first recursion over shrinking note sets. The constructor lays the pattern
 * out in flat tables; tune goes through the notes, and tuneNote starts traverse on the full set
 * with its products formed. Each traverse call drops its target from the set and recurses into the
 * branches heavy enough to follow. The cancel flag and the call count are members, so one object
 * must not tune on two threads at once.
 */
#include "plainrecursion.h"

#include "model/basepowers.h"

#include <cmath>
#include <stdexcept>

PlainRecursion::PlainRecursion(const IntervalsPattern &pattern, long double weightCutoff,
                               const std::vector<int> &fixedNotes)
    : count(int(pattern.size()) + 1), cutoff(weightCutoff)
{
    // The recursion's stack arrays hold maxNotes entries, so a longer pattern must stop here.
    if (count > maxNotes)
        throw std::length_error("PlainRecursion: too many notes");
    weights.assign(std::size_t(count * count), 1.0L);
    sizes.assign(std::size_t(count * count), 1.0L);
    // Both directions as Scale::getInterval builds them: the reversed one through the Interval
    // constructor, so clamped in the same way.
    for (int from = 0; from < count; ++from) {
        for (int to = from + 1; to < count; ++to) {
            // Row `from` starts at the note above it: the interval from 2 to 5 is pattern[2][2].
            const Interval &stored = pattern[std::size_t(from)][std::size_t(to - from - 1)];
            const Interval reversed(1 / stored.size, stored.weight);
            sizes[std::size_t(from * count + to)] = stored.size;
            weight(from, to) = stored.weight;
            sizes[std::size_t(to * count + from)] = reversed.size;
            weight(to, from) = reversed.weight;
        }
    }
    direct.assign(std::size_t(count), 1.0L);
    for (int note = 1; note < count; ++note)
        direct[std::size_t(note)] = sizeOf(0, note);
    fixed.assign(std::size_t(count), 0);
    for (int note : fixedNotes) {
        // Note 0 and notes out of range are dropped silently.
        if (note >= 1 && note < count)
            fixed[std::size_t(note)] = 1;
    }
}

std::vector<long double> PlainRecursion::tune(std::atomic_bool &cancel)
{
    std::vector<long double> result;
    if (cancel)
        return result;
    // Once cancel is set, the remaining notes come out as 1, so a full-length result may still be
    // unusable.
    for (int note = 0; note < count; ++note)
        result.push_back(tuneNote(note, cancel));
    return result;
}

long double PlainRecursion::tuneNote(int note, std::atomic_bool &cancel)
{
    if (cancel)
        return 1;
    if (note == 0 || fixed[std::size_t(note)])
        return direct[std::size_t(note)];
    cancelFlag = &cancel;
    int all[maxNotes];
    for (int n = 0; n < count; ++n)
        all[n] = n;
    long double products[maxNotes];
    const long double normaliser = 1 / formProducts(all, count, products);
    return traverse(note, all, count, products, 1, normaliser);
}

long double PlainRecursion::formProducts(const int *notes, int setSize, long double *products) const
{
    long double sum = 0;
    for (int q = 0; q < setSize; ++q) {
        long double product = 1;
        for (int k = 0; k < setSize; ++k)
            product *= weightOf(notes[q], notes[k]);
        products[q] = clampToNormalRange(product);
        sum += products[q];
    }
    return sum;
}

long double PlainRecursion::traverse(int targetIndex, const int *notes, int setSize,
                                     const long double *products, long double pathWeight,
                                     long double normaliser)
{
    ++callCount;
    if (*cancelFlag)
        return 1;
    const int target = notes[targetIndex];
    const bool targetFixed = fixed[std::size_t(target)];
    long double exponents[maxNotes];
    bool follows[maxNotes];
    bool anyFollowed = false;
    for (int i = 0; i < setSize; ++i) {
        const int j = notes[i];
        exponents[i] = clampToNormalRange(products[i] * normaliser);
        // A cut branch takes the target's direct size. The cutoff itself cuts: exponent 0.25 at
        // path weight 0.25 gives 0.0625, which a cutoff of 0.0625 does not let through.
        follows[i] = !(j == 0 || targetFixed || exponents[i] * pathWeight <= cutoff || j == target);
        anyFollowed = anyFollowed || follows[i];
    }
    int rest[maxNotes];
    long double restProducts[maxNotes];
    long double restNormaliser = 0;
    if (anyFollowed) {
        for (int i = 0, r = 0; i < setSize; ++i) {
            if (i != targetIndex)
                rest[r++] = notes[i];
        }
        restNormaliser = 1 / formProducts(rest, setSize - 1, restProducts);
    }
    const long double targetDirect = direct[std::size_t(target)];
    long double acc = 1;
    for (int i = 0; i < setSize; ++i) {
        long double x = targetDirect;
        if (follows[i]) {
            // Without the target, later notes move down one place: in {0, 3, 5, 7} with target 3,
            // note 7 goes from index 3 to 2.
            const int restIndex = targetIndex < i ? i - 1 : i;
            x = sizeOf(notes[i], target) * traverse(restIndex, rest, setSize - 1, restProducts,
                                                    clampToNormalRange(exponents[i] * pathWeight),
                                                    restNormaliser);
        }
        // A weighted geometric mean: the exponents are shares of the products' sum, so they add up
        // to about 1.
        acc *= BasePowers::powerOf(x, exponents[i]);
    }
    return acc;
}
