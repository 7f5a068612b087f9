// The weighted tuning of "12edo" as the window makes it (no fixed note passed to the engine),
// by the plain recursion and by the engine on one thread and on every core, side by side.
//
// The plain recursion (plainrecursion.h) is the baseline: the recursion without a memo, written
// for speed. One row of the tests' literal transcription shows that it is not the slower of the
// two, with the same calls. Every timed tuning is checked once against the engine's values, bit
// for bit; a difference ends the run with a message.
//
// For "Uniform" without a fixed note the window does not run the recursion at all but the
// unweighted mean: the "unweighted mean" rows time that. The weighted "Uniform" rows are what
// the window runs once a note is fixed (and right after start-up, while note 0 still is).
//
//   build/bench/bench_engine                        a few minutes
//   CORVANTH_BENCH_LONG=1 build/bench/bench_engine  with the runs of minutes (25 notes at dial
//                                                   700): most of an hour
//   build/bench/bench_engine --benchmark_filter=-plain   the engine only

#include "benchcases.h"
#include "plainrecursion.h"

#include "model/notetuner.h"
#include "model/scale.h"
#include "support/literalscale.h"

#include <QThread>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using benchcases::Case;
using benchcases::Duration;

// The engine's tuning of a case on every core: what every other way of tuning it must match.
const std::vector<long double> &engineValues(const Case &c)
{
    static std::map<std::string, std::vector<long double>> values;
    auto found = values.find(c.name);
    if (found == values.end()) {
        std::atomic_bool cancel = false;
        const auto scale = benchcases::weightedEngine(c, 0);
        found = values.emplace(c.name, scale->tuneScale(cancel, [](int) {})).first;
    }
    return found->second;
}

void labelUniform(benchmark::State &state, const Case &c)
{
    if (c.weights == benchcases::Weights::Uniform)
        state.SetLabel("the window's path only with a fixed note");
}

void plainTuning(benchmark::State &state, const Case &c)
{
    const IntervalsPattern pattern = benchcases::patternFor(c);
    std::atomic_bool cancel = false;
    std::vector<long double> tuning;
    std::int64_t calls = 0;
    for (auto _ : state) {
        PlainRecursion plain(pattern, benchcases::dialCutoff(c.notes, c.dial));
        tuning = plain.tune(cancel);
        benchmark::DoNotOptimize(tuning.data());
        calls = plain.calls();
    }
    benchcases::requireSameBits("plain recursion", c, engineValues(c), tuning);
    state.counters["calls"] = double(calls);
    labelUniform(state, c);
}

// The tests' word-for-word transcription, with its vectors and Interval copies: the plain
// recursion must be at least as fast, on the same calls.
void literalTuning(benchmark::State &state, const Case &c)
{
    const IntervalsPattern pattern = benchcases::patternFor(c);
    const long double cutoff = benchcases::dialCutoff(c.notes, c.dial);
    std::atomic_bool cancel = false;
    std::vector<long double> tuning;
    std::int64_t calls = 0;
    for (auto _ : state) {
        const testsupport::LiteralScale literal(pattern, {}, cutoff);
        tuning = literal.makeWeightedTuning(cancel, [](int) {});
        benchmark::DoNotOptimize(tuning.data());
        calls = literal.calls();
    }
    benchcases::requireSameBits("literal transcription", c, engineValues(c), tuning);
    PlainRecursion plain(pattern, cutoff);
    plain.tune(cancel);
    if (plain.calls() != calls) {
        std::fprintf(stderr, "%s: the plain recursion makes %lld calls, the literal one %lld\n",
                     c.name, static_cast<long long>(plain.calls()), static_cast<long long>(calls));
        std::exit(EXIT_FAILURE);
    }
    state.counters["calls"] = double(calls);
}

void engineTuning(benchmark::State &state, const Case &c, int threads)
{
    const auto scale = benchcases::weightedEngine(c, threads);
    std::atomic_bool cancel = false;
    std::vector<long double> tuning;
    for (auto _ : state) {
        tuning = scale->tuneScale(cancel, [](int) {});
        benchmark::DoNotOptimize(tuning.data());
    }
    benchcases::requireSameBits(threads == 1 ? "engine, 1 thread" : "engine, all cores", c,
                                engineValues(c), tuning);
    labelUniform(state, c);
}

// What the window runs for "Uniform" without a fixed note; the dial plays no part.
void unweightedTuning(benchmark::State &state, const Case &c)
{
    const auto scale = benchcases::unweightedEngine(c);
    std::atomic_bool cancel = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(scale->tuneScale(cancel, [](int) {}).data());
    state.SetLabel("the window's path without a fixed note");
}

// What the single-thread tuning stores: calls of the recursion, values, the largest memo with
// its cache of powers, and how many memos it went through.
void memoSize(benchmark::State &state, const Case &c)
{
    const auto scale = benchcases::weightedEngine(c, 1);
    std::atomic_bool cancel = false;
    NoteTuner::Stats stats;
    for (auto _ : state) {
        NoteTuner tuner(*scale, 1, std::size_t(512) << 20);
        benchmark::DoNotOptimize(tuner.tune(cancel, [](int) {}).data());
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
    const auto scale = benchcases::weightedEngine(c, threads);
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

benchmark::internal::Benchmark *timed(benchmark::internal::Benchmark *b, Duration duration)
{
    b->Unit(benchmark::kMillisecond);
    if (duration == Duration::Seconds)
        return b->MinTime(1);
    return b->Iterations(1);
}

void registerAll()
{
    const Case *hard = nullptr;
    std::vector<std::string> skipped;
    for (const Case &c : benchcases::engineCases()) {
        const std::string name = c.name;
        if (c.notes == 25 && c.dial == 700)
            hard = &c;
        if (c.weights == benchcases::Weights::Uniform) {
            benchmark::RegisterBenchmark(("unweighted mean/" + name).c_str(), unweightedTuning, c)
                ->Unit(benchmark::kMicrosecond);
        }
        if (benchcases::longRunsAllowed(c.plain)) {
            timed(benchmark::RegisterBenchmark(("plain recursion/" + name).c_str(), plainTuning, c),
                  c.plain);
        } else {
            skipped.push_back("plain recursion/" + name + " (" + benchcases::longRunsHint(c.plain) +
                              ")");
        }
        if (c.notes == 13 && c.dial == 500 && c.weights == benchcases::Weights::Benedetti) {
            timed(benchmark::RegisterBenchmark(("literal transcription/" + name).c_str(),
                                               literalTuning, c),
                  c.plain);
        }
        if (!benchcases::longRunsAllowed(c.engine)) {
            skipped.push_back("engine/" + name + " (" + benchcases::longRunsHint(c.engine) + ")");
            continue;
        }
        timed(
            benchmark::RegisterBenchmark(("engine, 1 thread/" + name).c_str(), engineTuning, c, 1),
            c.engine);
        timed(
            benchmark::RegisterBenchmark(("engine, all cores/" + name).c_str(), engineTuning, c, 0),
            c.engineParallel)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("memo/" + name).c_str(), memoSize, c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    for (int threads : {1, 0}) {
        benchmark::RegisterBenchmark((std::string("cancellation, ") +
                                      (threads == 1 ? "1 thread/" : "all cores/") + hard->name)
                                         .c_str(),
                                     cancellation, *hard, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
    }
    for (const std::string &row : skipped)
        std::printf("left out: %s\n", row.c_str());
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
