#pragma once

#include "model/interval.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport {

// A word-for-word transcription of the tuning recursion with nothing cached and nothing
// skipped: the reference the engine's results are compared with, bit for bit. Test code only;
// its cost grows like R! per note.
//
// It takes its input as the engine holds it after set-up: fixed notes already limited to
// 1 ... R and the cutoff already clamped.
class LiteralScale
{
public:
    LiteralScale(IntervalsPattern pattern, std::vector<int> fixedNotes, long double weightCutoff);

    std::vector<long double> tuneScale(std::atomic_bool &cancel, bool unweighted,
                                       const std::function<void(int)> &progress) const;
    std::vector<long double> makeWeightedTuning(std::atomic_bool &cancel,
                                                const std::function<void(int)> &progress) const;
    std::vector<long double> makeUnWeightedTuning() const;
    long double tuneNote(int note, std::atomic_bool &cancel) const;
    long double traversePath(int targetIndex, const std::vector<int> &notes, long double pathWeight,
                             long double normaliser, std::atomic_bool &cancel) const;

    Interval getInterval(int to, int from) const;
    long double prodWeights(int note, const std::vector<int> &notes) const;
    long double sumProdWeights(const std::vector<int> &notes) const;

    // traversePath calls made so far, for the benchmarks.
    std::int64_t calls() const { return callCount; }

private:
    bool isFixed(int note) const;
    long double direct(int note) const;

    IntervalsPattern pattern;
    std::vector<int> fixedNotes;
    long double weightCutoff;
    mutable std::int64_t callCount = 0;
};

} // namespace testsupport
