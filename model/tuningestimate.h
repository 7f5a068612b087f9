#pragma once

#include <QString>

struct TuningRequest;

// A quick look ahead at a tuning: how much work its recursion will take, in calls of the
// recursion (the units of Scale::setWorkCounter), from random paths down it, and how long that
// takes on this machine.
//
// Random paths (Knuth's estimate, each step chosen half by its exponent, half uniformly) give
// the number of paths of the plain recursion at each depth, which are its calls. The memo
// computes each (target, set) of a depth once per range of path weights it is met in, so at a
// depth where the paths outnumber the possible sets, the calls are those of the computations
// above: within a factor of 1.2 of the memo's count on the reported cases (bench_estimate).
// Where nothing can be cut and the engine tunes level by level, the work is counted exactly, in
// the powers that its work counter counts there.
struct TuningEstimate
{
    // Expected calls of the recursion, or the powers of a tuning level by level (the work
    // counter's units either way); 0 for a tuning without one (the unweighted method).
    double calls = 0;
    // Expected wall-clock seconds on the given threads.
    double seconds = 0;
    // Beyond this many notes the engine runs the plain recursion, whose calls are the paths.
    static constexpr int maxNotes = 64;

    // The speed of the machine the laws below were fitted on (15 cores of a virtual machine,
    // January 2027): every law scales with secondsPerCall over this, so that a finished tuning
    // that measured the machine (secondsPerCallOf) rescales them all. The figure itself is what
    // a call took per note of the tuning, through the memo, when that was the law.
    static constexpr double defaultSecondsPerCall = 3.0e-7;
    // One thread's time through the memo, as a power law in the calls the estimate expects and
    // the notes: seconds = memoLawSeconds * calls^memoLawCallExponent * notes^memoLawNoteExponent.
    // A computed call loops over its set, and an answered one costs next to nothing; the more
    // calls a tuning makes, the larger the share the memo answers, so the time grows slower
    // than the calls. Fitted to 12edo, Benedetti, 13 to 49 notes at dials 400 to 750 on one
    // thread (12 tunings of 0.04 to 17 s): within 0.77 to 1.22 of each. The notes weigh less
    // than they did (notes^1.94) before direct powers went through their base's logarithm:
    // those are most of the powers of many notes at low dials. Laws in the (target, set)
    // computations the estimate expects did worse (0.42 to 2.4): it counts 1.1 to 3.3 times as
    // many as the memo makes, the more the more the memo reuses.
    static constexpr double memoLawSeconds = 4.681e-7;
    static constexpr double memoLawCallExponent = 0.8667;
    static constexpr double memoLawNoteExponent = 0.8070;
    // What a call of the plain recursion takes on one thread, in seconds per note squared (a
    // call forms the products of its whole set): 13 notes, Benedetti, dial 500 took 4.2 us a
    // call, 100 notes at dial 600 0.23 ms.
    static constexpr double plainSecondsPerCallAndPair = 2.4e-8;
    // What one power takes on one thread when nothing can be cut and the engine forms each
    // (target, set) once, level by level: there the time is the powers' (17 and 19 notes,
    // Benedetti, dial 1000: 4.98 and 24.8 million powers in 1.57 and 7.75 s with powl, 0.37 us
    // a power, two powers a value through their base's logarithm; through powl's own steps
    // instead, 0.75 of that time, measured beside it).
    static constexpr double levelSecondsPerPower = 2.35e-7;
    // How many times faster than one thread a tuning runs on `threads`: threads^0.8, measured
    // 1.6 to 1.9 on 2 cores, 6.3 to 8.9 on 12 and 5.7 to 8.7 on 15 (the memo's tables are shared;
    // the small tunings gain least).
    static double speedUp(int threads);
    // secondsPerCall from a finished tuning: the one at which the estimate of that tuning,
    // made at secondsPerCall, would have said the seconds it took. A tuning estimated well
    // keeps it as it is.
    static double secondsPerCallOf(double secondsPerCall, double estimatedSeconds, double seconds);

    // Samples of 200 paths a tuned note take some milliseconds for 25 notes. The same request
    // gives the same estimate: the paths are drawn from a fixed seed.
    static TuningEstimate of(const TuningRequest &request, int threads,
                             double secondsPerCall = defaultSecondsPerCall, int pathsPerNote = 200);

    // Threads a tuning can keep busy: one per tuned note at most, 0 meaning one per core.
    static int threadsUsed(const TuningRequest &request, int threads);

    // "0.4 s", "12 s", "3 min 20 s", "2 h 5 min".
    static QString durationText(double seconds);
};
