#pragma once

#include "model/engineintervals.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Scale;

// Tunes every note with the values of Scale::tuneNote, bit for bit, when the recursion can cut
// no branch: then the value of a (target, set) does not depend on the path weight it is reached
// with, and each can be formed once, from the sets one note smaller. That is the case at cutoff
// 0 (the dial fully up), where the memo's ranges would need some 21 GB for 25 notes and the
// plain recursion follows 24! paths a note.
//
// The sets are those of note 0, the fixed notes and any of the other notes; they are formed
// level by level, smallest first, in colex order of their free notes, and only two levels are
// kept: for 25 notes the largest holds 32.4 million values (324 MB packed). A level's sets are
// shared out over the threads in chunks.
class SetLevelTuner
{
public:
    // threads >= 1.
    SetLevelTuner(const Scale &scale, int threads);

    // True when no branch can be cut, checked against a lower bound of every e * a the
    // recursion tests, and the two largest levels fit into byteLimit.
    static bool handles(const Scale &scale, std::size_t byteLimit);
    // The smallest value that e * a can take anywhere in the recursion, where each step loses
    // at most half to the roundings: 0 when it cannot be bounded (a weight of 0, NaN, or an
    // underflow).
    static long double smallestBranchWeight(const Scale &scale);
    // Bytes the two largest levels take; the largest size_t when they cannot be counted.
    static std::size_t bytesFor(const Scale &scale);
    // Values formed by a tuning: one call of the recursion each.
    static double callsFor(const Scale &scale);
    // Powers formed by a tuning, one per note of each value's set: what its time follows, and
    // what it adds to the work counter.
    static double powersFor(const Scale &scale);

    // The same contract as NoteTuner::tune: per-note progress in note order, from the calling
    // thread; here every note is done at the end, and the work counter moves as powers are
    // formed. The values are 1 where cancel was set.
    std::vector<long double> tune(std::atomic_bool &cancel,
                                  const std::function<void(int)> &progress);

    // What the last tune() took: values formed and the bytes of the two levels.
    std::int64_t calls() const { return formed; }
    std::size_t peakBytes() const { return levelBytes; }

private:
    struct Level;
    // One set at a time, kept from set to set.
    struct Scratch
    {
        std::vector<int> notes;
        std::vector<std::uint64_t> rankWithout;
        std::vector<int> places;
        std::vector<long double> exponents;
    };

    std::int64_t tuneLevel(int size, const Level &below, Level &level, std::atomic_bool &cancel);
    void gather(std::uint64_t set, Scratch &scratch) const;
    long double valueOf(std::size_t i, const Scratch &scratch, const Level &below) const;
    std::int64_t tuneChunk(int size, std::uint64_t firstRank, std::uint64_t sets,
                           const Level &below, Level &level, std::atomic_bool &cancel);

    const Scale &scale;
    const int threads;
    const int count;
    const EngineIntervals intervals;
    // The notes a set may leave out, ascending, and the fixed notes, which every set keeps.
    std::vector<int> freeNotes;
    std::vector<int> fixedNotes;
    std::int64_t formed = 0;
    std::size_t levelBytes = 0;
};
