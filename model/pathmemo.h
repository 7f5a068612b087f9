#pragma once

#include "model/blockarena.h"
#include "model/chunkedpool.h"
#include "model/packedlongdouble.h"
#include "model/spinlock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <shared_mutex>
#include <vector>

// Whether the storage below pays, measured with bench_memo against the same memo over standard
// containers (one unordered map of sets under a mutex, a std::vector per (target, set) under a
// std::mutex, 16-byte long doubles), with the power cache, "12edo" weighted, one run, 15 cores
// shared with other work (load about 20, so some 15 % of noise). Milliseconds, resident MB:
//
//   case                      1 thread: memo   standard | all cores: memo   standard
//   13 notes, Uniform, 500        101  4.5     48  5.5  |       62  4.6     63  4.6
//   13 notes, Uniform, 600        208  6.1    144  7.9  |       77  6.1     95  6.3
//   13 notes, Benedetti, 500      268  6.2    229  7.2  |       65  6.2     81  5.9
//   13 notes, Benedetti, 700     2061 23.2   1892 36.2  |      423 23.2    539 15.2
//   13 notes, Benedetti, 1000     372  6.5    302  8.5  |      143  6.6    188  8.8
//   25 notes, Uniform, 500        381 40.8    389 13.4  |      160 40.9    126  9.5
//   25 notes, Benedetti, 500     2926 59.5   2734 64.1  |      741 59.5    906 34.6
//   25 notes, Benedetti, 700        (all cores, earlier run): 0.48 GB within the budget,
//                                   where the standard memo takes 2.1 GB, and 2.4 times
//                                   faster than it when it stops storing at the same budget
//
// The byte budget with its chunk source and fresh memos pays on the hard case, and the power
// cache on the Uniform ones (2 to 4.6 times against the standard memo without it). The chunked
// pool, the arenas with their spin locks and the packed long doubles show no clear margin of
// their own: ahead by 20 to 30 % on all cores for Benedetti, behind by 10 to 40 % on one
// thread (twice as slow for 13 notes, Uniform, dial 500, where little is stored). They stay,
// because what would replace them is larger: a std::mutex per (target, set) takes 40 bytes where
// the spin lock takes 1, and an entry of plain long doubles 80 bytes where the packed one takes 41,
// so fewer values fit the budget on exactly the case where it binds. Their cost is on small cases:
// the set table below was sized for the whole budget, and held three to four times the memory of
// the standard memo for 25 notes, Uniform, dial 500; it now grows with the sets it holds.

class ChunkSource;
class PowerCache;
class Scale;

// The weighted recursion of Scale::traversePath with its results remembered, giving the same
// values bit for bit.
//
// Every list the recursion meets is an ascending set of notes (a bit mask here), and the
// normaliser is a function of that set, so the exponents of a set are computed once. The path
// weight matters only through the cutoff tests below a call, and each test is monotone in it:
// the value of (target, set) stays the same over a whole range [lo, hi) of path weights, which
// is found from exact floating-point thresholds and stored with the value. A later call whose
// path weight falls into a stored range takes that value.
//
// The powers that make up a value are kept too, since powl is the expensive part: those of
// the direct size per (target, set), and that of a branch's value in the branch's entry.
//
// Several threads may tune notes through one memo at once; they share what any of them stored,
// and the cache of powers. The tables take their memory from a ChunkSource and give it back
// when the memo goes; once the source's budget is spent, new subtrees are computed by the
// plain recursion.
class PathMemo
{
public:
    // Note sets are bit masks of 64 bits.
    static constexpr int maxNotes = 64;
    // Whether the memo reproduces the plain recursion for this engine: at most maxNotes notes,
    // and every weight a positive normal number, so that no exponent is ever NaN.
    static bool handles(const Scale &scale);

    // The engine, the source and the cache must outlive the memo, and the engine stay
    // unchanged.
    PathMemo(const Scale &scale, ChunkSource &source, PowerCache &powers);
    ~PathMemo();
    PathMemo(const PathMemo &) = delete;
    PathMemo &operator=(const PathMemo &) = delete;

    // Scale::tuneNote(note, cancel), bit for bit.
    long double tuneNote(int note, std::atomic_bool &cancel);
    // Computes and stores the branch through `branch` of tuneNote(note): tuning the branches of
    // a note on several threads first leaves the note itself little to do.
    void tuneBranch(int note, int branch, std::atomic_bool &cancel);

