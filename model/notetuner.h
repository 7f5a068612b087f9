#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PathMemo;
class PowerCache;
class Scale;

// Tunes every note of an engine on one or more threads, with the values of Scale::tuneNote:
// through a PathMemo where it applies, by the plain recursion otherwise. Notes are handed out in
// order and share one memo; once it is crowded, the notes still to come wait for those under
// way and start on a fresh one, so memory stays bounded whatever the input.
//
// Progress is reported after each note, in note order and from the calling thread only.
class NoteTuner
{
public:
    // threads >= 1; byteLimit bounds the memo tables and the threads' caches together.
    NoteTuner(const Scale &scale, int threads, std::size_t byteLimit);
    ~NoteTuner();

    std::vector<long double> tune(std::atomic_bool &cancel,
                                  const std::function<void(int)> &progress);

private:
    // Tunes the next note; false when none is left.
    bool tuneNext(std::atomic_bool &cancel, PowerCache &powers);
    PathMemo &memoForNextNote(std::unique_lock<std::mutex> &lock);
    int progressOf(int note) const;

    const Scale &scale;
    const int threads;
    const int count;
    const bool useMemo;
    const int cacheBits;
    const std::size_t memoBytes;

    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<PathMemo> memo;
    // Notes under way on memo.
    int users = 0;
    int nextNote = 0;
    std::vector<long double> result;
    std::vector<char> done;
};
