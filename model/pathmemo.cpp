#include "model/pathmemo.h"

#include "model/interval.h"
#include "model/scale.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr long double infinity = std::numeric_limits<long double>::infinity();
constexpr long double notANumber = std::numeric_limits<long double>::quiet_NaN();
constexpr long double lowest = std::numeric_limits<long double>::min();
constexpr long double highest = std::numeric_limits<long double>::max();
constexpr std::int32_t none = -1;
constexpr std::int32_t unknown = -2;
// Small enough to stay in the processor's cache, and an eighth of the memo's bytes at most.
int powerCacheBits(std::size_t byteLimit, int maxBits)
{
    int bits = -1;
    while (bits < maxBits && (std::size_t(32) << (bits + 1)) <= byteLimit / 8)
        ++bits;
    return bits;
}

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

// The next long double above or below x >= 0, as nextafterl gives it, on the x87 format:
// a 64-bit significand with an explicit leading bit, then the biased exponent.
constexpr std::uint64_t leadingBit = 1ULL << 63;

long double above(long double x)
{
    std::uint64_t m;
    std::uint16_t exponent;
    std::memcpy(&m, &x, 8);
    std::memcpy(&exponent, reinterpret_cast<const char *>(&x) + 8, 2);
    if (exponent >= 0x7FFF)
        return nextafterl(x, infinity);
    ++m;
    if (m == 0) {
        m = leadingBit;
        ++exponent;
    } else if (exponent == 0 && m == leadingBit) {
        exponent = 1;
    }
    std::memcpy(&x, &m, 8);
    std::memcpy(reinterpret_cast<char *>(&x) + 8, &exponent, 2);
    return x;
}

long double below(long double x)
{
    std::uint64_t m;
    std::uint16_t exponent;
    std::memcpy(&m, &x, 8);
    std::memcpy(&exponent, reinterpret_cast<const char *>(&x) + 8, 2);
    if (x == 0 || exponent >= 0x7FFF)
        return nextafterl(x, 0);
    if (m == leadingBit && exponent > 1) {
        m = ~0ULL;
        --exponent;
    } else if (m == leadingBit && exponent == 1) {
        m = leadingBit - 1;
        exponent = 0;
    } else {
        --m;
    }
    std::memcpy(&x, &m, 8);
    std::memcpy(reinterpret_cast<char *>(&x) + 8, &exponent, 2);
    return x;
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
            const long double lower = below(x);
            if (!passes(lower))
                return x;
            x = lower;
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

// The first entry whose range starts above the path weight.
template <typename List> auto firstAbove(List &list, long double pathWeight)
{
    return std::upper_bound(list.begin(), list.end(), pathWeight,
                            [](long double a, const auto &entry) { return a < entry.lo; });
}

} // namespace

bool PathMemo::handles(const Scale &scale)
{
    const std::vector<std::vector<long double>> weights = scale.getWeights();
    if (weights.size() + 1 > std::size_t(maxNotes))
        return false;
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
      byteLimit(byteLimit), noteSlots(std::size_t(noteCount)), nodes(1),
      directPool(std::size_t(noteCount)), powers(powerCacheBits(byteLimit, 16))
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
    return noteSlots.bytes() + nodes.bytes() + directPool.bytes() + entryBytes + powers.bytes() +
           recordMasks.capacity() * sizeof(std::uint64_t) +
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
        return {1, pathWeight, above(pathWeight), nullptr};
    }
    Node *node = nodeOf(record, targetPosition);
    Span span;
    if (node && lookUp(node, pathWeight, span))
        return span;
    if (node && !node->entries.empty())
        keepDirectTerms(node);

    const std::uint64_t mask = recordMasks[std::size_t(record)];
    const Slot *setSlots = noteSlots.record(std::size_t(record));
    const int t = noteAt(mask, targetPosition);
    const bool targetFixed = fixed[std::size_t(t)];
    const long double targetDirect = direct[std::size_t(t)];
    std::int32_t rest = unknown;

    long double lo = 0;
    long double hi = infinity;
    long double acc = 1;
    std::uint64_t bits = mask;
    for (int position = 0; bits != 0; ++position, bits &= bits - 1) {
        const int j = std::countr_zero(bits);
        const Slot &slot = setSlots[position];
        const long double e = slot.exponent;
        if (j == 0 || targetFixed || j == t) {
            acc *= directTerm(node, position, targetDirect, e);
        } else if (e * pathWeight <= cutoff) {
            hi = std::min(hi, std::isnan(slot.followFrom) ? above(pathWeight) : slot.followFrom);
            acc *= directTerm(node, position, targetDirect, e);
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
            const long double x = size[std::size_t(j * noteCount + t)] * branch.value;
            acc *= branchTerm(branch, t, x, e);
        }
    }
    span = {acc, lo, hi, nullptr};
    if (node && !cancelled)
        span.entry = store(node, pathWeight, span);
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
    return {value, pathWeight, above(pathWeight), nullptr};
}

