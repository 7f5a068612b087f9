// Does the engine's memory machinery pay? The engine's memo (tables in chunks of one source
// within a byte budget, block arenas behind spin locks, packed long doubles, the lock-free
// cache of powers) against the same memo over standard containers, with and without the cache
// of powers, on the cases of bench_engine, on one thread and on all cores, side by side.
//
//   build/bench/bench_memo     about twenty minutes, nearly all of it the hard case
//   build/bench/bench_memo --benchmark_filter=-'25 notes, Benedetti, dial 700'
//                              the other cases, in a minute or two
//
// Each row reports the resident memory the tables hold at the end of the tuning; the engine's
// rows also the bytes its budget counted at the peak. A variant whose values differ from the
// engine's by a single bit fails its row.

#include "standardpathmemo.h"

#include "model/notetuner.h"
#include "model/powercache.h"
#include "model/scale.h"
#include "model/scalespace.h"
#include "model/weights.h"
#include "support/testsupport.h"

#include <QThread>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Case
{
    const char *name;
    int notes;
    const char *weightFunction;
    int dial;
    // The hard case takes minutes on one thread: only on all cores here.
    bool oneThread;
};

const Case cases[] = {
    {"13 notes, Uniform, dial 500", 13, "Uniform", 500, true},
    {"13 notes, Uniform, dial 600", 13, "Uniform", 600, true},
    {"13 notes, Benedetti, dial 500", 13, "Benedetti", 500, true},
    {"13 notes, Benedetti, dial 700", 13, "Benedetti", 700, true},
    {"13 notes, Benedetti, dial 1000", 13, "Benedetti", 1000, true},
    {"25 notes, Uniform, dial 500", 25, "Uniform", 500, true},
    {"25 notes, Benedetti, dial 500", 25, "Benedetti", 500, true},
    {"25 notes, Benedetti, dial 700", 25, "Benedetti", 700, false},
};

constexpr std::size_t engineBytes = std::size_t(512) << 20;
// The standard memo is not bounded like the engine's: it stops storing only far beyond, and
// in one row at the engine's budget.
constexpr std::size_t standardBytes = std::size_t(6) << 30;

long double dialCutoff(int notes, int v)
{
    const long double k = notes;
    const long double m = 1000;
    const long double e = 20 * powl((1024 - k) / 1024, 20);
    return powl((m - v) / m, e) / k;
}

std::unique_ptr<Scale> engineFor(const Case &c)
{
    const ScaleSpace space("12edo", testsupport::builtInPattern("12edo"));
    const WeightFunctionTable table = populateWeightFunctionsMap();
    const SizeToWeightFunction &function =
        std::string(c.weightFunction) == "Uniform" ? table[0].second : table[1].second;
    auto scale = std::make_unique<Scale>(makeIntervalsPattern(space, function, c.notes - 1));
    scale->setWeightCutoff(dialCutoff(c.notes, c.dial));
    return scale;
}

int threadsFor(const Case &c, bool allCores)
{
    return allCores ? std::clamp(QThread::idealThreadCount(), 1, c.notes) : 1;
}

double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The engine's tuning of every case, on one thread, that the variants must match bit for bit.
const std::vector<long double> &expected(const Case &c)
{
    static std::vector<std::vector<long double>> tunings(std::size(cases));
    // The benchmark holds a copy of its case.
    const auto index = std::find_if(std::begin(cases), std::end(cases),
                                    [&](const Case &known) { return known.name == c.name; }) -
                       std::begin(cases);
    std::vector<long double> &tuning = tunings[std::size_t(index)];
    if (tuning.empty()) {
        const auto scale = engineFor(c);
        std::atomic_bool cancel = false;
        NoteTuner tuner(*scale, std::clamp(QThread::idealThreadCount(), 1, c.notes), engineBytes);
        tuning = tuner.tune(cancel, [](int) {});
    }
    return tuning;
}

