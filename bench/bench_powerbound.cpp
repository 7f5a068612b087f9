// What bounds the tuning's speed: the powers it forms. Every value of the weighted recursion is
// a product of powl(x, e) terms, and the results must stay bit for bit those of the recursion,
// so each distinct (x, e) the recursion meets must have the bits glibc's powl gives
// (expl(e * logl(x)) is four times faster and gives other bits). The powers of a note's direct
// size share their base, and BasePowers forms them from its logarithm, worked out once as glibc
// works it out, in a twentieth of powl's time; the rest, the powers of branches' values, have a
// base of their own each and take powl's own steps (BasePowers::powerOf, in three quarters of
// powl's time). This benchmark counts the powers the engine forms so (its cache's misses, the plain
// recursion it falls back on, and the checks of BasePowers) and the distinct pairs among them,
// forms those very pairs again the engine's way, and prints, beside the plain recursion's and
// the engine's times and the goals, the least time any exact method that forms each of them
// once would take on 1 and 2 cores.
//
//   taskset -c 8,9 build/bench/bench_powerbound              13 notes at dials 500 and 700,
//                                                            25 notes at dial 500: three minutes
//   CORVANTH_BENCH_LONG=1 taskset -c 8,9 build/bench/bench_powerbound
//                                                            also 25 notes at dial 700 on two
//                                                            cores (the count on two threads)
//
// One-core cells run on the first core the process may use, two-core cells on the first two.
// Times are CPU seconds of the process (on two cores also the wall time), medians of three.
// Powers are counted through bench/powlhook.h, which costs a few nanoseconds a call, against
// several hundred for a power, in every cell alike. Cases too large to keep every power
// of are counted by bench_distinctpowers.

#include "benchcases.h"
#include "corepin.h"
#include "plainrecursion.h"
#include "powlhook.h"

#include "model/basepowers.h"
#include "model/scale.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// x and e by their ten significant bytes each, so that two pairs are the same power exactly
// when their bits are.
struct PowerArguments
{
    unsigned char bytes[20];

    static PowerArguments of(long double x, long double e)
    {
        PowerArguments arguments;
        std::memcpy(arguments.bytes, &x, 10);
        std::memcpy(arguments.bytes + 10, &e, 10);
        return arguments;
    }
    long double x() const
    {
        long double value = 0;
        std::memcpy(&value, bytes, 10);
        return value;
    }
    long double e() const
    {
        long double value = 0;
        std::memcpy(&value, bytes + 10, 10);
        return value;
    }
    bool operator<(const PowerArguments &other) const
    {
        return std::memcmp(bytes, other.bytes, sizeof(bytes)) < 0;
    }
    bool operator==(const PowerArguments &other) const
    {
        return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
    }
};

std::mutex recordedLock;
std::vector<PowerArguments> recorded;

void record(long double x, long double e)
{
    const std::lock_guard lock(recordedLock);
    recorded.push_back(PowerArguments::of(x, e));
}

using benchcases::Case;
using benchcases::Duration;

// The cases of the goals, and the goal of each: a factor over the plain recursion on one core,
// or a time on two cores.
struct BoundCase
{
    Case c;
    double oneCoreFactorGoal;
    double twoCoreSecondsGoal;
};

const BoundCase boundCases[] = {
    {{"13 notes, dial 500", 13, benchcases::Weights::Benedetti, 500, Duration::Seconds,
      Duration::Seconds, Duration::Seconds},
     3,
     0},
    {{"13 notes, dial 700", 13, benchcases::Weights::Benedetti, 700, Duration::Seconds,
      Duration::Seconds, Duration::Seconds},
     20,
     0},
    {{"25 notes, dial 500", 25, benchcases::Weights::Benedetti, 500, Duration::Seconds,
      Duration::Seconds, Duration::Seconds},
     3,
     0},
    {{"25 notes, dial 700", 25, benchcases::Weights::Benedetti, 700, Duration::Hours,
      Duration::Hours, Duration::Minutes},
     0,
     10},
};

enum Row
{
    Plain,
    EngineOneCore,
    EngineTwoCores,
    FormingMisses,
    FormingDistinct,
    rowCount
};

const char *rowName(Row row)
{
    static const char *const names[] = {
        "plain recursion, 1 core", "engine, 1 core", "engine, 2 cores",
        "the engine's powers formed again, 1 core", "the distinct ones formed, 1 core"};
    return names[row];
}

