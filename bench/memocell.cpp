// One tuning of a range of "12edo" as the window makes it (weighted, through NoteTuner), in a
// process of its own so that its peak resident memory is its own. bench/memo-storage runs it
// once for each way of storing the memo, side by side.
//
//   build/bench/bench_memocell NOTES uniform|benedetti DIAL THREADS [BUDGET_MB]
//
// prints one line: wall seconds, CPU seconds, peak resident MB, memos, the budget's peak in MB
// and a hash of the tuning's bits (equal hashes, equal tunings). No budget, or 0, takes the
// program's default.

#include "db/dbmanager.h"
#include "model/notetuner.h"
#include "model/scale.h"
#include "model/scalespace.h"
#include "model/tuningmemory.h"
#include "model/weights.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The window's dial: ((1000 - dial) / 1000)^E / notes with E = 20 ((1024 - notes) / 1024)^20.
long double dialCutoff(int notes, int dial)
{
    const long double k = notes;
    const long double e = 20 * powl((1024 - k) / 1024, 20);
    return powl((1000 - dial) / 1000.0L, e) / k;
}

// FNV-1a over the 80 significant bits of each value.
std::uint64_t hashOf(const std::vector<long double> &tuning)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (long double value : tuning) {
        unsigned char bytes[10];
        std::memcpy(bytes, &value, sizeof bytes);
        for (unsigned char byte : bytes)
            hash = (hash ^ byte) * 0x100000001b3ULL;
    }
    return hash;
}

double cpuSeconds(const rusage &usage)
{
    auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s NOTES uniform|benedetti DIAL THREADS [BUDGET_MB]\n",
                     argv[0]);
        return 2;
    }
    const int notes = std::atoi(argv[1]);
    const bool uniform = std::string(argv[2]) == "uniform";
    const int dial = std::atoi(argv[3]);
    const int threads = std::atoi(argv[4]);
    const std::size_t budgetMB = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0;
    const std::size_t bytes = budgetMB ? budgetMB << 20 : tuningMemory::defaultBytes();

    const ScaleSpace space("12edo", dbUtils::initialPattern("12edo").value_or(SizePattern()));
    const WeightFunctionTable table = populateWeightFunctionsMap();
    Scale scale(makeIntervalsPattern(space, table[uniform ? 0 : 1].second, notes - 1));
    scale.setWeightCutoff(dialCutoff(notes, dial));

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    std::atomic_bool cancel = false;
    NoteTuner tuner(scale, threads, bytes);
    const std::vector<long double> tuning = tuner.tune(cancel, [](int) {});
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);

    std::printf("%.3f %.3f %.1f %d %.1f %016llx\n", wall.count(),
                cpuSeconds(after) - cpuSeconds(before), double(after.ru_maxrss) / 1024,
                tuner.stats().memos, double(tuner.stats().peakBytes) / (1 << 20),
                static_cast<unsigned long long>(hashOf(tuning)));
    return 0;
}
