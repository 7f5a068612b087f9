#pragma once

#include "model/interval.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

class Scale;

// The tunings the engine's benchmarks time: a range of "12edo" with one of its weight
// functions and a position of the window's dial, tuned as the window tunes it (no fixed note
// passed to the engine).
namespace benchcases {

enum class Weights
{
    Uniform,
    Benedetti
};

// About how long one tuning takes on one core of the machine these were measured on. Runs of
// minutes or hours are left out unless asked for: see longRunsAllowed.
enum class Duration
{
    Seconds,
    Minutes,
    Hours
};

struct Case
{
    const char *name;
    int notes;
    Weights weights;
    int dial;
    // The plain recursion on one core, the engine on one core and on two or more.
    Duration plain;
    Duration engine;
    Duration engineParallel;
};

// The cases of bench_engine and bench_memo.
std::span<const Case> engineCases();
// The cases the tuning's speed is reported on each time ("Benedetti" weights on ranges of
// "12edo"): bench_reference.
std::span<const Case> referenceCases();

// CORVANTH_BENCH_LONG=1 lets runs of minutes in, CORVANTH_BENCH_LONG=2 those of hours too.
bool longRunsAllowed(Duration duration);
std::string longRunsHint(Duration duration);

// The weight cutoff the window's dial gives for that many notes at position dial of 1000:
// ((1000 - dial) / 1000)^E / notes with E = 20 ((1024 - notes) / 1024)^20. 13 notes at dial 500
// give about 1.67e-6.
long double dialCutoff(int notes, int dial);

IntervalsPattern patternFor(const Case &c);
// The engine for the weighted recursion of the case, with the dial's cutoff; threads 0 means
// one per core.
std::unique_ptr<Scale> weightedEngine(const Case &c, int threads);
// The engine for the unweighted mean, which the window runs for "Uniform" when no note of the
// scale space is fixed.
std::unique_ptr<Scale> unweightedEngine(const Case &c);

// 0.125 as "125 ms", 2.5 as "2.50 s", 250 as "250 s"; NaN as "not run".
std::string timeText(double seconds);
// CPU seconds of the whole process, its threads included.
double processCpuSeconds();

bool sameBits(const std::vector<long double> &a, const std::vector<long double> &b);
// Ends the benchmark run with a message on standard error when the two tunings differ in a
// single bit: a factor between two programs that compute different things means nothing.
void requireSameBits(const std::string &what, const Case &c,
                     const std::vector<long double> &expected,
                     const std::vector<long double> &actual);

} // namespace benchcases
