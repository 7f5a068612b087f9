/*
 * Forms a note's value as a product of powers over a set of notes held as a bit mask, following a
 * branch into the set without the target where exponent times path weight exceeds the cutoff. A
 * value is stored with a half-open range of path weights that lead to it, so a later visit within
 * that range is a lookup. On a miss evaluate computes and stores, and compute recurses through
 * branchTerm, narrowing its own range by the branch's. No node lock is held while computing, so
 * two threads may form the same value. Scale computes the sets the byte limit refuses.
 */
#include "standardpathmemo.h"

#include "model/interval.h"
#include "model/packedlongdouble.h"
#include "model/pathweightbounds.h"
#include "model/powercache.h"
#include "model/rangesearch.h"
#include "model/scale.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

using pathWeightBounds::above;

// Bits 0 to count - 1 set: 3 gives binary 111. 64 has its own case because shifting a 64-bit value
// by 64 is undefined.
std::uint64_t everyNote(int count)
{
    return count == 64 ? ~0ULL : (1ULL << count) - 1;
}

// Turns a position in the ascending list of a set's notes into the note itself. For mask 10110 and
// position 1, one pass clears bit 1 and the lowest bit left is note 2. The position must be below
// the number of set bits.
int noteAt(std::uint64_t mask, int position)
{
    for (int p = 0; p < position; ++p)
        mask &= mask - 1;
    return std::countr_zero(mask);
}

// The engine's search, over vectors.
template <typename Entry>
std::ptrdiff_t holding(const std::vector<long double> &starts, const std::vector<Entry> &entries,
                       long double pathWeight)
{
    return rangeSearch::holding(starts.data(), entries.data(), starts.size(), pathWeight);
}

} // namespace

// The shared state of one set of notes. All three arrays are indexed by position in the set, not
// by note number; nodes and without take the target's position.
struct StandardPathMemo::SetRecord
{
    std::vector<Slot> noteSlots;
    std::unique_ptr<Node[]> nodes;
    std::unique_ptr<std::atomic<SetRecord *>[]> without;
};

// The initialiser of keepsDirectTerms reads intervals, so intervals must stay declared before it
// in the class.
StandardPathMemo::StandardPathMemo(const Scale &scale, PowerCache &powers, std::size_t byteLimit)
    : scale(scale), powers(powers), noteCount(scale.noteCount()), cutoff(scale.getWeightCutoff()),
      byteLimit(byteLimit), intervals(scale),
      keepsDirectTerms(!std::all_of(intervals.directPowers.begin(), intervals.directPowers.end(),
                                    [](const BasePowers &p) { return p.usesLog(); }))
{
}

// Defined here because the map's unique_ptr needs the complete SetRecord to delete it.
StandardPathMemo::~StandardPathMemo() = default;

// Books the bytes before the caller allocates. The count only grows: entries that join erases are
// not given back.
bool StandardPathMemo::roomFor(std::size_t bytes)
{
    if (byteCount.load(std::memory_order_relaxed) + bytes > byteLimit)
        return false;
    byteCount.fetch_add(bytes, std::memory_order_relaxed);
    return true;
}

long double StandardPathMemo::tuneNote(int note, std::atomic_bool &cancel)
{
    if (cancel)
        return 1;
    if (note == 0 || intervals.fixed[std::size_t(note)])
        return intervals.direct[std::size_t(note)];
    const std::uint64_t all = everyNote(noteCount);
    SetRecord *record = recordOf(all);
    if (!record)
        return scale.tuneNote(note, cancel);
    Walk walk{&cancel, false};
    // In the full set a note's position equals its number, so note serves as the target position.
    // The walk starts at path weight 1, and -1 says there is no parent to reuse a term for.
    return evaluate(walk, all, record, note, 1, -1).value;
}

// Computes one branch of a note ahead of tuneNote and drops the result; what counts is the entry
// left in the memo. It returns early where tuneNote would not follow the branch.
void StandardPathMemo::tuneBranch(int note, int branch, std::atomic_bool &cancel)
{
    if (cancel || note == 0 || intervals.fixed[std::size_t(note)] || branch == 0 || branch == note)
        return;
    const std::uint64_t all = everyNote(noteCount);
    SetRecord *record = recordOf(all);
    if (!record)
        return;
    const long double e = record->noteSlots[std::size_t(branch)].exponent;
    if (e * 1.0L <= cutoff)
        return;
    SetRecord *rest = recordWithout(record, all, note);
    if (!rest)
        return;
    Walk walk{&cancel, false};
    // Removing note shifts the later notes down by one: without note 2, branch 5 sits at position
    // 4. The weight is formed just as branchTerm forms it at path weight 1, so tuneNote looks up
    // the same one.
    evaluate(walk, all & ~(1ULL << note), rest, note < branch ? branch - 1 : branch,
             clampToNormalRange(e * 1.0L), note);
}

