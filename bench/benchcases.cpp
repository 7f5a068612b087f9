#include "benchcases.h"

#include "model/scale.h"
#include "model/scalespace.h"
#include "model/weights.h"
#include "support/testsupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace benchcases {

namespace {

using enum Duration;

// Durations as measured on a 15-core machine with the engine's 512 MB memo: the plain recursion
// of 25 notes at dial 700 took about 14 minutes, the engine 150 s on one core and 47 s on 15;
// 25 notes at dial 900, and 19 at dial 800, over 150 s on 15 cores. At dial 1000 the engine
// tunes level by level: 25 notes in 18 min on 2 cores, 149 s on 15, 35 CPU minutes either way.
// Equal weights cut fewer paths: the plain recursion of 13 "Uniform" notes at dial 600 makes 24.7
// million calls (two minutes of CPU time), at dial 500 0.77 million.
const Case engineCaseList[] = {
    {"13 notes, Uniform, dial 500", 13, Weights::Uniform, 500, Seconds, Seconds, Seconds},
    {"13 notes, Uniform, dial 600", 13, Weights::Uniform, 600, Minutes, Seconds, Seconds},
    {"13 notes, Benedetti, dial 500", 13, Weights::Benedetti, 500, Seconds, Seconds, Seconds},
    {"13 notes, Benedetti, dial 700", 13, Weights::Benedetti, 700, Seconds, Seconds, Seconds},
    {"13 notes, Benedetti, dial 1000", 13, Weights::Benedetti, 1000, Hours, Seconds, Seconds},
    {"25 notes, Uniform, dial 500", 25, Weights::Uniform, 500, Seconds, Seconds, Seconds},
    {"25 notes, Benedetti, dial 500", 25, Weights::Benedetti, 500, Seconds, Seconds, Seconds},
    {"25 notes, Benedetti, dial 700", 25, Weights::Benedetti, 700, Minutes, Minutes, Minutes},
};

const Case referenceCaseList[] = {
    {"13 notes, dial 500", 13, Weights::Benedetti, 500, Seconds, Seconds, Seconds},
    {"13 notes, dial 700", 13, Weights::Benedetti, 700, Seconds, Seconds, Seconds},
    {"25 notes, dial 500", 25, Weights::Benedetti, 500, Seconds, Seconds, Seconds},
    {"25 notes, dial 700", 25, Weights::Benedetti, 700, Minutes, Minutes, Minutes},
    {"25 notes, dial 900", 25, Weights::Benedetti, 900, Hours, Hours, Minutes},
    {"25 notes, dial 1000", 25, Weights::Benedetti, 1000, Hours, Hours, Minutes},
    {"19 notes, dial 800", 19, Weights::Benedetti, 800, Hours, Hours, Minutes},
};

int longRunLevel()
{
    const char *value = std::getenv("CORVANTH_BENCH_LONG");
    return value ? std::atoi(value) : 0;
}

} // namespace

std::span<const Case> engineCases()
{
    return engineCaseList;
}

std::span<const Case> referenceCases()
{
    return referenceCaseList;
}

bool longRunsAllowed(Duration duration)
{
    return int(duration) <= longRunLevel();
}

std::string longRunsHint(Duration duration)
{
    return "CORVANTH_BENCH_LONG=" + std::to_string(int(duration));
}

long double dialCutoff(int notes, int dial)
{
    const long double k = notes;
    const long double m = 1000;
    const long double e = 20 * powl((1024 - k) / 1024, 20);
    return powl((m - dial) / m, e) / k;
}

IntervalsPattern patternFor(const Case &c)
{
    const ScaleSpace space("12edo", testsupport::builtInPattern("12edo"));
    const WeightFunctionTable table = populateWeightFunctionsMap();
    const SizeToWeightFunction &function =
        c.weights == Weights::Uniform ? table[0].second : table[1].second;
    return makeIntervalsPattern(space, function, c.notes - 1);
}

std::unique_ptr<Scale> weightedEngine(const Case &c, int threads)
{
    auto scale = std::make_unique<Scale>(patternFor(c));
    scale->setWeightCutoff(dialCutoff(c.notes, c.dial));
    scale->setThreadCount(threads);
    return scale;
}

std::unique_ptr<Scale> unweightedEngine(const Case &c)
{
    auto scale = std::make_unique<Scale>(patternFor(c));
    scale->setUnweighted(true);
    return scale;
}

bool sameBits(const std::vector<long double> &a, const std::vector<long double> &b)
{
    // Compares the 80 bits of each value, not ==: a NaN or a signed zero must not pass.
    auto bitsEqual = [](long double x, long double y) {
        return std::memcmp(&x, &y, 10) == 0;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), bitsEqual);
}

void requireSameBits(const std::string &what, const Case &c,
                     const std::vector<long double> &expected,
                     const std::vector<long double> &actual)
{
    if (sameBits(expected, actual))
        return;
    std::fprintf(stderr, "%s, %s: not the engine's values bit for bit", what.c_str(), c.name);
    const std::size_t common = std::min(expected.size(), actual.size());
    for (std::size_t n = 0; n < common; ++n) {
        if (!sameBits({expected[n]}, {actual[n]})) {
            std::fprintf(stderr, " (note %zu: %.21Lg, not %.21Lg)", n, actual[n], expected[n]);
            break;
        }
    }
    if (expected.size() != actual.size())
        std::fprintf(stderr, " (%zu values, not %zu)", actual.size(), expected.size());
    std::fprintf(stderr, "\n");
    std::exit(EXIT_FAILURE);
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

std::string timeText(double seconds)
{
    if (std::isnan(seconds))
        return "not run";
    char text[32];
    if (seconds < 1)
        std::snprintf(text, sizeof(text), "%.0f ms", seconds * 1000);
    else if (seconds < 100)
        std::snprintf(text, sizeof(text), "%.2f s", seconds);
    else
        std::snprintf(text, sizeof(text), "%.0f s", seconds);
    return text;
}

} // namespace benchcases
