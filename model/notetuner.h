#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ByteBudget;
class ChunkSource;
class PathMemo;
class PowerCache;
class Scale;

// Tunes every note of an engine on one or more threads, with the values of Scale::tuneNote:
// through a PathMemo where it applies, by the plain recursion otherwise.
//
// The work is handed out in note order as tasks: first the branches at the top of a note, one
// task each, then the note itself, run by whichever thread finishes its last branch. All tasks
// share one memo. Once it is crowded, the tasks still to come wait for those under way and start
// on a fresh one, which takes over the old one's memory. Memory stays bounded whatever the
// input.
//
// Progress is reported after each note, in note order and from the calling thread only.
class NoteTuner
{
public:
    // threads >= 1; byteLimit bounds the memo tables and the cache of powers together.
    NoteTuner(const Scale &scale, int threads, std::size_t byteLimit);
    ~NoteTuner();

    std::vector<long double> tune(std::atomic_bool &cancel,
                                  const std::function<void(int)> &progress);

    // What the last tune() took, for benchmarks: calls of the recursion, values stored, the
    // largest memo with the cache of powers, and the memos used one after the other.
    struct Stats
    {
        std::int64_t calls = 0;
        std::int64_t entries = 0;
        std::size_t peakBytes = 0;
        int memos = 0;
    };
    Stats stats() const { return totals; }

    // The per-note progress in percent once notes 0 ... note of count are tuned.
    static int percentAfterNote(int note, int count);

private:
    // Runs the next task; false when none is left.
    bool runNext(std::atomic_bool &cancel);
    void finishNote(int note, PathMemo *memo, std::atomic_bool &cancel);
    void waitWhileCrowded(std::unique_lock<std::mutex> &lock);
    PathMemo &memoForNextTask();
    void retireMemo();

    const Scale &scale;
    const int threads;
    const int count;
    const bool useMemo;
    const int cacheBits;
    const std::size_t memoBytes;
    std::unique_ptr<ByteBudget> budget;
    // Shared by the threads, and kept from one memo to the next; the tables it grows into take
    // from the budget.
    std::unique_ptr<PowerCache> powers;
    std::unique_ptr<ChunkSource> source;
    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<PathMemo> memo;
    // Tasks under way on memo.
    int users = 0;
    // Task k is branch k % branches + 1 of note k / branches.
    int branches;
    int nextTask = 0;
    std::vector<int> branchesLeft;
    std::vector<long double> result;
    std::vector<char> done;
    Stats totals;
    bool cancelled = false;
};