StandardPathMemo::Span StandardPathMemo::evaluate(Walk &walk, std::uint64_t mask, SetRecord *record,
                                                  int targetPosition, long double pathWeight,
                                                  int parentTarget)
{
    // The 1 returned here is only a placeholder. Marking the walk keeps the products built from it
    // out of the memo on the way back up.
    if (walk.cancel->load()) {
        walk.cancelled = true;
        return {1, pathWeight, above(pathWeight), 0, false, nullptr};
    }
    Node &node = record->nodes[std::size_t(targetPosition)];
    DirectTerms directTerms;
    Span span;
    if (answer(node, pathWeight, parentTarget, span, directTerms))
        return span;
    Call call{mask, record, targetPosition, noteAt(mask, targetPosition), pathWeight};
    span = compute(walk, call, directTerms);
    span.node = &node;
    if (!walk.cancelled)
        keep(node, pathWeight, span, directTerms);
    return span;
}

// On a hit fills span; on a miss copies the node's direct terms into directTerms, so that compute
// can use them without the lock.
bool StandardPathMemo::answer(Node &node, long double pathWeight, int parentTarget, Span &span,
                              DirectTerms &directTerms)
{
    const std::lock_guard lock(node.lock);
    if (const std::ptrdiff_t at = holding(node.starts, node.entries, pathWeight); at >= 0) {
        const Entry &entry = node.entries[std::size_t(at)];
        // The stored term was raised to the exponent of one parent's set, so it serves only that
        // same parent target.
        const bool hasTerm = parentTarget != -1 && entry.parentTarget == parentTarget;
        span = {
            entry.value, node.starts[std::size_t(at)], entry.hi, entry.parentTerm, hasTerm, &node,
            int(at)};
        return true;
    }
    if (keepsDirectTerms && node.directTerms.empty() &&
        roomFor(std::size_t(noteCount) * sizeof(long double)))
        node.directTerms.assign(std::size_t(noteCount), 0.0L);
    directTerms.firstForNode = node.entries.empty() && !node.directTerms.empty();
    if (!node.directTerms.empty()) {
        directTerms.known = node.directKnown;
        for (std::uint64_t bits = node.directKnown; bits != 0; bits &= bits - 1) {
            const int position = std::countr_zero(bits);
            directTerms.terms[position] = node.directTerms[std::size_t(position)];
        }
    }
    return false;
}

StandardPathMemo::Span StandardPathMemo::compute(Walk &walk, Call &call, DirectTerms &directTerms)
{
    const Slot *setSlots = call.record->noteSlots.data();
    // For a fixed target no branch is followed, so the path weight does not affect the value and
    // the range stays 0 to infinity.
    const bool targetFixed = intervals.fixed[std::size_t(call.target)];
    long double acc = 1;
    std::uint64_t bits = call.mask;
    for (int position = 0; bits != 0; ++position, bits &= bits - 1) {
        const int j = std::countr_zero(bits);
        const long double e = setSlots[position].exponent;
        const long double followFrom = setSlots[position].followFrom;
        if (j == 0 || targetFixed || j == call.target) {
            acc *= directTerm(position, call.target, e, directTerms);
        } else if (e * call.pathWeight <= cutoff) {
            // followFrom is the path weight at which this note's branch starts to be followed.
            // With cutoff 0.01 and e 0.1 it is about 0.1: weight 0.05 stays direct and lowers hi
            // to it, while weight 0.5 follows and raises lo to it. Where it is NaN, that side of
            // the range closes right at the current weight.
            call.hi =
                std::min(call.hi, std::isnan(followFrom) ? above(call.pathWeight) : followFrom);
            acc *= directTerm(position, call.target, e, directTerms);
        } else {
            call.lo = std::max(call.lo, std::isnan(followFrom) ? call.pathWeight : followFrom);
            acc *= branchTerm(walk, call, position, j, e);
        }
    }
    return {acc, call.lo, call.hi, 0, false, nullptr};
}

