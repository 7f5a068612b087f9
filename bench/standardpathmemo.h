#pragma once

#include "model/engineintervals.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class PowerCache;
class Scale;

// PathMemo's algorithm over standard containers, for the benchmark that asks whether the
// engine's memory machinery pays: sets in an unordered map under one mutex, the values of a
// (target, set) in a std::vector under a std::mutex, every long double in its 16 bytes. The
// same values bit for bit; past its byte limit it stores nothing more.
class StandardPathMemo
{
public:
    static constexpr int maxNotes = 64;

    StandardPathMemo(const Scale &scale, PowerCache &powers, std::size_t byteLimit);
    ~StandardPathMemo();

    long double tuneNote(int note, std::atomic_bool &cancel);
    void tuneBranch(int note, int branch, std::atomic_bool &cancel);

    // Bytes of the tables as counted by their element sizes, without the allocator's own.
    std::size_t bytes() const { return byteCount.load(); }

private:
    struct Entry
    {
        long double value;
        long double hi;
        long double parentTerm;
        int parentTarget;
    };
    // The starts of the entries' ranges apart from them, as the engine keeps them.
    struct Node
    {
        std::mutex lock;
        std::vector<long double> starts;
        std::vector<Entry> entries;
        std::vector<long double> directTerms;
        std::uint64_t directKnown = 0;
    };
    struct Slot
    {
        long double exponent;
        long double followFrom;
    };
    struct SetRecord;
    struct Span
    {
        long double value;
        long double lo;
        long double hi;
        long double parentTerm;
        bool hasParentTerm;
        Node *node;
        // Where in node the entry lay, when no other thread has stored there since.
        int entry = -1;
    };
    struct Walk
    {
        std::atomic_bool *cancel;
        bool cancelled;
    };
    struct DirectTerms
    {
        long double terms[maxNotes];
        std::uint64_t known = 0;
        std::uint64_t found = 0;
        // A node's first computation, whose powers the node keeps: formed, not looked up.
        bool firstForNode = false;
    };
    struct Call
    {
        std::uint64_t mask;
        SetRecord *record;
        int targetPosition;
        int target;
        long double pathWeight;
        long double lo = 0;
        long double hi = std::numeric_limits<long double>::infinity();
        SetRecord *rest = nullptr;
        bool restKnown = false;
    };

    Span evaluate(Walk &walk, std::uint64_t mask, SetRecord *record, int targetPosition,
                  long double pathWeight, int parentTarget);
    Span evaluatePlainly(Walk &walk, std::uint64_t mask, int targetPosition,
                         long double pathWeight);
    bool answer(Node &node, long double pathWeight, int parentTarget, Span &span,
                DirectTerms &directTerms);
    Span compute(Walk &walk, Call &call, DirectTerms &directTerms);
    long double directTerm(int position, int target, long double e, DirectTerms &directTerms);
    long double branchTerm(Walk &walk, Call &call, int position, int j, long double e);
    bool join(Node &node, std::size_t at, long double lo, long double hi, Span &span);
    void keep(Node &node, long double pathWeight, Span &span, const DirectTerms &directTerms);
    void rememberParentTerm(const Span &span, long double pathWeight, int parentTarget,
                            long double term);
    SetRecord *recordOf(std::uint64_t mask);
    SetRecord *recordWithout(SetRecord *record, std::uint64_t mask, int targetPosition);
    bool roomFor(std::size_t bytes);

    const Scale &scale;
    PowerCache &powers;
    const int noteCount;
    const long double cutoff;
    const std::size_t byteLimit;
    std::atomic<std::size_t> byteCount = 0;
    const EngineIntervals intervals;
    // As in PathMemo: direct terms through their base's logarithm, kept by no node while every
    // base has one.
    const bool keepsDirectTerms;
    std::mutex recordsLock;
    std::unordered_map<std::uint64_t, std::unique_ptr<SetRecord>> records;
};
