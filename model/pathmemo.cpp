#include "model/pathmemo.h"

#include "model/basepowers.h"
#include "model/chunksource.h"
#include "model/interval.h"
#include "model/packedlongdouble.h"
#include "model/pathweightbounds.h"
#include "model/powercache.h"
#include "model/rangesearch.h"
#include "model/scale.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

namespace {

using pathWeightBounds::above;

constexpr long double lowest = std::numeric_limits<long double>::min();
constexpr long double highest = std::numeric_limits<long double>::max();
constexpr std::int32_t none = -1;

// The set of every note of an engine of `count` notes.
std::uint64_t everyNote(int count)
{
    return count == 64 ? ~0ULL : (1ULL << count) - 1;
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

// Places of a new set table: one chunk's worth, unless the budget is smaller than that.
constexpr std::size_t firstTablePlaces = 4096;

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

PathMemo::PathMemo(const Scale &scale, ChunkSource &source, PowerCache &powers)
    : scale(scale), powers(powers), source(source), noteCount(scale.noteCount()),
      cutoff(scale.getWeightCutoff()), work(scale.workCounter()), intervals(scale),
      noteSlots(std::size_t(noteCount), source), nodes(std::size_t(noteCount), source),
      arenas(arenaCount)
{
    for (auto &arena : arenas)
        arena = std::make_unique<BlockArena>(source);

    const std::size_t fitting = source.bytesAvailable() / 2 / sizeof(TablePlace);
    const std::size_t places =
        std::min(firstTablePlaces, std::bit_floor(std::max<std::size_t>(fitting, 1)));
    auto first = std::make_unique<ChunkedPool<TablePlace>>(1, source);
    if (places >= 2 && first->fill(places)) {
        table = std::move(first);
        tableWrap = places - 1;
    }
}

PathMemo::~PathMemo() = default;

bool PathMemo::crowded() const
{
    return source.bytesInUse() > source.budgetSize() / 4 * 3;
}

long double PathMemo::tuneNote(int note, std::atomic_bool &cancel)
{
    if (cancel)
        return 1;
    if (note == 0 || intervals.fixed[std::size_t(note)])
        return intervals.direct[std::size_t(note)];
    const std::uint64_t all = everyNote(noteCount);
    const std::int32_t record = recordOf(all);
    if (record < 0) {
        std::int64_t plainCalls = 0;
        const long double value = scale.tuneNote(note, cancel, plainCalls);
        scale.addWork(plainCalls % Scale::workBatch);
        callCount += plainCalls;
        return value;
    }
    Walk walk{&cancel, false, 0, 0};
    const long double value = evaluate(walk, all, record, note, 1, none).value;
    reportWork(walk);
    callCount += walk.calls;
    entryCount += walk.entries;
    return value;
}

void PathMemo::tuneBranch(int note, int branch, std::atomic_bool &cancel)
{
    if (cancel || note == 0 || intervals.fixed[std::size_t(note)] || branch == 0 || branch == note)
        return;
    const std::uint64_t all = everyNote(noteCount);
    const std::int32_t record = recordOf(all);
    if (record < 0)
        return;
    // As evaluate meets the branch at the top, where the path weight is 1.
    const long double e = noteSlots.record(std::size_t(record))[branch].exponent;
    if (e * 1.0L <= cutoff)
        return;
    const std::int32_t rest = recordWithout(record, all, note);
    if (rest < 0)
        return;
    Walk walk{&cancel, false, 0, 0};
    evaluate(walk, all & ~(1ULL << note), rest, note < branch ? branch - 1 : branch,
             clampToNormalRange(e * 1.0L), note);
    reportWork(walk);
    callCount += walk.calls;
    entryCount += walk.entries;
}

PathMemo::Span PathMemo::evaluate(Walk &walk, std::uint64_t mask, std::int32_t record,
                                  int targetPosition, long double pathWeight, int parentTarget)
{
    countCall(walk);
    if (walk.cancel->load()) {
        walk.cancelled = true;
        return {1, pathWeight, above(pathWeight), 0, false, nullptr};
    }
    Node &node = nodeOf(record, targetPosition);
    Span span;
    if (answer(node, pathWeight, parentTarget, span))
        return span;
    Call call{mask, record, targetPosition, noteAt(mask, targetPosition), pathWeight};
    span = compute(walk, call);
    span.node = &node;
    if (!walk.cancelled)
        keep(walk, node, pathWeight, span);
    return span;
}

// A stored value for the path weight.
bool PathMemo::answer(Node &node, long double pathWeight, int parentTarget, Span &span)
{
    const std::lock_guard lock(node.lock);
    const Entry *entries = node.entries();
    const std::ptrdiff_t at = rangeSearch::holding(node.starts, entries, node.count, pathWeight);
    if (at < 0)
        return false;
    const Entry &entry = entries[at];
    const bool hasTerm = parentTarget != none && entry.parentTarget == parentTarget;
    span = {entry.value, node.starts[at], entry.hi, entry.parentTerm, hasTerm, &node, int(at)};
    return true;
}

// traversePath's loop: the product, in list order, of the powers of every note's estimate of
// the target, with the range of path weights over which no test below changes its outcome.
//
// The branches are followed first and their powers formed after, so that the lookups of their
// nodes and then those of their powers wait for memory together, not one after the other
// (at 19 notes, dial 800, two cores: 79 s against 87 s; 0.93 of the time at 15 notes). The
// product is taken in list order at the end, which gives the same bits.
PathMemo::Span PathMemo::compute(Walk &walk, Call &call)
{
    const Slot *setSlots = noteSlots.record(std::size_t(call.record));
    const bool targetFixed = intervals.fixed[std::size_t(call.target)];
    if (!intervals.directPowers[std::size_t(call.target)].usesLog())
        prefetchDirectTerms(call, setSlots, targetFixed);
    long double terms[maxNotes];
    Branch branches[maxNotes];
    int branchCount = 0;
    int count = 0;
    for (std::uint64_t bits = call.mask; bits != 0; ++count, bits &= bits - 1) {
        const int j = std::countr_zero(bits);
        const long double e = setSlots[count].exponent;
        const long double followFrom = setSlots[count].followFrom;
        if (j == 0 || targetFixed || j == call.target) {
            terms[count] = directTerm(call.target, e);
        } else if (e * call.pathWeight <= cutoff) {
            call.hi =
                std::min(call.hi, std::isnan(followFrom) ? above(call.pathWeight) : followFrom);
            terms[count] = directTerm(call.target, e);
        } else {
            call.lo = std::max(call.lo, std::isnan(followFrom) ? call.pathWeight : followFrom);
            branches[branchCount++] = {count, j, e, clampToNormalRange(e * call.pathWeight), {}, 0};
        }
    }
    if (branchCount > 0)
        followBranches(walk, call, branches, branchCount, terms);
    long double acc = 1;
    for (int position = 0; position < count; ++position)
        acc *= terms[position];
    return {acc, call.lo, call.hi, 0, false, nullptr};
}

// The powers of the direct size that the loop below will ask the cache for, where they do not
// go through its logarithm, known before it starts: their lookups then wait for memory
// together instead of one after the other.
void PathMemo::prefetchDirectTerms(const Call &call, const Slot *setSlots, bool targetFixed) const
{
    const long double x = intervals.direct[std::size_t(call.target)];
    std::uint64_t bits = call.mask;
    for (int position = 0; bits != 0; ++position, bits &= bits - 1) {
        const int j = std::countr_zero(bits);
        const long double e = setSlots[position].exponent;
        if (j == 0 || targetFixed || j == call.target || e * call.pathWeight <= cutoff)
            powers.prefetch(x, e);
    }
}

// Through their logarithm a direct term takes less time than the cache of powers takes to
// answer, or than loading one a node kept, so the cache is not asked and nodes keep none. Nodes
// kept them before, from their first computation; without them, at 25 notes, dial 700, two
// cores, the time was the same or less (0.96 to 0.99 over three rounds, run at once) and the
// peak 0.95 GB, not 1.12.
long double PathMemo::directTerm(int target, long double e)
{
    const BasePowers &direct = intervals.directPowers[std::size_t(target)];
    return direct.usesLog() ? direct.power(e) : powers.power(direct.base(), e);
}

// The branches' values, looked up or computed, then their powers into terms, by position.
void PathMemo::followBranches(Walk &walk, Call &call, Branch *branches, int branchCount,
                              long double *terms)
{
    const std::uint64_t restMask = call.mask & ~(1ULL << call.target);
    const std::int32_t rest = recordWithout(call.record, call.mask, call.targetPosition);
    auto restPosition = [&](const Branch &b) {
        return call.targetPosition < b.position ? b.position - 1 : b.position;
    };
    if (rest >= 0) {
        prefetchNodes(rest, std::popcount(restMask));
        for (int k = 0; k < branchCount; ++k)
            prefetchStarts(nodeOf(rest, restPosition(branches[k])));
    }
    for (int k = 0; k < branchCount; ++k) {
        Branch &b = branches[k];
        b.span = rest < 0 ? evaluatePlainly(walk, restMask, restPosition(b), b.weight)
                          : evaluate(walk, restMask, rest, restPosition(b), b.weight, call.target);
        b.x = intervals.size[std::size_t(b.j * noteCount + call.target)] * b.span.value;
        if (!b.span.hasParentTerm)
            powers.prefetch(b.x, b.e);
    }
    for (int k = 0; k < branchCount; ++k) {
        const Branch &b = branches[k];
        pathWeightBounds::narrowThroughBranch(b.e, b.span.lo, b.span.hi, call.pathWeight, call.lo,
                                              call.hi);
        if (b.span.hasParentTerm) {
            terms[b.position] = b.span.parentTerm;
            continue;
        }
        const long double term = powers.power(b.x, b.e);
        terms[b.position] = term;
        if (b.span.node && !walk.cancelled)
            rememberParentTerm(b.span, b.weight, call.target, term);
    }
}

void PathMemo::keep(Walk &walk, Node &node, long double pathWeight, Span &span)
{
    const std::lock_guard lock(node.lock);
    walk.entries += store(node, pathWeight, span);
}

// The plain recursion counts this call and those below it, and adds them to the work counter in
// batches of its own as it goes: a subtree the memo has no room for moves the work bar as much
// as any other.
PathMemo::Span PathMemo::evaluatePlainly(Walk &walk, std::uint64_t mask, int targetPosition,
                                         long double pathWeight)
{
    const std::vector<int> notes = notesOf(mask);
    const long double normaliser = 1 / scale.sumProdWeights(notes);
    std::int64_t plainCalls = 0;
    const long double value =
        scale.traversePath(targetPosition, notes, pathWeight, normaliser, *walk.cancel, plainCalls);
    scale.addWork(plainCalls % Scale::workBatch);
    walk.plainCalls += plainCalls;
    return {value, pathWeight, above(pathWeight), 0, false, nullptr};
}

// Under the node's lock. Another thread may have stored a range holding the path weight in the
// meantime, with the same value: then there is nothing to add. Otherwise the new range is cut
// back to its neighbours, so that the ranges stay disjoint and ordered, or joins a neighbour it
// touches that holds the same value.
bool PathMemo::store(Node &node, long double pathWeight, Span &span)
{
    const std::size_t at = rangeSearch::firstStartingAbove(node.starts, node.count, pathWeight);
    Entry *entries = node.entries();
    if (at > 0 && pathWeight < entries[at - 1].hi) {
        span.entry = int(at - 1);
        return false;
    }
    const std::size_t after = node.count - at;
    long double lo = span.lo;
    long double hi = span.hi;
    if (at > 0)
        lo = std::max(lo, static_cast<long double>(entries[at - 1].hi));
    if (after > 0)
        hi = std::min(hi, static_cast<long double>(node.starts[at]));
    if (join(node, at, lo, hi, span) || !makeRoom(node))
        return false;
    entries = node.entries();
    std::memmove(node.starts + at + 1, node.starts + at, after * sizeof(PackedLongDouble));
    std::memmove(entries + at + 1, entries + at, after * sizeof(Entry));
    node.starts[at] = lo;
    entries[at] = {span.value, hi, 0.0L, none};
    std::atomic_ref(node.count).store(node.count + 1, std::memory_order_relaxed);
    span.entry = int(at);
    return true;
}

// Under the node's lock: widens the neighbours of the new range [lo, hi), which would go in at
// `at`, over it where they touch it with the same value, and gives the span the range joined.
// In a pattern near consistency many tests below a call change no bit of its value: joined, a
// range holds over all of them, and so do the ranges its callers narrow through it. At 19
// notes, dial 800, two cores, that took the tuning from 111 to 89 s and 3.8 to 2.7 GB.
bool PathMemo::join(Node &node, std::size_t at, long double lo, long double hi, Span &span)
{
    Entry *entries = node.entries();
    const std::size_t after = node.count - at;
    const bool before = at > 0 && lo == static_cast<long double>(entries[at - 1].hi) &&
                        PackedLongDouble::sameBits(entries[at - 1].value, span.value);
    const bool next = after > 0 && hi == static_cast<long double>(node.starts[at]) &&
                      PackedLongDouble::sameBits(entries[at].value, span.value);
    if (!before && !next)
        return false;
    std::size_t kept = at;
    if (before && next) {
        // The new range closes the gap between two: they become one.
        kept = at - 1;
        entries[kept].hi = entries[at].hi;
        std::memmove(node.starts + at, node.starts + at + 1,
                     (after - 1) * sizeof(PackedLongDouble));
        std::memmove(entries + at, entries + at + 1, (after - 1) * sizeof(Entry));
        std::atomic_ref(node.count).store(node.count - 1, std::memory_order_relaxed);
    } else if (before) {
        kept = at - 1;
        entries[kept].hi = hi;
    } else {
        node.starts[kept] = lo;
    }
    span.entry = int(kept);
    span.lo = node.starts[kept];
    span.hi = entries[kept].hi;
    return true;
}

// Under the node's lock: a block with room for one more entry, the next size up when full.
bool PathMemo::makeRoom(Node &node)
{
    if (node.count < node.capacity)
        return true;
    constexpr std::size_t entryBytes = sizeof(PackedLongDouble) + sizeof(Entry);
    const std::size_t bytes = BlockArena::blockBytes((node.count + 1) * entryBytes);
    if (bytes == 0)
        return false;
    auto *grown = static_cast<PackedLongDouble *>(arenaOf(node).allocate(bytes));
    if (!grown)
        return false;
    const std::uint16_t capacity = std::uint16_t(bytes / entryBytes);
    if (node.count > 0) {
        std::memcpy(grown, node.starts, node.count * sizeof(PackedLongDouble));
        std::memcpy(reinterpret_cast<Entry *>(grown + capacity), node.entries(),
                    node.count * sizeof(Entry));
        arenaOf(node).release(node.starts, node.capacity * entryBytes);
    }
    std::atomic_ref(node.starts).store(grown, std::memory_order_relaxed);
    node.capacity = capacity;
    return true;
}

// The entry the span came from, unless another thread has stored into its node since.
void PathMemo::rememberParentTerm(const Span &span, long double pathWeight, int parentTarget,
                                  long double term)
{
    Node &node = *span.node;
    const std::lock_guard lock(node.lock);
    Entry *entries = node.entries();
    std::ptrdiff_t at = span.entry;
    if (at < 0 || at >= node.count || !rangeSearch::holds(node.starts[at], entries[at], pathWeight))
        at = rangeSearch::holding(node.starts, entries, node.count, pathWeight);
    if (at >= 0) {
        entries[at].parentTarget = std::int8_t(parentTarget);
        entries[at].parentTerm = term;
    }
}

BlockArena &PathMemo::arenaOf(const Node &node)
{
    return *arenas[(reinterpret_cast<std::uintptr_t>(&node) / sizeof(Node)) % arenaCount];
}

PathMemo::Node &PathMemo::nodeOf(std::int32_t record, int targetPosition)
{
    return nodes.record(std::size_t(record))[targetPosition];
}

// A node's starts, read apart from its lock: they may be changing, and a stale block is merely
// loaded for nothing, since blocks stay mapped while the memo lives.
void PathMemo::prefetchStarts(Node &node) const
{
    rangeSearch::prefetchStarts(std::atomic_ref(node.starts).load(std::memory_order_relaxed),
                                std::atomic_ref(node.count).load(std::memory_order_relaxed));
}

// The nodes of a set's record, which its computations are about to ask one after the other.
void PathMemo::prefetchNodes(std::int32_t record, int count) const
{
    rangeSearch::prefetchLines(nodes.record(std::size_t(record)),
                               std::size_t(count) * sizeof(Node));
}

std::int32_t PathMemo::recordWithout(std::int32_t record, std::uint64_t mask, int targetPosition)
{
    Slot &slot = noteSlots.record(std::size_t(record))[targetPosition];
    std::int32_t rest = slot.without.load(std::memory_order_acquire);
    if (rest >= 0)
        return rest;
    rest = recordOf(mask & ~(1ULL << noteAt(mask, targetPosition)));
    if (rest >= 0)
        slot.without.store(rest, std::memory_order_release);
    return rest;
}

// The record of a set: found, or claimed in the table and filled by this thread while others
// that want it wait.
std::int32_t PathMemo::recordOf(std::uint64_t mask)
{
    std::shared_lock lock(tableLock);
    if (!table)
        return none;
    for (std::size_t place = placeOf(mask, tableWrap), probes = 0; probes <= tableWrap;
         place = (place + 1) & tableWrap, ++probes) {
        TablePlace &entry = *table->record(place);
        std::uint64_t key = entry.mask.load(std::memory_order_acquire);
        if (key == 0) {
            // Past half full the table doubles; one that cannot takes sets up to three
            // quarters, beyond which probes grow long and the plain recursion does better.
            const std::size_t places = tableWrap + 1;
            if (tableAtLimit.load(std::memory_order_relaxed) &&
                tableUsed.load(std::memory_order_relaxed) >= places / 4 * 3)
                return none;
            if (entry.mask.compare_exchange_strong(key, mask)) {
                const std::size_t added = noteSlots.add();
                const std::int32_t record =
                    added == noteSlots.full || !nodes.place(added) ? none : std::int32_t(added);
                if (record != none)
                    fillRecord(record, mask);
                entry.recordPlusTwo.store(record + 2, std::memory_order_release);
                const bool half =
                    tableUsed.fetch_add(1, std::memory_order_relaxed) + 1 > places / 2;
                lock.unlock();
                if (half && !tableAtLimit.load(std::memory_order_relaxed))
                    growTable();
                return record;
            }
            // key holds the set another thread claimed the place for.
        }
        if (key != mask)
            continue;
        std::int32_t stored;
        while ((stored = entry.recordPlusTwo.load(std::memory_order_acquire)) == 0)
            std::this_thread::yield();
        return stored - 2;
    }
    return none;
}

// Alone in the table: no record is being filled, so every claimed place holds its record.
bool PathMemo::growTable()
{
    const std::unique_lock lock(tableLock);
    const std::size_t places = tableWrap + 1;
    if (tableUsed.load(std::memory_order_relaxed) <= places / 2)
        return true;
    auto grown = std::make_unique<ChunkedPool<TablePlace>>(1, source);
    if (!grown->fill(2 * places)) {
        tableAtLimit = true;
        return false;
    }
    const std::size_t wrap = 2 * places - 1;
    for (std::size_t p = 0; p < places; ++p) {
        const TablePlace &from = *table->record(p);
        const std::uint64_t mask = from.mask.load(std::memory_order_relaxed);
        if (mask == 0)
            continue;
        std::size_t place = placeOf(mask, wrap);
        while (grown->record(place)->mask.load(std::memory_order_relaxed) != 0)
            place = (place + 1) & wrap;
        TablePlace &to = *grown->record(place);
        to.mask.store(mask, std::memory_order_relaxed);
        to.recordPlusTwo.store(from.recordPlusTwo.load(std::memory_order_relaxed),
                               std::memory_order_relaxed);
    }
    // The old places go back to the source for the next doubling or other tables.
    table = std::move(grown);
    tableWrap = wrap;
    return true;
}

void PathMemo::fillRecord(std::int32_t record, std::uint64_t mask)
{
    Slot *setSlots = noteSlots.record(std::size_t(record));
    int notes[maxNotes] = {};
    int count = 0;
    for (std::uint64_t bits = mask; bits != 0; bits &= bits - 1)
        notes[count++] = std::countr_zero(bits);
    long double exponents[maxNotes];
    intervals.exponentsOf(notes, count, exponents);
    for (int p = 0; p < count; ++p) {
        Slot &slot = setSlots[p];
        const long double e = exponents[p];
        slot.exponent = e;
        slot.followFrom = pathWeightBounds::followThreshold(e, cutoff);
        slot.without.store(none, std::memory_order_relaxed);
    }
}

void PathMemo::countCall(Walk &walk)
{
    if ((++walk.calls & (workBatch - 1)) == 0 && work)
        work->fetch_add(workBatch, std::memory_order_relaxed);
}

// What countCall has not added in its batches. The plain recursion's calls are on the counter
// already; they join the memo's own count here, once per task.
void PathMemo::reportWork(const Walk &walk)
{
    if (work)
        work->fetch_add(walk.calls & (workBatch - 1), std::memory_order_relaxed);
    if (walk.plainCalls != 0)
        callCount += walk.plainCalls;
}

std::vector<int> PathMemo::notesOf(std::uint64_t mask) const
{
    std::vector<int> notes;
    for (std::uint64_t bits = mask; bits != 0; bits &= bits - 1)
        notes.push_back(std::countr_zero(bits));
    return notes;
}
