// What the window's thread spends when the dial, range, weights or fixed notes change: the
// request built from the table, then either the estimate's sample in place (as it was) or the
// sample handed to the pool (DialEstimator, as it is). Wall-clock time of the window's thread
// only; the pool's sample is waited for outside the timing.
//
//   build/bench/bench_dialestimate

#include "model/scalespace.h"
#include "model/tuningestimate.h"
#include "model/tuningrequest.h"
#include "model/weights.h"
#include "support/testsupport.h"
#include "window/dialestimator.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <string>

namespace {

struct Case
{
    const char *name;
    int notes;
    int dial;
};

const Case cases[] = {
    {"13 notes, Benedetti, dial 500", 13, 500},
    {"25 notes, Benedetti, dial 500", 25, 500},
    {"25 notes, Benedetti, dial 1000", 25, 1000},
};

// The request as the window builds it: every interval looked up one by one.
TuningRequest requestFor(const IntervalsPattern &pattern, const Case &c)
{
    std::vector<int> notes;
    for (int n = 0; n < c.notes; ++n)
        notes.push_back(n);
    const auto intervalOf = [&pattern](int from, int to) {
        return pattern[std::size_t(from)][std::size_t(to - from - 1)];
    };
    return makeTuningRequest(notes, intervalOf, {0}, cutoffFromDial(c.dial, 1000, c.notes), false);
}

IntervalsPattern patternFor(const Case &c)
{
    const ScaleSpace space("12edo", testsupport::builtInPattern("12edo"));
    return makeIntervalsPattern(space, populateWeightFunctionsMap()[1].second, c.notes - 1);
}

void sampledInPlace(benchmark::State &state, const Case &c)
{
    const IntervalsPattern pattern = patternFor(c);
    for (auto _ : state) {
        const TuningRequest request = requestFor(pattern, c);
        benchmark::DoNotOptimize(TuningEstimate::of(request, 0));
    }
}

void sampledInThePool(benchmark::State &state, const Case &c)
{
    const IntervalsPattern pattern = patternFor(c);
    DialEstimator estimator;
    for (auto _ : state) {
        estimator.request(requestFor(pattern, c), TuningEstimate::defaultSecondsPerCall);
        state.PauseTiming();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const Case &c : cases) {
        benchmark::RegisterBenchmark(("sample in place/" + std::string(c.name)).c_str(),
                                     sampledInPlace, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // A fixed count: each iteration also waits, untimed, for a sample of up to 60 ms.
        benchmark::RegisterBenchmark(("sample in the pool/" + std::string(c.name)).c_str(),
                                     sampledInThePool, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(40);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
