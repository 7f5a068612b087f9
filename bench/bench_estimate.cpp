// How close the quick look ahead comes: the calls and seconds it expects for a weighted tuning
// of "12edo" as the window makes it, against what the engine then takes, on one thread and on
// every core. Counters: "estimated calls", "calls", "estimated s", "sample ms". Then what
// counting the calls costs the engine on one thread, through the memo and through the plain
// recursion (Scale::tuneNote, which tunings of more than 64 notes and a full memo run).
//
//   build/bench/bench_estimate

#include "model/scale.h"
#include "model/scalespace.h"
#include "model/tuningestimate.h"
#include "model/tuningrequest.h"
#include "model/weights.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

struct Case
{
    const char *name;
    int notes;
    int dial;
};

// The reported cases of bench/benchcases.cpp that finish in minutes, two between them, and two
// without a cutoff.
const Case cases[] = {
    {"13 notes, Benedetti, dial 500", 13, 500},
    {"13 notes, Benedetti, dial 600", 13, 600},
    {"13 notes, Benedetti, dial 700", 13, 700},
    {"19 notes, Benedetti, dial 500", 19, 500},
    {"25 notes, Benedetti, dial 500", 25, 500},
    {"25 notes, Benedetti, dial 700", 25, 700},
    // Level by level: the calls are counted exactly, the seconds follow the powers.
    {"17 notes, Benedetti, dial 1000", 17, 1000},
    {"19 notes, Benedetti, dial 1000", 19, 1000},
};

TuningRequest requestFor(const Case &c)
{
    const ScaleSpace space("12edo", testsupport::builtInPattern("12edo"));
    const WeightFunctionTable table = populateWeightFunctionsMap();
    TuningRequest request;
    request.pattern = makeIntervalsPattern(space, table[1].second, c.notes - 1);
    for (int n = 0; n < c.notes; ++n)
        request.notes.push_back(n);
    request.cutoff = cutoffFromDial(c.dial, 1000, c.notes);
    return request;
}

void estimateAgainstTuning(benchmark::State &state, const Case &c, int threads)
{
    const TuningRequest request = requestFor(c);
    QElapsedTimer sampling;
    sampling.start();
    const TuningEstimate estimate = TuningEstimate::of(request, threads);
    const double sampleMs = double(sampling.nsecsElapsed()) / 1e6;
    std::atomic<std::int64_t> work = 0;
    std::atomic_bool cancel = false;
    Scale scale(request.pattern, nullptr);
    for (auto _ : state) {
        work = 0;
        scale.setWeightCutoff(request.cutoff);
        scale.setWorkCounter(&work);
        scale.setThreadCount(threads);
        benchmark::DoNotOptimize(scale.tuneScale(cancel, [](int) {}));
    }
    state.counters["estimated calls"] = estimate.calls;
    state.counters["calls"] = double(work.load());
    state.counters["estimated s"] = estimate.seconds;
    state.counters["sample ms"] = sampleMs;
}

// The engine's cost of counting: the same tuning on one thread with the counter and without.
void countingCost(benchmark::State &state, const Case &c, bool counted)
{
    const TuningRequest request = requestFor(c);
    Scale scale(request.pattern, nullptr);
    scale.setWeightCutoff(request.cutoff);
    scale.setThreadCount(1);
    std::atomic<std::int64_t> work = 0;
    scale.setWorkCounter(counted ? &work : nullptr);
    std::atomic_bool cancel = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(scale.tuneScale(cancel, [](int) {}));
}

// The plain recursion note by note on one thread, with a work counter or without one.
void plainRecursionCost(benchmark::State &state, const Case &c, bool counted)
{
    const TuningRequest request = requestFor(c);
    Scale scale(request.pattern, nullptr);
    scale.setWeightCutoff(request.cutoff);
    std::atomic<std::int64_t> work = 0;
    scale.setWorkCounter(counted ? &work : nullptr);
    std::atomic_bool cancel = false;
    for (auto _ : state) {
        for (int note = 0; note < c.notes; ++note)
            benchmark::DoNotOptimize(scale.tuneNote(note, cancel));
    }
    state.counters["calls"] = double(work.load()) / double(state.iterations());
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("cores: %d\n", QThread::idealThreadCount());
    for (const Case &c : cases) {
        for (int threads : {1, 0}) {
            benchmark::RegisterBenchmark(
                ((threads == 1 ? "1 thread/" : "all cores/") + std::string(c.name)).c_str(),
                estimateAgainstTuning, c, threads)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
        }
    }
    for (const Case &c : {cases[0], cases[4]}) {
        for (bool counted : {false, true}) {
            benchmark::RegisterBenchmark(
                ((counted ? "counted, 1 thread/" : "uncounted, 1 thread/") + std::string(c.name))
                    .c_str(),
                countingCost, c, counted)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2);
        }
    }
    const Case plainCases[] = {{"13 notes, Benedetti, dial 500", 13, 500},
                               {"100 notes, Benedetti, dial 600", 100, 600}};
    for (const Case &c : plainCases) {
        for (bool counted : {false, true}) {
            benchmark::RegisterBenchmark(
                ((counted ? "plain, counted/" : "plain, uncounted/") + std::string(c.name)).c_str(),
                plainRecursionCost, c, counted)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
