#pragma once

#include <cstdint>

// Progress of a running tuning by the work its recursion has done, for a bar that moves on a
// long tuning where the per-note progress stands still for minutes.
//
// The fraction is the calls done over the calls a TuningEstimate expects. An estimate can be
// short: past nine tenths of it the remaining tenth is shared out ever more slowly, so the bar
// still creeps instead of standing at 99. It never goes back, never falls behind the per-note
// progress, and reaches 100 only when the tuning has finished.
class WorkProgress
{
public:
    // expectedCalls <= 0 when nothing is known: then the per-note progress alone counts.
    explicit WorkProgress(double expectedCalls);

    // Percent 0 ... 99 while running, from the work counter, the engine's last per-note percent
    // and the seconds since the start; 100 once finished is true.
    int update(std::int64_t callsDone, int notePercent, double elapsedSeconds,
               bool finished = false);
    // Per mille, for a bar finer than whole percentages.
    int perMille() const { return shownPerMille; }
    // Seconds still to go at the rate so far; negative while that is not known yet.
    double secondsLeft() const { return left; }

private:
    double expected;
    int shownPerMille = 0;
    double left = -1;
};
