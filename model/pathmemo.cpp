#include "model/pathmemo.h"

#include "model/interval.h"
#include "model/scale.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr long double infinity = std::numeric_limits<long double>::infinity();
constexpr long double notANumber = std::numeric_limits<long double>::quiet_NaN();
constexpr std::int32_t none = -1;
constexpr std::int32_t unknown = -2;

// The note at a position of the ascending set.
int noteAt(std::uint64_t mask, int position)
{
    for (int p = 0; p < position; ++p)
        mask &= mask - 1;
    return std::countr_zero(mask);
}

std::size_t placeOf(std::uint64_t mask, std::size_t wrap)
{
    const std::uint64_t mixed = mask * 0x9E3779B97F4A7C15ULL;
    return std::size_t(mixed ^ (mixed >> 29)) & wrap;
}

long double above(long double x)
{
    return nextafterl(x, infinity);
}

// Smallest x >= 0 that passes a test that is monotone in x (false below some point, true from
// there on), found by single steps from a guess within a few units in the last place of it.
// NaN when the guess was further off: the caller then keeps a narrower range.
template <typename Test> long double smallestPassing(long double guess, Test passes)
{
    constexpr int maxSteps = 8;
    long double x = guess;
    if (passes(x)) {
        for (int step = 0; step < maxSteps; ++step) {
            if (x == 0)
                return 0;
            const long double below = nextafterl(x, 0);
            if (!passes(below))
                return x;
            x = below;
        }
        return notANumber;
    }
    for (int step = 0; step < maxSteps; ++step) {
        x = above(x);
        if (passes(x))
            return x;
    }
    return notANumber;
}

// The path weights a for which clampToNormalRange(e * a), the path weight handed to a branch,
// lies in [lo, hi), narrowed around `at` where a bound is not found exactly.
void narrowThroughBranch(long double e, long double lo, long double hi, long double at,
                         long double &rangeLo, long double &rangeHi)
{
    constexpr long double lowest = std::numeric_limits<long double>::min();
    constexpr long double highest = std::numeric_limits<long double>::max();
    if (lo > lowest) {
        const long double from =
            smallestPassing(lo / e, [&](long double a) { return clampToNormalRange(e * a) >= lo; });
        rangeLo = std::max(rangeLo, std::isnan(from) ? at : from);
    }
    if (hi <= highest) {
        const long double to =
            smallestPassing(hi / e, [&](long double a) { return clampToNormalRange(e * a) >= hi; });
        rangeHi = std::min(rangeHi, std::isnan(to) ? above(at) : to);
    }
}

} // namespace

bool PathMemo::handles(const Scale &scale)
{
    const std::vector<std::vector<long double>> weights = scale.getWeights();
    if (weights.size() + 1 > std::size_t(maxNotes))
        return false;
    constexpr long double lowest = std::numeric_limits<long double>::min();
    constexpr long double highest = std::numeric_limits<long double>::max();
    for (const auto &row : weights) {
        for (long double w : row) {
            if (!(w >= lowest && w <= highest))
                return false;
        }
    }
    return true;
}

PathMemo::PathMemo(const Scale &scale, std::size_t byteLimit)
    : scale(scale), noteCount(int(scale.getSizes().size()) + 1), cutoff(scale.getWeightCutoff()),
      byteLimit(byteLimit), noteSlots(std::size_t(noteCount)), entryPool(1)
{
    const std::size_t cells = std::size_t(noteCount) * std::size_t(noteCount);
    weight.resize(cells);
    size.resize(cells);
    for (int i = 0; i < noteCount; ++i) {
        for (int k = 0; k < noteCount; ++k) {
            const Interval interval = scale.getInterval(k, i);
            weight[std::size_t(i * noteCount + k)] = interval.weight;
            size[std::size_t(i * noteCount + k)] = interval.size;
        }
        direct.push_back(scale.getInterval(i, 0).size);
    }
    fixed.assign(std::size_t(noteCount), 0);
    for (int note : scale.getFixedNotes())
        fixed[std::size_t(note)] = 1;
}

long double PathMemo::tuneNote(int note, std::atomic_bool &cancelFlag)
{
    cancel = &cancelFlag;
    if (cancelFlag)
        return 1;
    if (note == 0 || fixed[std::size_t(note)])
        return direct[std::size_t(note)];
    const std::uint64_t all = noteCount == 64 ? ~0ULL : (1ULL << noteCount) - 1;
    const std::int32_t record = recordOf(all);
    if (record == none)
        return scale.tuneNote(note, cancelFlag);
    return evaluate(record, note, 1).value;
}

