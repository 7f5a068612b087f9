// The interval table at its largest: 1024 notes over "12edo" with "Benedetti" weights, a
// million cells. Run by hand: build/bench/bench_tablemodel.

#include "table/scalespacemodel.h"

#include "model/scalespace.h"
#include "model/weights.h"
#include "support/referencetable.h"
#include "support/testsupport.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>

namespace {

// Times the interval table's model at 1024 notes, in two groups. The growth benchmarks take a
// table from 13 notes to the full range, through the model or through a cell-by-cell reference
// first checked against it, and report memory as well as time. The rest share one table that is
// already grown and time a setting change, a pattern edit, or reading or formatting 1,000 cells.
// That table outlives each of them, so those that change it end by setting a fixed value.
constexpr int largestRange = 1024;

std::function<long double(long double)> benedetti()
{
    // Picked by number, not by name: reordering the entries would silently change the weights
    // being measured.
    return populateWeightFunctionsMap()[1].second;
}

// The window's table at start, with "Benedetti" chosen.
struct Table
{
    Table() : space(QStringLiteral("12edo"), testsupport::builtInPattern("12edo")), model(&space)
    {
        model.setWeightFunction(benedetti());
    }

    // Declared before the model, which is built with a pointer to it: members are constructed in
    // this order and destroyed in reverse.
    ScaleSpace space;
    ScaleSpaceModel model;
};

testsupport::TableSettings largestSettings()
{
    // These must match the state of a grown Table (precision 4, Decimal, attenuation 50), or the
    // check against the reference cells fails and the cell-by-cell benchmarks are skipped.
    return {largestRange, 4, Decimal, benedetti(), 50};
}

std::vector<ScaleSpaceModel::CellCache> cellsOf(const ScaleSpaceModel &model)
{
    // Row by row: with 13 notes, cell (2, 3) lands at 2 * 13 + 3 = 29.
    std::vector<ScaleSpaceModel::CellCache> cells;
    for (int r = 0; r < model.getRange(); ++r) {
        for (int c = 0; c < model.getRange(); ++c)
            cells.push_back(model.cellCache(r, c));
    }
    return cells;
}

double megabytes(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // Blocks that malloc maps separately, as it does for large arrays, are counted only in hblkhd,
    // so both figures are needed.
    return double(info.uordblks + info.hblkhd);
}

// A line of /proc/self/status, in bytes: "VmRSS" (resident now) or "VmHWM" (peak).
double statusBytes(const std::string &field)
{
    // The field is given without its colon. A line "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152
    // bytes; a field that is not found gives 0.
    std::ifstream status("/proc/self/status");
    std::string key;
    double kilobytes = 0;
    while (status >> key) {
        if (key == field + ":") {
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// Heap and peak resident memory that one piece of work adds, in MB.
class MemoryProbe
{
public:
    MemoryProbe()
    {
        // Free heap pages go back to the kernel before the peak is reset. Left resident, they
        // could be reused by the measured work without raising the peak, and peak_MB would come
        // out too small.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        heapBefore = heapInUse();
        residentBefore = statusBytes("VmRSS");
    }

    void report(benchmark::State &state) const
    {
        // Call this while the result of the work is still alive, since heap_MB is what remains
        // allocated. peak_MB also includes temporaries already freed. Each call overwrites the
        // counters, so the last iteration's figures are the ones reported.
        state.counters["heap_MB"] = megabytes(heapInUse() - heapBefore);
        state.counters["peak_MB"] = megabytes(statusBytes("VmHWM") - residentBefore);
    }

private:
    double heapBefore = 0;
    double residentBefore = 0;
};

void growFrom13(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<Table>();
        // Made after the small table, so that only the growth counts.
        const MemoryProbe probe;
        state.ResumeTiming();

        table->model.setRange(largestRange);

        state.PauseTiming();
        probe.report(state);
        // Freed while the clock is stopped; at the end of the scope its destruction would be
        // timed.
        table.reset();
        state.ResumeTiming();
    }
}

// The same growth done cell by cell with nothing shared: each value formatted on its own.
void growFrom13CellByCell(benchmark::State &state, const testsupport::NumberFormat &format)
{
    const Table table;
    const std::vector<ScaleSpaceModel::CellCache> kept = cellsOf(table.model);
    {
        // Same texts and numbers as the model's, bit for bit, or the comparison means nothing.
        Table grown;
        // This table lives only in this block, so its million cells are gone before the first
        // probe takes its baseline.
        grown.model.setRange(largestRange);
        const QString difference = testsupport::firstDifference(
            grown.model,
            testsupport::referenceCells(table.space, largestSettings(), kept, 13, format));
        if (!difference.isEmpty()) {
            state.SkipWithError(qPrintable(difference));
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto probe = std::make_unique<MemoryProbe>();
        state.ResumeTiming();

        auto cells = testsupport::referenceCells(table.space, largestSettings(), kept, 13, format);
        benchmark::DoNotOptimize(cells.data());

        state.PauseTiming();
        probe->report(state);
        cells = {};
        state.ResumeTiming();
    }
}

void growFrom13CellByCellStream(benchmark::State &state)
{
    growFrom13CellByCell(state, testsupport::streamText);
}

void growFrom13CellByCellToChars(benchmark::State &state)
{
    growFrom13CellByCell(state, [](long double value, int precision, bool scientific) {
        return ldtqs(value, precision, scientific);
    });
}

// One table of 1024 notes for the benchmarks of single changes.
Table &largestTable()
{
    // Built on the first call and kept until exit. The library may call a benchmark several times
    // to settle its iteration count, and the growth is neither repeated nor timed.
    static Table table;
    table.model.setRange(largestRange);
    return table;
}

void displayModeSwitch(benchmark::State &state)
{
    Table &table = largestTable();
    bool cents = false;
    for (auto _ : state) {
        // Flipped before use, so the first iteration already changes the mode and no iteration
        // sets the one in place.
        cents = !cents;
        table.model.setDisplayMode(cents ? Cents : Decimal);
    }
    // An odd number of iterations ends on Cents: three give Cents, Decimal, Cents. The next
    // benchmark needs Decimal again.
    table.model.setDisplayMode(Decimal);
}

void precisionChange(benchmark::State &state)
{
    Table &table = largestTable();
    int precision = 4;
    for (auto _ : state) {
        precision = precision == 4 ? 5 : 4;
        table.model.setPrecision(precision);
    }
    table.model.setPrecision(4);
}

void attenuationChange(benchmark::State &state)
{
    Table &table = largestTable();
    int attenuation = 50;
    for (auto _ : state) {
        attenuation = attenuation == 50 ? 51 : 50;
        table.model.setAttenuation(attenuation);
    }
    table.model.setAttenuation(50);
}

// One pattern entry, the fifth from note 0: 2 * 86 * 86 cells recomputed and notified.
void sizeEdit(benchmark::State &state)
{
    Table &table = largestTable();
    bool tempered = false;
    for (auto _ : state) {
        tempered = !tempered;
        table.model.setData(table.model.index(0, 7), tempered ? "1.49" : "3/2");
    }
    // Ends on 3/2 whatever the iteration count.
    table.model.setData(table.model.index(0, 7), "3/2");
}

// The repetition interval: every cell is rebuilt.
void repetitionIntervalEdit(benchmark::State &state)
{
    Table &table = largestTable();
    bool stretched = false;
    for (auto _ : state) {
        stretched = !stretched;
        table.model.setData(table.model.index(0, 12), stretched ? "2.01" : "2");
    }
    table.model.setData(table.model.index(0, 12), "2");
}

// What painting a screenful asks of the model: 1,000 cells, 25 rows of 40.
std::vector<QModelIndex> visibleCells(const ScaleSpaceModel &model)
{
    // Needs a range of at least 525. The indexes are collected before the timed loop, so making
    // them is not measured.
    std::vector<QModelIndex> cells;
    for (int r = 500; r < 525; ++r) {
        for (int c = 300; c < 340; ++c)
            cells.push_back(model.index(r, c));
    }
    return cells;
}

void data1000Cells(benchmark::State &state)
{
    Table &table = largestTable();
    const std::vector<QModelIndex> cells = visibleCells(table.model);
    for (auto _ : state) {
        for (const QModelIndex &cell : cells)
            benchmark::DoNotOptimize(table.model.data(cell));
    }
}

void format1000Cells(benchmark::State &state, const testsupport::NumberFormat &format)
{
    Table &table = largestTable();
    // Sizes are copied out first, so the loop times the formatting alone, and both formatters get
    // the same numbers.
    std::vector<long double> sizes;
    for (const QModelIndex &cell : visibleCells(table.model))
        sizes.push_back(table.model.cellCache(cell.row(), cell.column()).interval.size);
    for (auto _ : state) {
        for (const long double size : sizes)
            benchmark::DoNotOptimize(format(size, 4, false));
    }
}

void format1000CellsToChars(benchmark::State &state)
{
    format1000Cells(state, [](long double value, int precision, bool scientific) {
        return ldtqs(value, precision, scientific);
    });
}

void format1000CellsStream(benchmark::State &state)
{
    format1000Cells(state, testsupport::streamText);
}

} // namespace

// The iteration count is fixed because the untimed setup is long too, and the library's search for
// a count looks only at the timed part.
BENCHMARK(growFrom13)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(growFrom13CellByCellStream)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(growFrom13CellByCellToChars)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(displayModeSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(precisionChange)->Unit(benchmark::kMillisecond);
BENCHMARK(attenuationChange)->Unit(benchmark::kMillisecond);
BENCHMARK(sizeEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(repetitionIntervalEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(data1000Cells)->Unit(benchmark::kMicrosecond);
BENCHMARK(format1000CellsToChars)->Unit(benchmark::kMicrosecond);
BENCHMARK(format1000CellsStream)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
