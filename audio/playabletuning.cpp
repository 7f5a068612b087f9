/*
 * Reduces a finished tuning to one period of ratios in fromTuning, and extends that period up and
 * down without end in ratioOfStep.
 */
#include "audio/playabletuning.h"

#include <algorithm>
#include <cmath>
#include <map>

double PlayableTuning::ratioOfStep(int step) const
{
    if (ratios.empty())
        return 1;
    const int count = size();
    // Integer division rounds towards zero, so negative steps are rounded down by hand. With 12
    // notes, step -1 gives period -1 and index 11, and step -12 gives period -1 and index 0.
    const int periods = step >= 0 ? step / count : -((-step + count - 1) / count);
    const int index = step - periods * count;
    return ratios[std::size_t(index)] * std::pow(period, periods);
}

PlayableTuning PlayableTuning::fromTuning(const std::vector<long double> &tuning,
                                          const std::vector<int> &tunedNotes, int noteCount,
                                          double targetPeriod, double lowestRatio)
{
    PlayableTuning played;
    const std::size_t count = std::min(tuning.size(), tunedNotes.size());
    if (noteCount <= 0 || count == 0)
        return played;
    const auto fromNoteOne = [&](std::size_t i) {
        return double(tuning[i]) * lowestRatio;
    };
    const auto usable = [](double ratio) {
        return std::isfinite(ratio) && ratio > 0;
    };

    // A period of 1 or less could not lift the notes, so an octave stands in for it.
    played.period = usable(targetPeriod) && targetPeriod > 1 ? targetPeriod : 2.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double ratio = fromNoteOne(i);
        if (tunedNotes[i] == noteCount && usable(ratio) && ratio > 1)
            played.period = ratio;
    }

    // Each period class once, from its lowest tuned repetition.
    std::map<int, double> byNote;
    for (std::size_t i = 0; i < count; ++i) {
        const int note = tunedNotes[i];
        if (note < 0)
            continue;
        const int baseNote = note % noteCount;
        // With 12 notes, note 14 becomes note 2, its ratio divided by one period.
        const double ratio = fromNoteOne(i) / std::pow(played.period, note / noteCount);
        if (usable(ratio) && !byNote.count(baseNote))
            byNote[baseNote] = ratio;
    }
    // The map runs in ascending note order, which keeps notes and ratios parallel and sorted.
    for (const auto &[note, ratio] : byNote) {
        played.notes.push_back(note);
        played.ratios.push_back(ratio);
    }
    return played;
}