std::size_t PathMemo::bytes() const
{
    return noteSlots.bytes() + entryPool.bytes() + recordMasks.capacity() * sizeof(std::uint64_t) +
           tableKeys.capacity() * sizeof(std::uint64_t) +
           tableRecords.capacity() * sizeof(std::int32_t);
}

bool PathMemo::roomFor(std::size_t moreBytes) const
{
    return bytes() + moreBytes <= byteLimit;
}

PathMemo::Span PathMemo::evaluate(std::int32_t record, int targetPosition, long double pathWeight)
{
    ++callCount;
    if (cancel->load()) {
        cancelled = true;
        return {1, pathWeight, above(pathWeight)};
    }
    Span span;
    if (lookUp(record, targetPosition, pathWeight, span))
        return span;

    const std::uint64_t mask = recordMasks[std::size_t(record)];
    const Slot *setSlots = noteSlots.record(std::size_t(record));
    const int t = noteAt(mask, targetPosition);
    std::int32_t rest = unknown;
    const bool targetFixed = fixed[std::size_t(t)];
    const long double targetDirect = direct[std::size_t(t)];

    long double lo = 0;
    long double hi = infinity;
    long double acc = 1;
    std::uint64_t bits = mask;
    for (int position = 0; bits != 0; ++position, bits &= bits - 1) {
        const int j = std::countr_zero(bits);
        const Slot &slot = setSlots[position];
        const long double e = slot.exponent;
        long double x;
        if (j == 0 || targetFixed || j == t) {
            x = targetDirect;
        } else if (e * pathWeight <= cutoff) {
            x = targetDirect;
            hi = std::min(hi, std::isnan(slot.followFrom) ? above(pathWeight) : slot.followFrom);
        } else {
            lo = std::max(lo, std::isnan(slot.followFrom) ? pathWeight : slot.followFrom);
            const long double branchWeight = clampToNormalRange(e * pathWeight);
            const int restPosition = targetPosition < position ? position - 1 : position;
            if (rest == unknown)
                rest = recordWithout(record, targetPosition);
            const Span branch =
                rest == none ? evaluatePlainly(mask & ~(1ULL << t), restPosition, branchWeight)
                             : evaluate(rest, restPosition, branchWeight);
            narrowThroughBranch(e, branch.lo, branch.hi, pathWeight, lo, hi);
            x = size[std::size_t(j * noteCount + t)] * branch.value;
        }
        acc *= powl(x, e);
    }
    span = {acc, lo, hi};
    if (!cancelled)
        store(record, targetPosition, span);
    return span;
}

PathMemo::Span PathMemo::evaluatePlainly(std::uint64_t mask, int targetPosition,
                                         long double pathWeight)
{
    ++callCount;
    const std::vector<int> notes = notesOf(mask);
    const long double normaliser = 1 / scale.sumProdWeights(notes);
    const long double value =
        scale.traversePath(targetPosition, notes, pathWeight, normaliser, *cancel);
    return {value, pathWeight, above(pathWeight)};
}

bool PathMemo::lookUp(std::int32_t record, int targetPosition, long double pathWeight, Span &span)
{
    std::int32_t index = noteSlots.record(std::size_t(record))[targetPosition].entries;
    while (index != none) {
        const Entry &entry = *entryPool.record(std::size_t(index));
        if (entry.lo <= pathWeight && pathWeight < entry.hi) {
            span = {entry.value, entry.lo, entry.hi};
            return true;
        }
        index = entry.next;
    }
    return false;
}

void PathMemo::store(std::int32_t record, int targetPosition, const Span &span)
{
    if (!roomFor(entryPool.growthBytes()))
        return;
    const auto index = std::int32_t(entryPool.add());
    Slot &slot = noteSlots.record(std::size_t(record))[targetPosition];
    *entryPool.record(std::size_t(index)) = {span.value, span.lo, span.hi, slot.entries};
    slot.entries = index;
}

