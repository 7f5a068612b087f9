#pragma once

#include "model/blockarena.h"
#include "model/chunkedpool.h"
#include "model/engineintervals.h"
#include "model/packedlongdouble.h"
#include "model/spinlock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <shared_mutex>
#include <vector>

// Whether each piece of the storage below pays, measured with bench/memo-storage: the memo as it
// is, and three builds that each put one piece back to its plain counterpart, the rest
// unchanged: plain 16-byte long doubles for the packed ones (an Entry of 80 bytes, not 41); the
// entry arrays (and the direct powers nodes kept then) by malloc and realloc, counted against the
// same budget, for the block arenas; a reserved vector of one heap record each, and a std::vector
// for the set table, for the chunked pools. "12edo" weighted, pinned to one core or two, one
// process a tuning, medians of three (one run for the cases of 25 notes at dial 700), machine load
// 10 to 18 on 15 cores. Wall seconds, CPU seconds, peak resident MB:
//
//   case                         as it is         plain long dbl   heap arrays      standard pools
//   13 Benedetti 500, 1 thread  0.16  0.15   17  0.18  0.18   18  0.16  0.16   16  0.19  0.19   15
//   13 Benedetti 500, 2 threads 0.13  0.20   17  0.17  0.23   18  0.16  0.23   16  0.15  0.21   15
//   13 Benedetti 700, 1 thread  2.40  2.36   34  2.32  2.23   48  2.47  2.41   32  2.58  2.47   32
//   13 Benedetti 700, 2 threads 0.85  1.63   34  0.99  1.86   48  1.12  1.90   32  1.07  1.96   32
//   25 Benedetti 500, 1 thread  1.98  1.93   41  2.12  2.05   60  2.27  2.11   42  2.46  2.05   39
//   25 Benedetti 500, 2 threads 1.32  2.05   41  1.68  2.20   60  1.70  2.16   42  1.40  2.21   39
//   13 Uniform 500, 1 thread    0.04  0.04   15  0.07  0.05   16  0.07  0.04   15  0.06  0.04   13
//   25 Uniform 500, 1 thread    0.18  0.17   20  0.20  0.17   24  0.25  0.18   20  0.26  0.18   18
//   25 Benedetti 700, 2 threads 84.3   114 1070  75.8   104 1956  69.8   101 1128  92.6   110 1128
//     the same, 512 MB budget  132.2   196  467 167.6   245  492 138.4   198  504 127.8   212  461
//
// A second run (five of each) of the cases of seconds and of 25 notes at dial 700 for the arenas
// and the pools gave the same picture for those of seconds (but for the pools at 13 notes, dial
// 700, on two threads, level there), and 63.6, 62.7 and 64.1 s for the hard case: its spread in the
// first run is the machine's noise.
//
// The packed long doubles pay where the budget binds: with plain ones the memo fills twice as
// often (12 fresh memos, not 6) and the tuning takes 27 % longer (57 % in a second run: 197.4 s
// and 13 memos against 125.6 s and 6); elsewhere they save 40 to 80 % of the memory. The block
// arenas pay on two threads: with the entry arrays from malloc, 13 notes at dial 700 and 25 notes
// at dial 500 take 19 to 32 % longer in wall time in both runs, while their CPU time grows by 3 to
// 17 %: the threads that store at once wait for each other, most likely in the C library's locks.
// The chunked pools pay on the small cases, where one heap block a record costs most: 25 notes
// Uniform takes 40 % longer in wall time from standard containers in both runs (5 to 20 % in CPU
// time), 25 notes at dial 500 on two threads 6 to 20 %. Each piece stays. The byte budget with its
// chunk source and fresh memos pays on the hard case against a memo over standard containers
// (bench_memo), and the power cache on the Uniform ones.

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
// is found from exact floating-point thresholds and stored with the value. Ranges that touch
// and hold the same bits are joined into one. A later call whose path weight falls into a
// stored range takes that value.
//
// Powers are the expensive part. Those of a note's direct size, most of the powers where much
// is cut, are formed through the size's logarithm, kept per note (BasePowers), in a twentieth of
// powl's time; that of a branch's value is kept in the branch's entry, and the cache of powers
// holds the rest.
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
    // Calls of the recursion, answered, computed or made plainly, since construction.
    std::int64_t calls() const { return callCount.load(); }
    // Values stored.
    std::int64_t entries() const { return entryCount.load(); }
    // Calls are added to the engine's work counter in batches of this many, and the rest when
    // a task ends: often enough to follow, seldom enough to cost nothing.
    static constexpr std::int64_t workBatch = 4096;

