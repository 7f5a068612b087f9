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

    // What one call of the recursion takes on one thread, in seconds per note of the tuning
    // (a call's set of notes is what it loops over), until a finished tuning has measured it on
    // this machine. A call the memo answers costs next to nothing, so the estimate's time
    // follows the calls it computes, as if half the calls were computed: 12edo, Benedetti,
    // 8.6 us a computed call at 13 notes, dial 500, 6.5 us at dial 700, 11.7 us at 19 notes.
    static constexpr double defaultSecondsPerCall = 3.0e-7;
    // What a call of the plain recursion takes on one thread at defaultSecondsPerCall, in
    // seconds per note squared (a call forms the products of its whole set): 13 notes,
    // Benedetti, dial 500 took 8.1 us a call, 100 notes at dial 600 0.58 ms.
    static constexpr double plainSecondsPerCallAndPair = 5.5e-8;
    // What one power takes on one thread at defaultSecondsPerCall when nothing can be cut and
    // the engine forms each (target, set) once, level by level: there the time is the powers'
    // (17 notes, Benedetti, dial 1000: 4.98 million powers in 3.7 s, powl alone 0.7 to 0.8 us).
    static constexpr double levelSecondsPerPower = 7.5e-7;
    // How many times faster than one thread a tuning runs on `threads`: the memo's tables are
    // shared, so it is far from `threads` (3.3 times on 15 cores, 1.7 to 2.3 on 2, measured).
    static double speedUp(int threads);
    // secondsPerCall from a finished tuning: its wall-clock seconds and calls. One of more than
    // maxNotes notes gives the same speed of the machine in the memo's terms.
    static double secondsPerCallOf(const TuningRequest &request, int threads, double seconds,
                                   double calls);

    // Samples of 200 paths a tuned note take some milliseconds for 25 notes. The same request
    // gives the same estimate: the paths are drawn from a fixed seed.
    static TuningEstimate of(const TuningRequest &request, int threads,
                             double secondsPerCall = defaultSecondsPerCall, int pathsPerNote = 200);

    // Threads a tuning can keep busy: one per tuned note at most, 0 meaning one per core.
    static int threadsUsed(const TuningRequest &request, int threads);

    // "0.4 s", "12 s", "3 min 20 s", "2 h 5 min".
    static QString durationText(double seconds);
};
