// Does the engine's memory machinery pay? The engine's memo (tables in chunks of one source
// within a byte budget, block arenas behind spin locks, packed long doubles, the lock-free
// cache of powers) against the same memo over standard containers, with and without the cache
// of powers, on the cases of bench_engine, on one thread and on all cores, side by side.
//
//   build/bench/bench_memo                        the cases of seconds, in a minute or two
//   CORVANTH_BENCH_LONG=1 build/bench/bench_memo  with the hard case (25 notes, dial 700) on all
//                                                 cores: about twenty minutes more
//
// Each row reports the resident memory the tables hold at the end of the tuning; the engine's
// rows also the bytes its budget counted at the peak. A variant whose values differ from the
// engine's by a single bit fails its row.

#include "benchcases.h"
#include "standardpathmemo.h"

#include "model/notetuner.h"
#include "model/powercache.h"
#include "model/scale.h"

#include <QThread>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchcases::Case;

constexpr std::size_t engineBytes = std::size_t(512) << 20;
// The standard memo is not bounded like the engine's: it stops storing only far beyond, and
// in one row at the engine's budget.
constexpr std::size_t standardBytes = std::size_t(6) << 30;

std::unique_ptr<Scale> engineFor(const Case &c)
{
    return benchcases::weightedEngine(c, 1);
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
    static std::map<std::string, std::vector<long double>> tunings;
    std::vector<long double> &tuning = tunings[c.name];
    if (tuning.empty()) {
        const auto scale = engineFor(c);
        std::atomic_bool cancel = false;
        NoteTuner tuner(*scale, std::clamp(QThread::idealThreadCount(), 1, c.notes), engineBytes);
        tuning = tuner.tune(cancel, [](int) {});
    }
    return tuning;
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
        if (!benchcases::sameBits(tuning, expected(c)))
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
        if (!benchcases::sameBits(tuning, expected(c)))
            state.SkipWithError("not the engine's values");
    }
    state.counters["resident MB"] = resident;
    state.counters["counted MB"] = counted;
}

void registerAll()
{
    for (bool allCores : {false, true}) {
        const std::string where = allCores ? "all cores" : "1 thread";
        for (const Case &c : benchcases::engineCases()) {
            // The hard case takes minutes on one thread: only on all cores here.
            const bool oneThread = c.engine == benchcases::Duration::Seconds;
            if (!allCores && !oneThread)
                continue;
            if (allCores && !benchcases::longRunsAllowed(c.engineParallel)) {
                std::printf("left out: %s on all cores (%s)\n", c.name,
                            benchcases::longRunsHint(c.engineParallel).c_str());
                continue;
            }
            const std::string name = std::string("/") + c.name + "/" + where;
            benchmark::RegisterBenchmark(("engine memo" + name).c_str(), engineMemo, c, allCores)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(oneThread ? 3 : 1);
            benchmark::RegisterBenchmark(("standard containers" + name).c_str(), standardMemo, c,
                                         allCores, 16, standardBytes)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(oneThread ? 3 : 1);
            benchmark::RegisterBenchmark(("standard, no power cache" + name).c_str(), standardMemo,
                                         c, allCores, -1, standardBytes)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(oneThread ? 3 : 1);
            // Where the engine's budget binds: the same budget, past which the standard memo
            // stores nothing more.
            if (!oneThread) {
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