struct Sample
{
    double cpuSeconds;
    double wallSeconds;
};

struct Count
{
    std::vector<PowerArguments> misses;
    std::vector<PowerArguments> distinct;
    std::int64_t calls = 0;
};

std::map<std::string, std::vector<Sample>> samples;
std::map<std::string, Count> counts;
std::map<std::string, std::vector<long double>> engineValues;

std::string key(const Case &c, Row row)
{
    return std::string(rowName(row)) + "/" + c.name;
}

int threadsFor(const Case &c)
{
    return c.engine == Duration::Seconds ? 1 : 2;
}

// The powers one tuning of the engine forms, in the order it forms them. Cases of
// minutes on one core are counted on two threads, whose misses differ a little.
const Count &countOf(const Case &c)
{
    Count &count = counts[c.name];
    if (!count.misses.empty())
        return count;
    const auto scale = benchcases::weightedEngine(c, threadsFor(c));
    const CorePin pin(threadsFor(c));
    std::atomic_bool cancel = false;
    recorded.clear();
    powlHook::observe(record);
    const std::vector<long double> values = scale->tuneScale(cancel, [](int) {});
    powlHook::observe(nullptr);
    benchcases::requireSameBits("the counted engine", c, engineValues[c.name], values);
    count.misses.swap(recorded);
    count.distinct = count.misses;
    std::sort(count.distinct.begin(), count.distinct.end());
    count.distinct.erase(std::unique(count.distinct.begin(), count.distinct.end()),
                         count.distinct.end());
    return count;
}

long double powerSum(const std::vector<PowerArguments> &pairs)
{
    long double sum = 0;
    for (const PowerArguments &pair : pairs)
        sum += BasePowers::powerOf(pair.x(), pair.e());
    return sum;
}

std::function<void()> prepare(const Case &c, Row row)
{
    switch (row) {
    case Plain: {
        auto plain = std::make_shared<PlainRecursion>(benchcases::patternFor(c),
                                                      benchcases::dialCutoff(c.notes, c.dial));
        return [plain, c] {
            std::atomic_bool cancel = false;
            const CorePin pin(1);
            benchcases::requireSameBits(rowName(Plain), c, engineValues[c.name],
                                        plain->tune(cancel));
        };
    }
    case EngineOneCore:
    case EngineTwoCores: {
        const int threads = row == EngineOneCore ? 1 : 2;
        std::shared_ptr<const Scale> scale = benchcases::weightedEngine(c, threads);
        return [scale, threads, c, row] {
            std::atomic_bool cancel = false;
            const CorePin pin(threads);
            benchcases::requireSameBits(rowName(row), c, engineValues[c.name],
                                        scale->tuneScale(cancel, [](int) {}));
        };
    }
    default:
        break;
    }
    const std::vector<PowerArguments> &pairs =
        row == FormingMisses ? countOf(c).misses : countOf(c).distinct;
    return [&pairs] {
        const CorePin pin(1);
        benchmark::DoNotOptimize(powerSum(pairs));
    };
}