long double StandardPathMemo::directTerm(int position, int target, long double e,
                                         DirectTerms &directTerms)
{
    const BasePowers &direct = intervals.directPowers[std::size_t(target)];
    if (direct.usesLog())
        return direct.power(e);
    const std::uint64_t bit = 1ULL << position;
    if (!(directTerms.known & bit)) {
        const long double x = direct.base();
        directTerms.terms[position] = directTerms.firstForNode ? powl(x, e) : powers.power(x, e);
        directTerms.known |= bit;
        // found marks what this computation added, which is what keep copies into the node.
        directTerms.found |= bit;
    }
    return directTerms.terms[position];
}

long double StandardPathMemo::branchTerm(Walk &walk, Call &call, int position, int j, long double e)
{
    const long double branchWeight = clampToNormalRange(e * call.pathWeight);
    const int restPosition = call.targetPosition < position ? position - 1 : position;
    const std::uint64_t restMask = call.mask & ~(1ULL << call.target);
    // Looked up once per call, at the first branch followed, and null is remembered too. All
    // branches of a call share the set without its target.
    if (!call.restKnown) {
        call.rest = recordWithout(call.record, call.mask, call.targetPosition);
        call.restKnown = true;
    }
    const Span branch =
        !call.rest ? evaluatePlainly(walk, restMask, restPosition, branchWeight)
                   : evaluate(walk, restMask, call.rest, restPosition, branchWeight, call.target);
    const long double x = intervals.size[std::size_t(j * noteCount + call.target)] * branch.value;
    if (!branch.hasParentTerm)
        powers.prefetch(x, e);
    // Maps the branch's range back to this call's path weights: with e 0.25, a branch range of 0.1
    // to 0.2 allows about 0.4 to 0.8. This must come before the early return, since a reused term
    // limits the range just as a new one does.
    pathWeightBounds::narrowThroughBranch(e, branch.lo, branch.hi, call.pathWeight, call.lo,
                                          call.hi);
    if (branch.hasParentTerm)
        return branch.parentTerm;
    const long double term = powers.power(x, e);
    if (branch.node && !walk.cancelled)
        rememberParentTerm(branch, branchWeight, call.target, term);
    return term;
}

void StandardPathMemo::keep(Node &node, long double pathWeight, Span &span,
                            const DirectTerms &directTerms)
{
    const std::lock_guard lock(node.lock);
    const std::size_t at =
        rangeSearch::firstStartingAbove(node.starts.data(), node.starts.size(), pathWeight);
    long double lo = span.lo;
    long double hi = span.hi;
    // Clipping to the neighbours keeps the ranges sorted and disjoint, which the searches over
    // starts rely on.
    if (at > 0)
        lo = std::max(lo, node.entries[at - 1].hi);
    if (at < node.starts.size())
        hi = std::min(hi, node.starts[at]);
    // Another thread stored a range holding this weight in the meantime, so only its index is
    // noted.
    if (at > 0 && pathWeight < node.entries[at - 1].hi) {
        span.entry = int(at - 1);
    } else if (!join(node, at, lo, hi, span) && roomFor(sizeof(long double) + sizeof(Entry))) {
        const auto offset = std::ptrdiff_t(at);
        node.starts.insert(node.starts.begin() + offset, lo);
        node.entries.insert(node.entries.begin() + offset, Entry{span.value, hi, 0.0L, -1});
        span.entry = int(at);
    }
    if (node.directTerms.empty())
        return;
    // Terms another thread has stored since answer copied them are left as they are.
    for (std::uint64_t fresh = directTerms.found & ~node.directKnown; fresh != 0;
         fresh &= fresh - 1) {
        const int position = std::countr_zero(fresh);
        node.directTerms[std::size_t(position)] = directTerms.terms[position];
    }
    node.directKnown |= directTerms.found;
}

// As PathMemo::join: the neighbours that touch the new range with the same value take it over.
bool StandardPathMemo::join(Node &node, std::size_t at, long double lo, long double hi, Span &span)
{
    const bool before = at > 0 && lo == node.entries[at - 1].hi &&
                        PackedLongDouble::sameBits(node.entries[at - 1].value, span.value);
    const bool next = at < node.starts.size() && hi == node.starts[at] &&
                      PackedLongDouble::sameBits(node.entries[at].value, span.value);
    if (!before && !next)
        return false;
    std::size_t kept = at;
    // The new range closes the gap between two equal values: 0.1 to 0.2 and 0.3 to 0.4, joined by
    // 0.2 to 0.3, become one entry from 0.1 to 0.4.
    if (before && next) {
        kept = at - 1;
        node.entries[kept].hi = node.entries[at].hi;
        node.starts.erase(node.starts.begin() + std::ptrdiff_t(at));
        node.entries.erase(node.entries.begin() + std::ptrdiff_t(at));
    } else if (before) {
        kept = at - 1;
        node.entries[kept].hi = hi;
    } else {
        node.starts[kept] = lo;
    }
    span.entry = int(kept);
    // The caller gets the joined range, which leaves its own range wider too.
    span.lo = node.starts[kept];
    span.hi = node.entries[kept].hi;
    return true;
}

