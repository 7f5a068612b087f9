#pragma once

#include "model/prefetch.h"

#include <algorithm>
#include <cstddef>

// The search of a memo node's entries: ranges of path weights [start, hi), disjoint and ordered,
// each with its value. The starts are an array of their own, of any type that reads as a long
// double; Entry is any type with a member hi that does.
namespace rangeSearch {

// Starts loading the lines of `bytes` from `from`.
inline void prefetchLines(const void *from, std::size_t bytes)
{
    const char *first = static_cast<const char *>(from);
    for (std::size_t b = 0; b < bytes; b += 64)
        prefetchLine(first + b);
}

// Starts loading the lines a search of these starts touches first: all of them up to 16, else
// those at sixteenths.
template <typename Start> void prefetchStarts(const Start *starts, std::size_t count)
{
    if (count * sizeof(Start) <= 16 * 64) {
        prefetchLines(starts, count * sizeof(Start));
        return;
    }
    const char *from = reinterpret_cast<const char *>(starts);
    for (std::size_t k = 1; k < 16; ++k)
        prefetchLine(from + (count * k / 16) * sizeof(Start));
}

template <typename Start, typename Entry>
bool holds(const Start &start, const Entry &entry, long double pathWeight)
{
    return !(pathWeight < start) && pathWeight < entry.hi;
}

// The first of the entries whose range starts above the path weight: where a new range for
// that weight goes, and the entry after the one that may hold it.
//
// A lookup waits for memory, not for comparisons: for the node's lock, its starts and the
// entry, each the first touch of its line (cheaper comparisons were measured and do not pay).
// So the starts are an array of their own, at the head of the node's block: 38 ranges, as a
// node holds at 15 notes and dial 800, take 6 lines where whole entries took 25. The search
// loads its lines before its first step (all of them up to 16, else those at sixteenths), so
// that the steps, which depend on each other, wait for memory once; holding() loads the
// entries beside them when they take 8 lines or fewer. Against whole entries searched the same
// way, the CLI at 15 notes, dial 800, one core each, run at once: 0.96 to 0.99 of the wall
// time over three rounds; with a set's nodes by its record as well (PathMemo::nodes), 0.87 to
// 0.98 over four; 19 notes at dial 800 on two cores took 313 s against 352 s. At 13 notes
// both are within this machine's noise. Those figures are of the layout alone: GCC compiled the
// loads of the starts ahead, here and for the next branch, to nothing until they went through
// prefetchLine. With them, against the same build without, at 15 notes, dial 800, one core:
// 0.95 and 0.88 of the time (two rounds, run at once); 19 notes at dial 800 on two cores 0.88
// (134 s against 152 s); the cases of a second and less the same within the noise.
//
// Tried before and not kept, each within this machine's noise: integer keys searched without
// a branch, with or without the entry that answered last tried first (it answers 16 % of
// lookups at 13 notes, dial 700); prefetching the next branch's node before following the
// current one; reading the nodes of a computation's branches apart from their locks to load
// entries at quarters of their blocks, which took the lookups from 30 to 18-21 % of the samples
// but did not show in the time, most likely eaten by its walk of the set's slots.
//
// And a search is done only where nothing else finds the entry: the span an answer or a store
// returns says where its entry lies, so that the parent's term is remembered without a second
// search, and a store searches once, not twice.
template <typename Start>
std::size_t firstStartingAbove(const Start *starts, std::size_t count, long double pathWeight)
{
    prefetchStarts(starts, count);
    return std::size_t(std::upper_bound(starts, starts + count, pathWeight,
                                        [](long double a, const Start &start) {
                                            return a < static_cast<long double>(start);
                                        }) -
                       starts);
}

// The index of the entry whose range holds the path weight, or -1.
template <typename Start, typename Entry>
std::ptrdiff_t holding(const Start *starts, const Entry *entries, std::size_t count,
                       long double pathWeight)
{
    // The entry is the next line the lookup waits for: a few lines of them load beside the
    // starts.
    if (count * sizeof(Entry) <= 8 * 64)
        prefetchLines(entries, count * sizeof(Entry));
    const std::size_t next = firstStartingAbove(starts, count, pathWeight);
    if (next == 0 || !(pathWeight < entries[next - 1].hi))
        return -1;
    return std::ptrdiff_t(next - 1);
}

} // namespace rangeSearch
