// The cases to report the tuning's speed on each time: "Benedetti" weights on ranges of "12edo",
// tuned as the window tunes them, by the plain recursion on one core and by the engine on one
// core, on two (pinned to the first two cores this process may use, like `taskset -c 0,1`) and
// on every core. At the end it prints one table of the medians with every factor against the
// plain recursion, all from this one run, then the CPU time and the peak resident memory of
// each cell.
//
//   build/bench/bench_reference                        the cases of seconds, about two minutes
//   CORVANTH_BENCH_LONG=1 build/bench/bench_reference  also the runs of minutes (25 notes at
//                                                      dial 700 and up, 19 notes at dial 800,
//                                                      on two and all cores; the plain
//                                                      recursion of 25 notes at dial 700)
//   CORVANTH_BENCH_LONG=2 build/bench/bench_reference  also those of hours (the plain
//                                                      recursion and one core past dial 700)
//
// Cells of seconds run three times and report the median, longer ones once
// (--benchmark_repetitions overrides both). Every cell's values are checked against the
// engine's, bit for bit; a difference ends the run with a message.

#include "benchcases.h"
#include "corepin.h"
#include "plainrecursion.h"

#include "model/scale.h"

#include <QThread>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchcases::Case;
using benchcases::Duration;

enum Column
{
    PlainOneCore,
    EngineOneCore,
    EngineTwoCores,
    EngineAllCores,
    columnCount
};

struct Sample
{
    double seconds;
    double cpuSeconds;
    double peakMB;
};

struct Cell
{
    std::vector<Sample> samples;
    // Why the cell did not run, when it was left out.
    std::string leftOut;
};

std::map<std::string, std::array<Cell, columnCount>> table;

std::string columnName(Column column)
{
    switch (column) {
    case PlainOneCore:
        return "plain recursion, 1 core";
    case EngineOneCore:
        return "engine, 1 core";
    case EngineTwoCores:
        return "engine, 2 cores";
    default:
        break;
    }
    return "engine, " + std::to_string(QThread::idealThreadCount()) + " cores";
}

Duration durationOf(const Case &c, Column column)
{
    switch (column) {
    case PlainOneCore:
        return c.plain;
    case EngineOneCore:
        return c.engine;
    default:
        return c.engineParallel;
    }
}

// Peak resident memory is measured per cell: the kernel's high-water mark is reset before it
// (after the previous cell's freed memory has gone back), read after it.
void resetPeakMemory()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakMemoryMB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

// The engine's values of a case, from the first engine cell that ran (or a run on every core
// when only the plain recursion was asked for).
std::vector<long double> &engineValues(const Case &c)
{
    static std::map<std::string, std::vector<long double>> values;
    return values[c.name];
}

// The tuning of one cell, set up (pattern, tables, engine) before it is timed.
std::function<std::vector<long double>()> prepare(const Case &c, Column column)
{
    if (column == PlainOneCore) {
        auto plain = std::make_shared<PlainRecursion>(benchcases::patternFor(c),
                                                      benchcases::dialCutoff(c.notes, c.dial));
        return [plain] {
            std::atomic_bool cancel = false;
            return plain->tune(cancel);
        };
    }
    const int threads = column == EngineOneCore ? 1 : column == EngineTwoCores ? 2 : 0;
    std::shared_ptr<const Scale> scale = benchcases::weightedEngine(c, threads);
    return [scale, column] {
        std::atomic_bool cancel = false;
        if (column == EngineTwoCores) {
            const CorePin pin(2);
            return scale->tuneScale(cancel, [](int) {});
        }
        return scale->tuneScale(cancel, [](int) {});
    };
}

void tuning(benchmark::State &state, const Case &c, Column column)
{
    const auto tune = prepare(c, column);
    std::vector<long double> values;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakMemory();
        const double cpuBefore = benchcases::processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        values = tune();
        state.PauseTiming();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        table[c.name][column].samples.push_back(
            {seconds, benchcases::processCpuSeconds() - cpuBefore, peakMemoryMB()});
        state.ResumeTiming();
    }
    std::vector<long double> &expected = engineValues(c);
    if (expected.empty())
        expected = column == PlainOneCore ? prepare(c, EngineAllCores)() : values;
    benchcases::requireSameBits(columnName(column), c, expected, values);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double medianOf(const Cell &cell, double Sample::*field)
{
    std::vector<double> values;
    for (const Sample &sample : cell.samples)
        values.push_back(sample.*field);
    return median(values);
}