bool sameBits(const std::vector<long double> &a, const std::vector<long double> &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// NoteTuner's order of work: the top branches of each note as tasks, then the note itself on
// the thread that finishes its last branch.
std::vector<long double> tuneThrough(StandardPathMemo &memo, int notes, int threads)
{
    std::atomic_bool cancel = false;
    const int branches = std::max(notes - 1, 1);
    std::vector<long double> result(std::size_t(notes), 1.0L);
    std::unique_ptr<std::atomic<int>[]> left(new std::atomic<int>[std::size_t(notes)]);
    for (int n = 0; n < notes; ++n)
        left[std::size_t(n)] = branches;
    std::atomic<int> next = 0;
    auto work = [&] {
        for (int task; (task = next.fetch_add(1)) < notes * branches;) {
            const int note = task / branches;
            memo.tuneBranch(note, task % branches + 1, cancel);
            if (left[std::size_t(note)].fetch_sub(1) == 1)
                result[std::size_t(note)] = memo.tuneNote(note, cancel);
        }
    };
    if (threads == 1) {
        work();
        return result;
    }
    std::vector<std::jthread> workers;
    for (int w = 0; w < threads; ++w)
        workers.emplace_back(work);
    workers.clear();
    return result;
}

void engineMemo(benchmark::State &state, const Case &c, bool allCores)
{
    const auto scale = engineFor(c);
    const int threads = threadsFor(c, allCores);
    double resident = 0;
    double counted = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = residentMB();
        std::atomic_bool cancel = false;
        NoteTuner tuner(*scale, threads, engineBytes);
        const std::vector<long double> tuning = tuner.tune(cancel, [](int) {});
        resident = residentMB() - before;
        counted = double(tuner.stats().peakBytes) / (1 << 20);
        if (!sameBits(tuning, expected(c)))
            state.SkipWithError("not the engine's values");
    }
    state.counters["resident MB"] = resident;
    state.counters["counted MB"] = counted;
}

void standardMemo(benchmark::State &state, const Case &c, bool allCores, int cacheBits,
                  std::size_t byteLimit)
{
    const auto scale = engineFor(c);
    const int threads = threadsFor(c, allCores);
    double resident = 0;
    double counted = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = residentMB();
        PowerCache powers(cacheBits);
        StandardPathMemo memo(*scale, powers, byteLimit);
        const std::vector<long double> tuning = tuneThrough(memo, c.notes, threads);
        resident = residentMB() - before;
        counted = double(memo.bytes() + PowerCache::bytesFor(cacheBits)) / (1 << 20);
        if (!sameBits(tuning, expected(c)))
            state.SkipWithError("not the engine's values");
    }
    state.counters["resident MB"] = resident;
    state.counters["counted MB"] = counted;
}

void registerAll()
{
    for (bool allCores : {false, true}) {
        const std::string where = allCores ? "all cores" : "1 thread";
        for (const Case &c : cases) {
            if (!allCores && !c.oneThread)
                continue;
            const std::string name = std::string("/") + c.name + "/" + where;
            benchmark::RegisterBenchmark(("engine memo" + name).c_str(), engineMemo, c, allCores)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(c.oneThread ? 3 : 1);
            benchmark::RegisterBenchmark(("standard containers" + name).c_str(), standardMemo, c,
                                         allCores, 16, standardBytes)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(c.oneThread ? 3 : 1);
            benchmark::RegisterBenchmark(("standard, no power cache" + name).c_str(), standardMemo,
                                         c, allCores, -1, standardBytes)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(c.oneThread ? 3 : 1);
            // Where the engine's budget binds: the same budget, past which the standard memo
            // stores nothing more.
            if (!c.oneThread) {
                benchmark::RegisterBenchmark(("standard containers, 512 MB" + name).c_str(),
                                             standardMemo, c, allCores, 16, engineBytes)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(1);
            }
        }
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
    return 0;
}