std::int32_t PathMemo::recordWithout(std::int32_t record, int targetPosition)
{
    Slot &slot = noteSlots.record(std::size_t(record))[targetPosition];
    if (slot.without != none)
        return slot.without;
    const std::uint64_t mask = recordMasks[std::size_t(record)];
    const std::int32_t rest = recordOf(mask & ~(1ULL << noteAt(mask, targetPosition)));
    if (rest != none)
        slot.without = rest;
    return rest;
}

std::int32_t PathMemo::recordOf(std::uint64_t mask)
{
    const std::int32_t found = findRecord(mask);
    if (found != none)
        return found;
    if ((recordMasks.size() + 1) * 2 > tableKeys.size() && !growTable())
        return none;
    const std::size_t moreBytes =
        noteSlots.growthBytes() + (recordMasks.size() == recordMasks.capacity()
                                       ? recordMasks.capacity() * 2 * sizeof(std::uint64_t)
                                       : 0);
    if (!roomFor(moreBytes))
        return none;
    const auto record = std::int32_t(noteSlots.add());
    recordMasks.push_back(mask);
    fillRecord(record, mask);
    insertRecord(mask, record);
    return record;
}

void PathMemo::fillRecord(std::int32_t record, std::uint64_t mask)
{
    Slot *setSlots = noteSlots.record(std::size_t(record));
    // Products and their sum in list order, as prodWeights and sumProdWeights form them.
    int position = 0;
    long double sum = 0;
    for (std::uint64_t bits = mask; bits != 0; bits &= bits - 1, ++position) {
        const long double *row = &weight[std::size_t(std::countr_zero(bits) * noteCount)];
        long double product = 1;
        for (std::uint64_t others = mask; others != 0; others &= others - 1)
            product *= row[std::countr_zero(others)];
        setSlots[position].exponent = clampToNormalRange(product);
        sum += setSlots[position].exponent;
    }
    const long double normaliser = 1 / sum;
    for (int p = 0; p < position; ++p) {
        Slot &slot = setSlots[p];
        slot.exponent = clampToNormalRange(slot.exponent * normaliser);
        slot.followFrom = followThreshold(slot.exponent);
        slot.entries = none;
        slot.without = none;
    }
}

// Smallest path weight a for which the branch with exponent e is followed, that is for which
// e * a <= cutoff fails.
long double PathMemo::followThreshold(long double e) const
{
    if (std::isnan(cutoff))
        return 0;
    const long double guess =
        cutoff == 0 ? std::numeric_limits<long double>::denorm_min() / e / 2 : cutoff / e;
    return smallestPassing(guess, [&](long double a) { return !(e * a <= cutoff); });
}

std::int32_t PathMemo::findRecord(std::uint64_t mask) const
{
    if (tableKeys.empty())
        return none;
    const std::size_t wrap = tableKeys.size() - 1;
    for (std::size_t place = placeOf(mask, wrap);; place = (place + 1) & wrap) {
        if (tableKeys[place] == mask)
            return tableRecords[place];
        if (tableKeys[place] == 0)
            return none;
    }
}

void PathMemo::insertRecord(std::uint64_t mask, std::int32_t record)
{
    const std::size_t wrap = tableKeys.size() - 1;
    std::size_t place = placeOf(mask, wrap);
    while (tableKeys[place] != 0)
        place = (place + 1) & wrap;
    tableKeys[place] = mask;
    tableRecords[place] = record;
}

bool PathMemo::growTable()
{
    const std::size_t places = std::max<std::size_t>(1024, tableKeys.size() * 2);
    if (!roomFor(places * (sizeof(std::uint64_t) + sizeof(std::int32_t))))
        return false;
    std::vector<std::uint64_t> keys(places, 0);
    std::vector<std::int32_t> records(places, none);
    const std::size_t wrap = places - 1;
    for (std::size_t old = 0; old < tableKeys.size(); ++old) {
        if (tableKeys[old] == 0)
            continue;
        std::size_t place = placeOf(tableKeys[old], wrap);
        while (keys[place] != 0)
            place = (place + 1) & wrap;
        keys[place] = tableKeys[old];
        records[place] = tableRecords[old];
    }
    tableKeys.swap(keys);
    tableRecords.swap(records);
    return true;
}

std::vector<int> PathMemo::notesOf(std::uint64_t mask) const
{
    std::vector<int> notes;
    for (std::uint64_t bits = mask; bits != 0; bits &= bits - 1)
        notes.push_back(std::countr_zero(bits));
    return notes;
}