private:
    // A stored value; the start of its range is kept apart (Node::starts).
    struct Entry
    {
        PackedLongDouble value;
        PackedLongDouble hi;
        // powl(size from this entry's target to parentTarget * value, exponent in the parent),
        // for the last parent that asked; parentTarget -1 for none yet.
        PackedLongDouble parentTerm;
        std::int8_t parentTarget;
    };
    // What is stored for one (target, set), guarded by its lock. The entries, ordered by path
    // weight with disjoint ranges, and the powers of the direct size are blocks of its arena.
    // An entry block holds the starts of the ranges first, capacity of them, then the entries:
    // a search reads the starts alone, a few lines that load at once, and one entry. count and
    // starts are written by atomic_ref, for the loads ahead that read them without the lock.
    struct Node
    {
        SpinLock lock;
        std::uint16_t count;
        std::uint16_t capacity;
        PackedLongDouble *starts;
        Entry *entries() const { return reinterpret_cast<Entry *>(starts + capacity); }
    };
    // Per note of a set, at the note's position in the set. The exponent and threshold are
    // written before the set's record is published and only read after.
    struct Slot
    {
        PackedLongDouble exponent;
        // Smallest path weight at which the branch to this note is followed; NaN when not
        // found exactly.
        PackedLongDouble followFrom;
        // Record of the set without this note, -1 while unknown.
        std::atomic<std::int32_t> without;
    };
    // A value and the path weights [lo, hi) for which it holds. node is where it is stored
    // (null when it is not), at entry when no other thread has stored there since;
    // parentTerm is the power the caller needs, when hasParentTerm.
    struct Span
    {
        long double value;
        long double lo;
        long double hi;
        long double parentTerm;
        bool hasParentTerm;
        Node *node;
        int entry = -1;
    };
    // One thread's state during one task.
    struct Walk
    {
        std::atomic_bool *cancel;
        bool cancelled;
        std::int64_t calls;
        std::int64_t entries;
        // Calls of the plain recursion below evaluatePlainly, counted apart from calls: they
        // reach the work counter in batches of their own.
        std::int64_t plainCalls = 0;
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
    };

    // A branch a computation follows: its position in the set, its note, exponent and path
    // weight, and once followed its value and the estimate it gives.
    struct Branch
    {
        int position;
        int j;
        long double e;
        long double weight;
        Span span;
        long double x;
    };

    Span evaluate(Walk &walk, std::uint64_t mask, std::int32_t record, int targetPosition,
                  long double pathWeight, int parentTarget);
    Span evaluatePlainly(Walk &walk, std::uint64_t mask, int targetPosition,
                         long double pathWeight);
    bool answer(Node &node, long double pathWeight, int parentTarget, Span &span);
    Span compute(Walk &walk, Call &call);
    void prefetchDirectTerms(const Call &call, const Slot *setSlots, bool targetFixed) const;
    long double directTerm(int target, long double e);
    void followBranches(Walk &walk, Call &call, Branch *branches, int branchCount,
                        long double *terms);
    void keep(Walk &walk, Node &node, long double pathWeight, Span &span);
    bool store(Node &node, long double pathWeight, Span &span);
    bool join(Node &node, std::size_t at, long double lo, long double hi, Span &span);
    bool makeRoom(Node &node);
    void rememberParentTerm(const Span &span, long double pathWeight, int parentTarget,
                            long double term);
    Node &nodeOf(std::int32_t record, int targetPosition);
    void prefetchNodes(std::int32_t record, int count) const;
    void prefetchStarts(Node &node) const;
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

    const EngineIntervals intervals;

    ChunkedPool<Slot> noteSlots;
    // The nodes of a set, by position, under the index of its slots: a node's place follows
    // from the set's record without a read, so that a computation can load the nodes of its
    // branches before it asks them, and then the starts of all of them at once. Every
    // set gets all its nodes, used or not: 69 MB at 25 notes, dial 500, against 61 MB. At 15
    // notes, dial 800, the nodes by record took 0.94 to 1.02 of the time without (three rounds,
    // run at once); the next branch's starts were not loaded then (rangesearch.h says why).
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
