// The weighted tuning of "12edo" as the window makes it (no fixed note passed to the engine),
// by the literal recursion and by the engine on one thread and on every core, side by side.
//
//   build/bench/bench_engine                            everything: half an hour, most of it
//                                                       the literal recursion of 25 notes
//   build/bench/bench_engine --benchmark_filter=-literal the engine only

#include "model/notetuner.h"
#include "model/scale.h"
#include "model/scalespace.h"
#include "model/weights.h"
#include "support/literalscale.h"
#include "support/testsupport.h"

#include <QThread>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

struct Case
{
    const char *name;
    int notes;
    const char *weightFunction;
    int dial;
    // The literal recursion takes hours without a cutoff: it is left out there.
    bool literal;
};

const Case cases[] = {
    {"13 notes, Uniform, dial 500", 13, "Uniform", 500, true},
    {"13 notes, Uniform, dial 600", 13, "Uniform", 600, true},
    {"13 notes, Benedetti, dial 500", 13, "Benedetti", 500, true},
    {"13 notes, Benedetti, dial 700", 13, "Benedetti", 700, true},
    {"13 notes, Benedetti, dial 1000", 13, "Benedetti", 1000, false},
    {"25 notes, Uniform, dial 500", 25, "Uniform", 500, true},
    {"25 notes, Benedetti, dial 500", 25, "Benedetti", 500, true},
    {"25 notes, Benedetti, dial 700", 25, "Benedetti", 700, true},
};

// The cutoff of the window's dial for K notes at position v of 1000.
long double dialCutoff(int notes, int v)
{
    const long double k = notes;
    const long double m = 1000;
    const long double e = 20 * powl((1024 - k) / 1024, 20);
    return powl((m - v) / m, e) / k;
}

IntervalsPattern patternFor(const Case &c)
{
    const ScaleSpace space("12edo", testsupport::builtInPattern("12edo"));
    const WeightFunctionTable table = populateWeightFunctionsMap();
    const SizeToWeightFunction &function =
        std::string(c.weightFunction) == "Uniform" ? table[0].second : table[1].second;
    return makeIntervalsPattern(space, function, c.notes - 1);
}

void literalTuning(benchmark::State &state, const Case &c)
{
    const IntervalsPattern pattern = patternFor(c);
    std::atomic_bool cancel = false;
    std::int64_t calls = 0;
    for (auto _ : state) {
        const testsupport::LiteralScale literal(pattern, {}, dialCutoff(c.notes, c.dial));
        benchmark::DoNotOptimize(literal.makeWeightedTuning(cancel, [](int) {}));
        calls = literal.calls();
    }
    state.counters["calls"] = double(calls);
}

std::unique_ptr<Scale> engineFor(const Case &c, int threads)
{
    auto scale = std::make_unique<Scale>(patternFor(c));
    scale->setWeightCutoff(dialCutoff(c.notes, c.dial));
    scale->setThreadCount(threads);
    return scale;
}

void engineTuning(benchmark::State &state, const Case &c, int threads)
{
    const auto scale = engineFor(c, threads);
    std::atomic_bool cancel = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(scale->tuneScale(cancel, [](int) {}));
}

// What the single-thread tuning stores: calls of the recursion, values, the largest memo with
// its cache of powers, and how many memos it went through.
void memoSize(benchmark::State &state, const Case &c)
{
    const auto scale = engineFor(c, 1);
    std::atomic_bool cancel = false;
    NoteTuner::Stats stats;
    for (auto _ : state) {
        NoteTuner tuner(*scale, 1, std::size_t(512) << 20);
        benchmark::DoNotOptimize(tuner.tune(cancel, [](int) {}));
        stats = tuner.stats();
    }
    state.counters["calls"] = double(stats.calls);
    state.counters["entries"] = double(stats.entries);
    state.counters["peak MB"] = double(stats.peakBytes) / (1 << 20);
    state.counters["memos"] = stats.memos;
}

// Time from setting the flag to the end of tuneScale, on a tuning that would run much longer.
void cancellation(benchmark::State &state, const Case &c, int threads)
{
    const auto scale = engineFor(c, threads);
    double worst = 0;
    for (auto _ : state) {
        std::atomic_bool cancel = false;
        std::atomic_bool finished = false;
        std::chrono::steady_clock::time_point end;
        std::thread tuning([&] {
            scale->tuneScale(cancel, [](int) {});
            end = std::chrono::steady_clock::now();
            finished = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        cancel = true;
        tuning.join();
        if (!finished)
            state.SkipWithError("the tuning did not run");
        const double seconds = std::chrono::duration<double>(end - start).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    // The goal is about every cancellation, not their mean.
    state.counters["worst ms"] = worst * 1000;
}

void registerAll()
{
    for (const Case &c : cases) {
        const std::string name = c.name;
        if (c.literal) {
            benchmark::RegisterBenchmark(("literal/" + name).c_str(), literalTuning, c)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
        benchmark::RegisterBenchmark(("engine, 1 thread/" + name).c_str(), engineTuning, c, 1)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1);
        benchmark::RegisterBenchmark(("engine, all cores/" + name).c_str(), engineTuning, c, 0)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("memo/" + name).c_str(), memoSize, c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    const Case &hard = cases[7];
    for (int threads : {1, 0}) {
        benchmark::RegisterBenchmark((std::string("cancellation, ") +
                                      (threads == 1 ? "1 thread/" : "all cores/") + hard.name)
                                         .c_str(),
                                     cancellation, hard, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("cores: %d\n", QThread::idealThreadCount());
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MB\n", double(usage.ru_maxrss) / 1024);
    return 0;
}
