// What each memory budget buys on the hard cases: "12edo" with "Benedetti" weights, weighted,
// as the window makes it, on two threads (the machine CI and many users have). A budget that
// is too small makes the memo start over and recompute what it forgot; one large enough holds
// the whole tuning once, and more buys nothing.
//
//   build/bench/bench_budget                                  every case: several minutes
//   build/bench/bench_budget --benchmark_filter='25 notes, dial 700'
//
// Counters: the memos the tuning went through (1: it never started over), the largest memo with
// its cache of powers in MB, and the process's resident peak so far.

#include "model/notetuner.h"
#include "model/scale.h"
#include "model/scalespace.h"
#include "model/tuningrequest.h"
#include "model/weights.h"
#include "support/testsupport.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Case
{
    const char *name;
    int notes;
    int dial;
};

const Case cases[] = {
    {"13 notes, dial 700", 13, 700},
    {"19 notes, dial 800", 19, 800},
    {"25 notes, dial 700", 25, 700},
    {"25 notes, dial 1000", 25, 1000},
};

constexpr std::size_t megabyte = std::size_t(1) << 20;
const std::size_t budgets[] = {128 * megabyte,  512 * megabyte,  1024 * megabyte,
                               2048 * megabyte, 4096 * megabyte, 8192 * megabyte};
constexpr int threads = 2;

std::unique_ptr<Scale> engineFor(const Case &c)
{
    const ScaleSpace space("12edo", testsupport::builtInPattern("12edo"));
    const WeightFunctionTable table = populateWeightFunctionsMap();
    auto scale = std::make_unique<Scale>(makeIntervalsPattern(space, table[1].second, c.notes - 1));
    scale->setWeightCutoff(cutoffFromDial(c.dial, 1000, c.notes));
    return scale;
}

double residentPeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

void tuning(benchmark::State &state, const Case &c, std::size_t bytes)
{
    const auto scale = engineFor(c);
    std::atomic_bool cancel = false;
    NoteTuner::Stats stats;
    for (auto _ : state) {
        NoteTuner tuner(*scale, threads, bytes);
        benchmark::DoNotOptimize(tuner.tune(cancel, [](int) {}));
        stats = tuner.stats();
    }
    state.counters["memos"] = stats.memos;
    state.counters["peak MB"] = double(stats.peakBytes) / double(megabyte);
    state.counters["resident MB"] = residentPeakMegabytes();
    state.counters["calls"] = double(stats.calls);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    for (const Case &c : cases) {
        for (std::size_t bytes : budgets) {
            const std::string name =
                std::string(c.name) + "/" + std::to_string(bytes / megabyte) + " MB";
            benchmark::RegisterBenchmark(name.c_str(), tuning, c, bytes)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
