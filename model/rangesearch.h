#pragma once

#include <algorithm>
#include <cstddef>

// The search of a memo node's entries: ranges of path weights [start, hi), disjoint and ordered,
// each with its value. The starts are an array of their own, of any type that reads as a long
// double; Entry is any type with a member hi that does.
namespace rangeSearch {

template <typename Start, typename Entry>
bool holds(const Start &start, const Entry &entry, long double pathWeight)
{
    return !(pathWeight < start) && pathWeight < entry.hi;
}

// The first of the entries whose range starts above the path weight: where a new range for
// that weight goes, and the entry after the one that may hold it.
//
// This search and PathMemo::answer() around it take 30 to 33 % of one thread at 13 notes,
// dial 700, but what they wait for is memory, not comparisons: with B below, half of answer's
// samples fall on its first read of the node's entry block, 15 % on the node's lock and 12 % on
// the direct powers, each the first touch of its line. Cheaper comparisons were measured and do
// not pay.
// B: the range starts as integer keys (exponent, then significand), searched without a branch
// a step in an array of their own at the head of the block, the rest of each entry after them,
// with the entry that answered last tried first; C: B without that last answer. "12edo"
// Benedetti, CPU seconds, medians of five, pinned to core 10 or to cores 10 and 11, two runs
// (C in the second only), machine load about 15 on 15 cores:
//
//   case             as it is       B              C
//   13/500, 1 core   0.16  0.17     0.15  0.18     0.18
//   13/700, 1 core   1.73  2.01     1.69  1.90     1.95
//   25/500, 1 core   2.08  2.11     2.01  2.43     2.14
//   13/500, 2 cores  0.21  0.20     0.18  0.19     0.21
//   13/700, 2 cores  1.78  2.03     1.82  1.97     1.97
//   25/500, 2 cores  2.15  2.26     2.07  2.33     2.35
//
// All within the noise, and so is the lookups' share of the profile (33 % with B, 28 to 31 %
// with C). The entry that answered last answers 16 % of lookups at 13 notes, dial 700; the
// nodes asked there hold 5 to 64 entries in 79 % of lookups, one in 84 % at 25 notes, dial
// 500. Prefetching the next branch's node before following the current branch left the
// lookups' share where it was, and reading the node to prefetch its block as well stalls on
// the node instead.
//
// Fewer misses do show in the profile but not yet in the time: prefetching, at the start of a
// computation, the node of every branch that exists, and before each branch the entries at a
// quarter, half and three quarters of the next branch's node (read apart from its lock, by
// atomic_ref), took the lookups from 30 % of the samples to 18 to 21 %. CPU medians of five,
// without and with, three runs (machine load about 15, 15 with a sanitizer build beside, 4):
//
//   case             without            with
//   13/500, 1 core   0.20  0.18  0.17   0.20  0.17  0.17
//   13/700, 1 core   1.99  1.99  1.71   1.75  2.01  1.96
//   25/500, 1 core   1.99  2.20  2.22   1.84  2.35  2.35
//   13/500, 2 cores  0.21  0.21  0.22   0.19  0.23  0.22
//   13/700, 2 cores  1.95  2.12  2.08   1.87  2.11  1.91
//   25/500, 2 cores  2.30  2.50  2.27   2.20  2.37  2.32
//
// Better under load, worse on one core on the quietest run: the prefetches' own work (a walk of
// the set's slots per computation) most likely eats what the misses saved.
//
// What did pay: each search loads the lines it may touch before its first step (the whole
// block up to 16 lines, else the lines at sixteenths of it), so that the steps, which depend on
// each other, wait for memory once. Wall time against the search without it, both builds run
// at once on cores 6 and 8 (swapped each round), the ratio of medians of three, six rounds:
// 13 notes at dial 700 0.92 to 1.04, median 0.96; at dial 500, where a node holds two entries,
// 0.95 to 1.10, median 1.02. And a search is done only where nothing else finds the entry:
// the span an answer or a store returns says where its entry lies, so that the parent's term
// is remembered without a second search, and a store searches once, not twice.
template <typename Start>
std::size_t firstStartingAbove(const Start *starts, std::size_t count, long double pathWeight)
{
    const char *from = reinterpret_cast<const char *>(starts);
    const std::size_t bytes = count * sizeof(Start);
    if (bytes <= 16 * 64) {
        for (std::size_t b = 0; b < bytes; b += 64)
            __builtin_prefetch(from + b);
    } else {
        for (std::size_t k = 1; k < 16; ++k)
            __builtin_prefetch(from + (count * k / 16) * sizeof(Start));
    }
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
    const std::size_t entryBytes = count * sizeof(Entry);
    if (entryBytes <= 8 * 64) {
        const char *from = reinterpret_cast<const char *>(entries);
        for (std::size_t b = 0; b < entryBytes; b += 64)
            __builtin_prefetch(from + b);
    }
    const std::size_t next = firstStartingAbove(starts, count, pathWeight);
    if (next == 0 || !(pathWeight < entries[next - 1].hi))
        return -1;
    return std::ptrdiff_t(next - 1);
}

} // namespace rangeSearch
