#pragma once

#include "model/chunkedpool.h"
#include "model/powercache.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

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
// One memo serves one thread. Its tables stay below the byte limit given; past it, new subtrees
// are computed by the plain recursion.
class PathMemo
{
public:
    // Note sets are bit masks of 64 bits.
    static constexpr int maxNotes = 64;
    // Whether the memo reproduces the plain recursion for this engine: at most maxNotes notes,
    // and every weight a positive normal number, so that no exponent is ever NaN.
    static bool handles(const Scale &scale);

    PathMemo(const Scale &scale, std::size_t byteLimit);

    // Scale::tuneNote(note, cancel), bit for bit.
    long double tuneNote(int note, std::atomic_bool &cancel);

    std::size_t bytes() const;
    // Calls of the recursion, answered or computed, since construction.
    std::int64_t calls() const { return callCount; }
    // Values stored.
    std::size_t entries() const { return entryCount; }

private:
    struct Entry
    {
        long double value;
        long double lo;
        long double hi;
        // powl(size from this entry's target to parentTarget * value, exponent in the parent),
        // for the last parent that asked; parentTarget -1 for none yet.
        long double parentTerm;
        std::int32_t parentTarget;
    };
    // A value and the path weights [lo, hi) for which it holds; entry is where it is stored,
    // null when it is not.
    struct Span
    {
        long double value;
        long double lo;
        long double hi;
        Entry *entry;
    };
    // What is stored for one (target, set).
    struct Node
    {
        // Ordered by path weight, the ranges disjoint.
        std::vector<Entry> entries;
        // Record of powers of the direct size in directTerms, -1 until the node is computed a
        // second time; bit p of directKnown says whether the one at position p is there.
        std::int32_t directTerms = -1;
        std::uint64_t directKnown = 0;
    };
    // Per note of a set, at the note's position in the set.
    struct Slot
    {
        long double exponent;
        // Smallest path weight at which the branch to this note is followed; NaN when not
        // found exactly.
        long double followFrom;
        // Node with this note as target, -1 for none yet.
        std::int32_t node;
        // Record of the set without this note, -1 while unknown.
        std::int32_t without;
    };

    Span evaluate(std::int32_t record, int targetPosition, long double pathWeight);
    Span evaluatePlainly(std::uint64_t mask, int targetPosition, long double pathWeight);
    long double branchTerm(const Span &branch, int target, long double x, long double e);
    long double directTerm(Node *node, int position, long double x, long double e);
    Node *nodeOf(std::int32_t record, int targetPosition);
    bool lookUp(const Node *node, long double pathWeight, Span &span);
    Entry *store(Node *node, long double pathWeight, Span span);
    void keepDirectTerms(Node *node);

    std::int32_t recordOf(std::uint64_t mask);
    std::int32_t recordWithout(std::int32_t record, int targetPosition);
    void fillRecord(std::int32_t record, std::uint64_t mask);
    long double followThreshold(long double exponent) const;

    std::int32_t findRecord(std::uint64_t mask) const;
    void insertRecord(std::uint64_t mask, std::int32_t record);
    bool growTable();
    bool roomFor(std::size_t moreBytes) const;
    std::vector<int> notesOf(std::uint64_t mask) const;

    const Scale &scale;
    int noteCount;
    long double cutoff;
    std::size_t byteLimit;
    std::atomic_bool *cancel = nullptr;
    bool cancelled = false;
    std::int64_t callCount = 0;

    // weight[i * noteCount + k] = weight between notes i and k,
    // size[j * noteCount + t] = size from note j to note t, as Scale::getInterval gives them.
    std::vector<long double> weight;
    std::vector<long double> size;
    std::vector<long double> direct;
    std::vector<char> fixed;

    std::vector<std::uint64_t> recordMasks;
    ChunkedPool<Slot> noteSlots;
    ChunkedPool<Node> nodes;
    ChunkedPool<long double> directPool;
    std::size_t entryBytes = 0;
    std::size_t entryCount = 0;
    PowerCache powers;
    // Open addressing from set mask to record; mask 0 marks a free place (every set holds
    // note 0, so no set has mask 0).
    std::vector<std::uint64_t> tableKeys;
    std::vector<std::int32_t> tableRecords;
};