    // Whether three quarters of the budget are in use: work not yet started is better served by
    // a fresh memo, and the work under way keeps the rest.
    bool crowded() const;
    // Calls of the recursion, answered or computed, since construction.
    std::int64_t calls() const { return callCount.load(); }
    // Values stored.
    std::int64_t entries() const { return entryCount.load(); }
    // Calls are added to the engine's work counter in batches of this many, and the rest when
    // a task ends: often enough to follow, seldom enough to cost nothing.
    static constexpr std::int64_t workBatch = 4096;

private:
    struct Entry
    {
        PackedLongDouble value;
        PackedLongDouble lo;
        PackedLongDouble hi;
        // powl(size from this entry's target to parentTarget * value, exponent in the parent),
        // for the last parent that asked; parentTarget -1 for none yet.
        PackedLongDouble parentTerm;
        std::int8_t parentTarget;
    };
    // What is stored for one (target, set), guarded by its lock. The entries, ordered by path
    // weight with disjoint ranges, and the powers of the direct size are blocks of its arena.
    struct Node
    {
        SpinLock lock;
        std::uint16_t count;
        std::uint16_t capacity;
        Entry *entries;
        // Powers of the direct size by position in the set, kept once the node is computed a
        // second time; bit p of directKnown says whether the one at position p is there.
        PackedLongDouble *directTerms;
        std::uint64_t directKnown;
    };
    // Per note of a set, at the note's position in the set. The exponent and threshold are
    // written before the set's record is published and only read after.
    struct Slot
    {
        PackedLongDouble exponent;
        // Smallest path weight at which the branch to this note is followed; NaN when not
        // found exactly.
        PackedLongDouble followFrom;
        // Node with this note as target: -1 for none yet, -2 for none possible.
        std::atomic<std::int32_t> node;
        // Record of the set without this note, -1 while unknown.
        std::atomic<std::int32_t> without;
    };
    // A value and the path weights [lo, hi) for which it holds. node is where it is stored
    // (null when it is not); parentTerm is the power the caller needs, when hasParentTerm.
    struct Span
    {
        long double value;
        long double lo;
        long double hi;
        long double parentTerm;
        bool hasParentTerm;
        Node *node;
    };
    // One thread's state during one task.
    struct Walk
    {
        std::atomic_bool *cancel;
        bool cancelled;
        std::int64_t calls;
        std::int64_t entries;
    };
    static constexpr std::int32_t unknownRecord = -3;
    // The powers of the direct size at each position of a set, known or found during one
    // computation.
    struct DirectTerms
    {
        long double terms[maxNotes];
        std::uint64_t known = 0;
        std::uint64_t found = 0;
    };
    // One computation of (target, set) at a path weight, and the range of path weights found
    // for it so far.
    struct Call
    {
        std::uint64_t mask;
        std::int32_t record;
        int targetPosition;
        int target;
        long double pathWeight;
        long double lo = 0;
        long double hi = std::numeric_limits<long double>::infinity();
        // Record of the set without the target, once needed.
        std::int32_t rest = unknownRecord;
    };

    Span evaluate(Walk &walk, std::uint64_t mask, std::int32_t record, int targetPosition,
                  long double pathWeight, int parentTarget);
    Span evaluatePlainly(Walk &walk, std::uint64_t mask, int targetPosition,
                         long double pathWeight);
    bool answer(Node &node, long double pathWeight, int parentTarget, Span &span,
                DirectTerms &directTerms);
    Span compute(Walk &walk, Call &call, DirectTerms &directTerms);
    void prefetchDirectTerms(const Call &call, const Slot *setSlots, bool targetFixed,
                             const DirectTerms &directTerms) const;
    long double directTerm(int position, int target, long double e, DirectTerms &directTerms);
    long double branchTerm(Walk &walk, Call &call, int position, int j, long double e);
    void keep(Walk &walk, Node &node, long double pathWeight, const Span &span,
              const DirectTerms &directTerms);
    bool store(Node &node, long double pathWeight, const Span &span);
    bool makeRoom(Node &node);
    void rememberParentTerm(Node &node, long double pathWeight, int parentTarget, long double term);
    Node *nodeOf(std::int32_t record, int targetPosition);
    BlockArena &arenaOf(const Node &node);

    std::int32_t recordOf(std::uint64_t mask);
    std::int32_t recordWithout(std::int32_t record, std::uint64_t mask, int targetPosition);
    void fillRecord(std::int32_t record, std::uint64_t mask);
    void countCall(Walk &walk);
    void reportWork(const Walk &walk);
    std::vector<int> notesOf(std::uint64_t mask) const;

    const Scale &scale;
    PowerCache &powers;
    ChunkSource &source;
    const int noteCount;
    const long double cutoff;
    std::atomic<std::int64_t> *const work;
    // Added to once per task, on a line of their own.
    alignas(64) std::atomic<std::int64_t> callCount = 0;
    std::atomic<std::int64_t> entryCount = 0;
    // The powers of direct sizes are worth least per byte: they may take a quarter.
    std::atomic<std::size_t> directBytes = 0;

    // weight[i * noteCount + k] = weight between notes i and k,
    // size[j * noteCount + t] = size from note j to note t, as Scale::getInterval gives them.
    std::vector<long double> weight;
    std::vector<long double> size;
    std::vector<long double> direct;
    std::vector<char> fixed;

    ChunkedPool<Slot> noteSlots;
    ChunkedPool<Node> nodes;
    // Arenas by node, so that threads storing at once seldom wait for each other.
    static constexpr std::size_t arenaCount = 16;
    std::vector<std::unique_ptr<BlockArena>> arenas;
    // Open addressing from set mask to record, doubled once half full, so that it holds what
    // the sets take and no more; its places come from the source. Mask 0 marks a free place
    // (every set holds note 0, so no set has mask 0). The record is stored plus 2: 0 while it
    // is being filled, 1 when it did not fit. Lookups and claims share the lock, a doubling
    // takes it alone: it is taken once per set and note, never on the recursion's own path.
    struct TablePlace
    {
        std::atomic<std::uint64_t> mask;
        std::atomic<std::int32_t> recordPlusTwo;
    };
    bool growTable();
    std::shared_mutex tableLock;
    std::unique_ptr<ChunkedPool<TablePlace>> table;
    std::size_t tableWrap = 0;
    std::atomic<std::size_t> tableUsed = 0;
    // Set when a doubling found no room: the table then takes new sets up to three quarters.
    std::atomic_bool tableAtLimit = false;
};