void timed(benchmark::State &state, const Case &c, Row row)
{
    const auto run = prepare(c, row);
    for (auto _ : state) {
        const double cpuBefore = benchcases::processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        run();
        samples[key(c, row)].push_back(
            {benchcases::processCpuSeconds() - cpuBefore,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double medianOf(const Case &c, Row row, double Sample::*field)
{
    std::vector<double> values;
    for (const Sample &sample : samples[key(c, row)])
        values.push_back(sample.*field);
    return median(values);
}

bool runs(const BoundCase &bound)
{
    return benchcases::longRunsAllowed(bound.c.engineParallel);
}

bool oneCoreRuns(const BoundCase &bound)
{
    return benchcases::longRunsAllowed(bound.c.engine);
}

void printLoad(const char *when)
{
    std::ifstream loadavg("/proc/loadavg");
    double oneMinute = 0;
    loadavg >> oneMinute;
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof(allowed), &allowed);
    std::printf("load average %s the run: %.1f; cores this process may use: %d\n", when, oneMinute,
                CPU_COUNT(&allowed));
}

void printTables()
{
    std::printf("\nPowers formed with powl or its steps by one tuning of the engine (its cache's "
                "misses and the plain recursion it falls back on), and the distinct pairs among "
                "them\n\n");
    std::printf("| case | threads | powers formed | distinct | formed again | time a "
                "distinct power |\n|---|---|---|---|---|---|\n");
    for (const BoundCase &bound : boundCases) {
        const auto found = counts.find(bound.c.name);
        if (found == counts.end())
            continue;
        const Count &count = found->second;
        const double perPower =
            medianOf(bound.c, FormingDistinct, &Sample::cpuSeconds) / double(count.distinct.size());
        std::printf("| %s | %d | %zu | %zu | %.1f %% | %.0f ns |\n", bound.c.name,
                    threadsFor(bound.c), count.misses.size(), count.distinct.size(),
                    100.0 * double(count.misses.size() - count.distinct.size()) /
                        double(count.misses.size()),
                    perPower * 1e9);
    }

    std::printf("\nCPU time, medians (two cores: wall time, CPU time). The bound is the time "
                "of forming the distinct pairs alone, on two cores split perfectly in two: no "
                "exact method that forms those powers once with powl's steps can be faster. The "
                "powers of direct sizes, which the engine forms through "
                "BasePowers, are not in it.\n\n");
    std::printf("| case | plain recursion, 1 core | engine, 1 core | goal, 1 core | engine's "
                "powers | bound, 1 core | engine, 2 cores | goal, 2 cores | bound, 2 cores "
                "|\n|---|---|---|---|---|---|---|---|---|\n");
    for (const BoundCase &bound : boundCases) {
        if (!runs(bound) || counts.find(bound.c.name) == counts.end())
            continue;
        const Case &c = bound.c;
        const double plain = medianOf(c, Plain, &Sample::cpuSeconds);
        const double one = medianOf(c, EngineOneCore, &Sample::cpuSeconds);
        const double misses = medianOf(c, FormingMisses, &Sample::cpuSeconds);
        const double distinct = medianOf(c, FormingDistinct, &Sample::cpuSeconds);
        const std::string oneGoal = bound.oneCoreFactorGoal > 0 && !std::isnan(plain)
                                        ? benchcases::timeText(plain / bound.oneCoreFactorGoal) +
                                              " (" + std::to_string(int(bound.oneCoreFactorGoal)) +
                                              "x)"
                                        : "";
        const std::string twoGoal =
            bound.twoCoreSecondsGoal > 0 ? benchcases::timeText(bound.twoCoreSecondsGoal) : "";
        char factor[32] = "";
        if (!std::isnan(plain) && !std::isnan(one))
            std::snprintf(factor, sizeof(factor), ", %.2fx", plain / one);
        std::printf("| %s | %s | %s%s | %s | %s | %s | %s, %s CPU | %s | %s |\n", c.name,
                    benchcases::timeText(plain).c_str(), benchcases::timeText(one).c_str(), factor,
                    oneGoal.c_str(), benchcases::timeText(misses).c_str(),
                    benchcases::timeText(distinct).c_str(),
                    benchcases::timeText(medianOf(c, EngineTwoCores, &Sample::wallSeconds)).c_str(),
                    benchcases::timeText(medianOf(c, EngineTwoCores, &Sample::cpuSeconds)).c_str(),
                    twoGoal.c_str(), benchcases::timeText(distinct / 2).c_str());
    }
}

void registerAll()
{
    for (const BoundCase &bound : boundCases) {
        if (!runs(bound))
            continue;
        const Case &c = bound.c;
        // The engine's values, to check every cell against.
        engineValues[c.name] = [&c] {
            std::atomic_bool cancel = false;
            const CorePin pin(2);
            return benchcases::weightedEngine(c, 2)->tuneScale(cancel, [](int) {});
        }();
        for (Row row : {Plain, EngineOneCore, EngineTwoCores, FormingMisses, FormingDistinct}) {
            if (row == Plain && !benchcases::longRunsAllowed(c.plain))
                continue;
            if (row == EngineOneCore && !oneCoreRuns(bound))
                continue;
            const bool once = row == EngineTwoCores ? c.engineParallel != Duration::Seconds
                                                    : c.engine != Duration::Seconds;
            benchmark::RegisterBenchmark(key(c, row).c_str(), timed, c, row)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1)
                ->Repetitions(once ? 1 : 3)
                ->ReportAggregatesOnly(!once);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    printLoad("before");
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    printLoad("after");
    benchmark::Shutdown();
    printTables();
    return 0;
}
