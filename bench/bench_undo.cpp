// The undo history at the largest range, 1024 notes of "12edo": what it holds after 100
// single-cell edits and after one paste over the whole table, and how long the paste takes to
// undo and redo.
//   build/bench/bench_undo
// "held_MB" is the history's own byte count, by which it drops its oldest steps; "heap_MB" is
// what the heap grew by over the same steps, as malloc counts it, to hold the count against.
#include "app/constants.h"
#include "model/scalespace.h"
#include "support/testsupport.h"
#include "table/scalespacemodel.h"
#include "table/tablehistory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <functional>
#include <memory>

namespace {

constexpr int range = 1024;
constexpr double megabyte = 1024.0 * 1024.0;

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

struct Table
{
    Table()
        : space(QStringLiteral("12edo"), testsupport::builtInPattern(QStringLiteral("12edo"))),
          model(&space), history(&stack, &space, &model)
    {
        model.setRange(range);
        history.restart();
    }

    ScaleSpace space;
    ScaleSpaceModel model;
    QUndoStack stack;
    TableHistory history;
};

// Runs `steps` on a fresh table each iteration and reports what the history then holds.
void measureHistory(benchmark::State &state, bool weights,
                    const std::function<void(Table &)> &steps)
{
    double held = 0;
    double heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<Table>();
        table->model.setIntervalMode(weights ? Weight : Size);
        const std::size_t heapBefore = heapInUse();
        state.ResumeTiming();
        steps(*table);
        state.PauseTiming();
        held = double(table->history.heldBytes()) / megabyte;
        heap = (double(heapInUse()) - double(heapBefore)) / megabyte;
        table.reset();
        state.ResumeTiming();
    }
    state.counters["held_MB"] = held;
    state.counters["heap_MB"] = heap;
}

void singleEdits(Table &table, const QString &entry)
{
    for (int k = 0; k < 100; ++k) {
        const TableHistory::Step step(table.history, QStringLiteral("Edit"));
        table.model.setData(table.model.index(k % 11, 1 + k % 11 + 12 * (k / 11)), entry);
    }
}

// Every cell above the diagonal, as one paste: the window writes a cell and its mirror once.
void wholeTablePaste(Table &table, const QString &entry)
{
    const TableHistory::Step step(table.history, QStringLiteral("Paste"));
    table.model.beginEditBatch();
    for (int row = 0; row < range; ++row) {
        for (int column = row + 1; column < range; ++column)
            table.model.setData(table.model.index(row, column), entry);
    }
    table.model.endEditBatch();
}

void BM_HundredSizeEdits(benchmark::State &state)
{
    measureHistory(state, false, [](Table &table) { singleEdits(table, QStringLiteral("1.01")); });
}

// Below 1, so that each sets its pair of cells alone; the first makes the weights arbitrary.
void BM_HundredWeightEdits(benchmark::State &state)
{
    measureHistory(state, true, [](Table &table) { singleEdits(table, QStringLiteral("0.5")); });
}

void BM_WholeTablePasteOfSizes(benchmark::State &state)
{
    measureHistory(state, false,
                   [](Table &table) { wholeTablePaste(table, QStringLiteral("1.01")); });
}

void BM_WholeTablePasteOfWeights(benchmark::State &state)
{
    measureHistory(state, true,
                   [](Table &table) { wholeTablePaste(table, QStringLiteral("0.5")); });
}

// The worst case: a second paste of weights over the arbitrary ones the first left, so that
// its step holds the weights of both sides; "held_MB" counts both pastes.
void BM_TwoWholeTablePastesOfWeights(benchmark::State &state)
{
    measureHistory(state, true, [](Table &table) {
        wholeTablePaste(table, QStringLiteral("0.5"));
        wholeTablePaste(table, QStringLiteral("0.25"));
    });
}

// Undoes and redoes the table's last step, each timed apart.
void measureUndoRedo(benchmark::State &state, Table &table)
{
    double undoMs = 0;
    double redoMs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        table.stack.undo();
        undoMs += double(clock.nsecsElapsed()) / 1e6;
        clock.start();
        table.stack.redo();
        redoMs += double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["undo_ms"] = undoMs / double(state.iterations());
    state.counters["redo_ms"] = redoMs / double(state.iterations());
}

// One undo and one redo of the whole-table paste of weights, timed apart.
void BM_UndoRedoWholeTablePaste(benchmark::State &state)
{
    Table table;
    table.model.setIntervalMode(Weight);
    wholeTablePaste(table, QStringLiteral("0.5"));
    measureUndoRedo(state, table);
}

// The same for one size edit.
void BM_UndoRedoSingleEdit(benchmark::State &state)
{
    Table table;
    {
        const TableHistory::Step step(table.history, QStringLiteral("Edit"));
        table.model.setData(table.model.index(0, 7), QStringLiteral("1.4"));
    }
    measureUndoRedo(state, table);
}

} // namespace

BENCHMARK(BM_HundredSizeEdits)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_HundredWeightEdits)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WholeTablePasteOfSizes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WholeTablePasteOfWeights)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TwoWholeTablePastesOfWeights)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UndoRedoWholeTablePaste)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UndoRedoSingleEdit)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