StandardPathMemo::Span StandardPathMemo::evaluatePlainly(Walk &walk, std::uint64_t mask,
                                                         int targetPosition, long double pathWeight)
{
    std::vector<int> notes;
    for (std::uint64_t bits = mask; bits != 0; bits &= bits - 1)
        notes.push_back(std::countr_zero(bits));
    const long double normaliser = 1 / scale.sumProdWeights(notes);
    const long double value =
        scale.traversePath(targetPosition, notes, pathWeight, normaliser, *walk.cancel);
    // The range covers this one path weight, and with no node the caller stores no parent term.
    return {value, pathWeight, above(pathWeight), 0, false, nullptr};
}

void StandardPathMemo::rememberParentTerm(const Span &span, long double pathWeight,
                                          int parentTarget, long double term)
{
    Node &node = *span.node;
    const std::lock_guard lock(node.lock);
    std::ptrdiff_t at = span.entry;
    // Other threads may have inserted or joined entries since the index was noted, so it is
    // checked and, if stale, searched for again. If the value was never stored, the term is
    // dropped.
    if (at < 0 || std::size_t(at) >= node.entries.size() ||
        !rangeSearch::holds(node.starts[std::size_t(at)], node.entries[std::size_t(at)],
                            pathWeight))
        at = holding(node.starts, node.entries, pathWeight);
    if (at >= 0) {
        Entry &entry = node.entries[std::size_t(at)];
        entry.parentTarget = parentTarget;
        entry.parentTerm = term;
    }
}

StandardPathMemo::SetRecord *StandardPathMemo::recordWithout(SetRecord *record, std::uint64_t mask,
                                                             int targetPosition)
{
    std::atomic<SetRecord *> &cached = record->without[std::size_t(targetPosition)];
    // Acquire pairs with the release below, so a thread that sees the pointer also sees the filled
    // record. Threads racing here store the same pointer, as the map holds one record per mask and
    // removes none.
    if (SetRecord *rest = cached.load(std::memory_order_acquire))
        return rest;
    SetRecord *rest = recordOf(mask & ~(1ULL << noteAt(mask, targetPosition)));
    if (rest)
        cached.store(rest, std::memory_order_release);
    return rest;
}

// Made and filled under the map's lock: the exponents in list order, as PathMemo forms them.
StandardPathMemo::SetRecord *StandardPathMemo::recordOf(std::uint64_t mask)
{
    const std::lock_guard lock(recordsLock);
    if (auto found = records.find(mask); found != records.end())
        return found->second.get();
    const int count = std::popcount(mask);
    const std::size_t bytes = sizeof(SetRecord) + 64 +
                              std::size_t(count) * (sizeof(Slot) + sizeof(Node) + sizeof(void *));
    // Null sends the caller to Scale or, in tuneBranch, ends the work.
    if (!roomFor(bytes))
        return nullptr;
    auto record = std::make_unique<SetRecord>();
    record->noteSlots.resize(std::size_t(count));
    record->nodes = std::make_unique<Node[]>(std::size_t(count));
    record->without = std::make_unique<std::atomic<SetRecord *>[]>(std::size_t(count));
    int notes[maxNotes] = {};
    int p = 0;
    for (std::uint64_t bits = mask; bits != 0; bits &= bits - 1)
        notes[p++] = std::countr_zero(bits);
    long double exponents[maxNotes];
    intervals.exponentsOf(notes, count, exponents);
    for (int q = 0; q < count; ++q) {
        const long double e = exponents[q];
        // The threshold depends only on the exponent and the cutoff, so it is found once per set
        // and serves every target and path weight.
        record->noteSlots[std::size_t(q)] = {e, pathWeightBounds::followThreshold(e, cutoff)};
        record->without[std::size_t(q)].store(nullptr, std::memory_order_relaxed);
    }
    SetRecord *made = record.get();
    records.emplace(mask, std::move(record));
    return made;
}
