#pragma once

#include <vector>

// A finished tuning as it is played: the tuned notes of one period as ratios from note 1, and
// the period they repeat by. Steps count these notes upwards across periods: with the 12 notes
// of "12edo", step 12 is note 1 a period up and step -1 note 12 a period down.
struct PlayableTuning
{
    // Ratios from note 1 in note order, each in [1, period) for a tuning that keeps its notes
    // in order.
    std::vector<double> ratios;
    // The note of each ratio, counted from 0 within the period.
    std::vector<int> notes;
    // The ratio of one period, 2 for an octave.
    double period = 2;

    bool isEmpty() const { return ratios.empty(); }
    int size() const { return int(ratios.size()); }
    // The ratio of a step from note 1: ratios[step mod n] times period^(step div n), floor
    // division; with 12 equal notes a period of 2, step 19 gives 2^(19/12), about 2.9966.
    double ratioOfStep(int step) const;

    // The tuning the window shows: tuning[i] is the ratio of note tunedNotes[i] (counted from
    // 0, ascending) from the lowest tuned note, and lowestRatio the lowest note's ratio from note
    // 1 (1 when note 1 is tuned). A note of each period class is kept, its first repetition
    // brought down into the first period; the period is the tuned ratio of note noteCount
    // when that was tuned, targetPeriod otherwise. Notes that are not finite and positive are
    // left out.
    static PlayableTuning fromTuning(const std::vector<long double> &tuning,
                                     const std::vector<int> &tunedNotes, int noteCount,
                                     double targetPeriod, double lowestRatio = 1);
};