std::string factorText(double factor)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2fx", factor);
    return text;
}

void printTable(const char *title, const std::string &(*cellText)(const Cell &, const Cell &))
{
    std::printf("\n%s\n\n| case |", title);
    for (int column = 0; column < columnCount; ++column)
        std::printf(" %s |", columnName(Column(column)).c_str());
    std::printf("\n|---|");
    for (int column = 0; column < columnCount; ++column)
        std::printf("---|");
    std::printf("\n");
    for (const Case &c : benchcases::referenceCases()) {
        const auto found = table.find(c.name);
        if (found == table.end())
            continue;
        std::printf("| %s |", c.name);
        for (const Cell &cell : found->second)
            std::printf(" %s |", cellText(cell, found->second[PlainOneCore]).c_str());
        std::printf("\n");
    }
}

const std::string &wallCell(const Cell &cell, const Cell &plain)
{
    static std::string text;
    text = cell.leftOut;
    if (!cell.samples.empty()) {
        const double seconds = medianOf(cell, &Sample::seconds);
        text = benchcases::timeText(seconds);
        if (&cell != &plain && !plain.samples.empty())
            text += ", " + factorText(medianOf(plain, &Sample::seconds) / seconds);
    }
    return text;
}

const std::string &cpuCell(const Cell &cell, const Cell &plain)
{
    static std::string text;
    text = cell.leftOut;
    if (!cell.samples.empty()) {
        const double seconds = medianOf(cell, &Sample::cpuSeconds);
        text = benchcases::timeText(seconds);
        if (&cell != &plain && !plain.samples.empty())
            text += ", " + factorText(medianOf(plain, &Sample::cpuSeconds) / seconds);
    }
    return text;
}

const std::string &memoryCell(const Cell &cell, const Cell &)
{
    static std::string text;
    text = cell.leftOut;
    if (!cell.samples.empty()) {
        char number[32];
        std::snprintf(number, sizeof(number), "%.0f MB", medianOf(cell, &Sample::peakMB));
        text = number;
    }
    return text;
}

// The other programs' load makes the wall times noisy: the run says how noisy.
void printLoad(const char *when)
{
    std::ifstream loadavg("/proc/loadavg");
    double oneMinute = 0;
    loadavg >> oneMinute;
    std::printf("load average %s the run: %.1f on %d cores\n", when, oneMinute,
                QThread::idealThreadCount());
}

void registerAll()
{
    for (const Case &c : benchcases::referenceCases()) {
        // The engine's cells first, so that the plain recursion is checked against values
        // already at hand; the table below keeps the columns in their order.
        for (Column column : {EngineAllCores, EngineTwoCores, EngineOneCore, PlainOneCore}) {
            const Duration duration = durationOf(c, column);
            Cell &cell = table[c.name][column];
            if (!benchcases::longRunsAllowed(duration)) {
                cell.leftOut = "not run: " + benchcases::longRunsHint(duration);
                continue;
            }
            cell.leftOut = "filtered out";
            benchmark::RegisterBenchmark((columnName(column) + "/" + c.name).c_str(), tuning, c,
                                         column)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1)
                ->Repetitions(duration == Duration::Seconds ? 3 : 1)
                ->ReportAggregatesOnly(duration == Duration::Seconds);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("cores: %d\n", QThread::idealThreadCount());
    printLoad("before");
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    printLoad("after");
    benchmark::Shutdown();
    printTable("Wall time, median, and the plain recursion's time over it", wallCell);
    // On a loaded machine the wall time of one thread says more about the others' load than
    // about the tuning: on one core the CPU time is the figure to compare. On several, its
    // factor is the work saved, not the speed.
    printTable("CPU time of the whole process, median, and the plain recursion's over it", cpuCell);
    printTable("Peak resident memory of the process during the tuning, median", memoryCell);
    return 0;
}
