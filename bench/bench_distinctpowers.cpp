// What bounds the tunings whose powers are too many to keep: bench_powerbound keeps every power
// the engine forms with powl or its steps (BasePowers::powerOf; not those of direct sizes, whose
// logarithm BasePowers keeps) and times them on the distinct ones, which takes 20 bytes a power
// (some 20 GB for 19 notes at dial 800). This one counts them as they come: the powers formed,
// exactly, and the distinct ones among them with a HyperLogLog sketch (0.4 % standard error),
// and times powl and powerOf on an even sample of them. The least time of any exact method that
// forms each distinct power once is then the distinct count times powerOf's time a power, on
// one core, and half of it on two.
//
//   taskset -c 0-7 build/bench/bench_distinctpowers     13 notes at dial 700 (the sketch's
//                                                        error against bench_powerbound's
//                                                        exact count), 25 notes at dial 700,
//                                                        19 notes at dial 800: some minutes
//
// The engine counts on every core the process may use: its cache's misses, and so the powers it
// forms, differ a little with the threads; the distinct ones are the tuning's own.

#include "benchcases.h"
#include "corepin.h"
#include "distinctcounter.h"
#include "powlhook.h"

#include "model/basepowers.h"
#include "model/scale.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using benchcases::Case;
using benchcases::Duration;

struct CountedCase
{
    Case c;
    // The goal on two cores, 0 for none.
    double twoCoreSecondsGoal;
};

const CountedCase countedCases[] = {
    {{"13 notes, dial 700", 13, benchcases::Weights::Benedetti, 700, Duration::Seconds,
      Duration::Seconds, Duration::Seconds},
     0},
    {{"25 notes, dial 700", 25, benchcases::Weights::Benedetti, 700, Duration::Minutes,
      Duration::Minutes, Duration::Minutes},
     10},
    {{"19 notes, dial 800", 19, benchcases::Weights::Benedetti, 800, Duration::Minutes,
      Duration::Minutes, Duration::Minutes},
     60},
};

// Every sampleStep-th power is kept for timing, up to sampleLimit of them.
constexpr std::int64_t sampleStep = 61;
constexpr std::size_t sampleLimit = std::size_t(1) << 21;

std::atomic<std::int64_t> formed = 0;
DistinctCounter *distinct = nullptr;
std::mutex sampleLock;
std::vector<std::pair<long double, long double>> sample;

void count(long double x, long double e)
{
    const std::int64_t n = formed.fetch_add(1, std::memory_order_relaxed);
    distinct->add(DistinctCounter::hashOf(x, e));
    if (n % sampleStep == 0) {
        const std::lock_guard lock(sampleLock);
        if (sample.size() < sampleLimit)
            sample.emplace_back(x, e);
    }
}

struct Result
{
    double formed = 0;
    double distinct = 0;
    double seconds = 0;
    int threads = 0;
    double powlSecondsPerPower = 0;
    double formingSecondsPerPower = 0;
};

std::map<std::string, Result> results;

int usableCores()
{
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof(allowed), &allowed);
    return CPU_COUNT(&allowed);
}

void counted(benchmark::State &state, const Case &c)
{
    Result &result = results[c.name];
    result.threads = usableCores();
    for (auto _ : state) {
        DistinctCounter counter;
        distinct = &counter;
        formed = 0;
        sample.clear();
        const auto scale = benchcases::weightedEngine(c, result.threads);
        std::atomic_bool cancel = false;
        const double start = benchcases::processCpuSeconds();
        powlHook::observe(count);
        scale->tuneScale(cancel, [](int) {});
        powlHook::observe(nullptr);
        result.seconds = benchcases::processCpuSeconds() - start;
        result.formed = double(formed.load());
        result.distinct = counter.estimate();
        distinct = nullptr;
    }
    state.counters["formed"] = result.formed;
    state.counters["distinct"] = result.distinct;
}

// CPU seconds a power of the sample, formed by `power`.
template <typename Power> double secondsPerPower(Power power)
{
    const double start = benchcases::processCpuSeconds();
    long double sum = 0;
    for (const auto &[x, e] : sample)
        sum += power(x, e);
    benchmark::DoNotOptimize(sum);
    return (benchcases::processCpuSeconds() - start) / double(sample.size());
}

void timeTheSample(benchmark::State &state, const Case &c)
{
    const CorePin pin(1);
    Result &result = results[c.name];
    for (auto _ : state) {
        result.powlSecondsPerPower = secondsPerPower(powlHook::glibcPowl);
        result.formingSecondsPerPower = secondsPerPower(BasePowers::powerOf);
    }
    state.counters["sampled"] = double(sample.size());
}

void printTable()
{
    std::printf("\nPowers the engine forms with powl or its steps and the distinct ones among "
                "them (sketch, 0.4 %% standard error); the bound is the distinct ones times "
                "powerOf's CPU time a power on one core, split perfectly in two on two "
                "cores\n\n");
    std::printf("| case | threads counted on | engine's CPU time, counting | powers formed | "
                "distinct | powl a power | powerOf a power | bound, 1 core | bound, 2 cores | "
                "goal, 2 cores |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (const CountedCase &counted : countedCases) {
        const auto found = results.find(counted.c.name);
        if (found == results.end())
            continue;
        const Result &r = found->second;
        const double bound = r.distinct * r.formingSecondsPerPower;
        std::printf("| %s | %d | %s | %.4g | %.4g | %.0f ns | %.0f ns | %s | %s | %s |\n",
                    counted.c.name, r.threads, benchcases::timeText(r.seconds).c_str(), r.formed,
                    r.distinct, r.powlSecondsPerPower * 1e9, r.formingSecondsPerPower * 1e9,
                    benchcases::timeText(bound).c_str(), benchcases::timeText(bound / 2).c_str(),
                    counted.twoCoreSecondsGoal > 0
                        ? benchcases::timeText(counted.twoCoreSecondsGoal).c_str()
                        : "");
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    for (const CountedCase &counted : countedCases) {
        // Each case's sample is timed right after its count, before the next one replaces it.
        benchmark::RegisterBenchmark((std::string("count/") + counted.c.name).c_str(), ::counted,
                                     counted.c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("powers of a sample/") + counted.c.name).c_str(),
                                     timeTheSample, counted.c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