long double PathMemo::branchTerm(const Span &branch, int target, long double x, long double e)
{
    Entry *entry = branch.entry;
    if (!entry)
        return powers.power(x, e);
    if (entry->parentTarget != target) {
        entry->parentTerm = powers.power(x, e);
        entry->parentTarget = target;
    }
    return entry->parentTerm;
}

long double PathMemo::directTerm(Node *node, int position, long double x, long double e)
{
    if (!node || node->directTerms == none)
        return powers.power(x, e);
    long double *terms = directPool.record(std::size_t(node->directTerms));
    const std::uint64_t bit = 1ULL << position;
    if (!(node->directKnown & bit)) {
        terms[position] = powers.power(x, e);
        node->directKnown |= bit;
    }
    return terms[position];
}

// Only (target, set) pairs met at more than one range of path weights keep their powers of
// the direct size: most pairs are computed once.
void PathMemo::keepDirectTerms(Node *node)
{
    if (node->directTerms != none || !roomFor(directPool.growthBytes()))
        return;
    node->directTerms = std::int32_t(directPool.add());
}

PathMemo::Node *PathMemo::nodeOf(std::int32_t record, int targetPosition)
{
    Slot &slot = noteSlots.record(std::size_t(record))[targetPosition];
    if (slot.node == none) {
        if (!roomFor(nodes.growthBytes()))
            return nullptr;
        slot.node = std::int32_t(nodes.add());
    }
    return nodes.record(std::size_t(slot.node));
}

bool PathMemo::lookUp(const Node *node, long double pathWeight, Span &span)
{
    const std::vector<Entry> &list = node->entries;
    const auto next = firstAbove(list, pathWeight);
    if (next == list.begin())
        return false;
    const Entry &entry = *(next - 1);
    if (!(pathWeight < entry.hi))
        return false;
    span = {entry.value, entry.lo, entry.hi, const_cast<Entry *>(&entry)};
    return true;
}

// The path weight lies in no stored range of the node (lookUp said so), so cutting the new
// range back to its neighbours keeps the ranges disjoint and ordered.
PathMemo::Entry *PathMemo::store(Node *node, long double pathWeight, Span span)
{
    std::vector<Entry> &list = node->entries;
    if (list.size() == list.capacity() &&
        !roomFor(std::max<std::size_t>(list.capacity(), 1) * 2 * sizeof(Entry)))
        return nullptr;
    const auto next = firstAbove(list, pathWeight);
    if (next != list.begin())
        span.lo = std::max(span.lo, (next - 1)->hi);
    if (next != list.end())
        span.hi = std::min(span.hi, next->lo);
    const std::size_t before = list.capacity();
    const auto stored = list.insert(next, {span.value, span.lo, span.hi, 0, none});
    entryBytes += (list.capacity() - before) * sizeof(Entry);
    ++entryCount;
    return &*stored;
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
    int count = 0;
    long double sum = 0;
    for (std::uint64_t bits = mask; bits != 0; bits &= bits - 1, ++count) {
        const long double *row = &weight[std::size_t(std::countr_zero(bits) * noteCount)];
        long double product = 1;
        for (std::uint64_t others = mask; others != 0; others &= others - 1)
            product *= row[std::countr_zero(others)];
        setSlots[count].exponent = clampToNormalRange(product);
        sum += setSlots[count].exponent;
    }
    const long double normaliser = 1 / sum;
    for (int p = 0; p < count; ++p) {
        Slot &slot = setSlots[p];
        slot.exponent = clampToNormalRange(slot.exponent * normaliser);
        slot.followFrom = followThreshold(slot.exponent);
        slot.node = none;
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
