// Pasting a huge clipboard into the interval table: some ten megabytes in 100,000 lines, the
// first lines 1,000 fields wide, sizes as people type them with junk among them. The paste
// starts at (0, range / 2), so that half the table's rows are written without meeting their
// mirrors.
//   build/bench/bench_paste
// BM_Paste is the window's Paste (Ctrl+V on the table). BM_PasteCellByCell writes the same
// cells with a setData and its notifications each, as the plain loop does; at range 1024 it
// gets only the first lines of the clipboard (it would take hours otherwise), and its
// "ms_per_1000_writes" counter compares with BM_Paste's.
#include "app/constants.h"
#include "db/dbmanager.h"
#include "support/pastereference.h"
#include "support/testsupport.h"
#include "table/scalespacemodel.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int clipboardLines = 100000;
constexpr int wideLines = 1800;
constexpr int fieldsPerWideLine = 1000;

const QString &hugeClipboard()
{
    static const QString text =
        testsupport::junkClipboard(clipboardLines, wideLines, fieldsPerWideLine, 20240611u);
    return text;
}

QString firstLines(int count)
{
    return hugeClipboard().section(u'\n', 0, count - 1);
}

struct Table
{
    std::unique_ptr<MainWindow> window;
    QTableView *view = nullptr;
    ScaleSpaceModel *model = nullptr;
};

// A fresh window on "12edo" at the given range, in the given interval mode, with the cell
// (0, range / 2) current.
Table makeTable(int range, bool weights)
{
    Table table;
    table.window = std::make_unique<MainWindow>();
    table.window->show();
    table.view = table.window->findChild<QTableView *>(QStringLiteral("scaleSpaceTable"));
    table.model = qobject_cast<ScaleSpaceModel *>(table.view->model());
    table.window->findChild<QSpinBox *>(QStringLiteral("rangeSpinBox"))->setValue(range);
    if (weights)
        table.window->findChild<QRadioButton *>(QStringLiteral("weightRadioButton"))->click();
    table.view->setCurrentIndex(table.model->index(0, range / 2));
    QCoreApplication::processEvents();
    return table;
}

// Timed by hand as well, since the set-up between iterations is paused.
void reportWrites(benchmark::State &state, int writes, qint64 nanoseconds)
{
    const double milliseconds = double(nanoseconds) / 1e6 / double(state.iterations());
    state.counters["writes"] = writes;
    state.counters["ms_per_1000_writes"] = writes > 0 ? milliseconds * 1000 / writes : 0;
}

void pasteThroughKeys(QTableView *view)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
    QApplication::sendEvent(view, &press);
}

void runPaste(benchmark::State &state, bool weights)
{
    const int range = int(state.range(0));
    QGuiApplication::clipboard()->setText(hugeClipboard());
    int writes = 0;
    QElapsedTimer timer;
    qint64 elapsed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Table table = makeTable(range, weights);
        writes = testsupport::countPastedEntries(*table.model, hugeClipboard(), 0, range / 2);
        state.ResumeTiming();
        timer.start();
        pasteThroughKeys(table.view);
        elapsed += timer.nsecsElapsed();
    }
    reportWrites(state, writes, elapsed);
}

void runCellByCell(benchmark::State &state, bool weights)
{
    const int range = int(state.range(0));
    const int lines = int(state.range(1));
    const QString text = firstLines(lines);
    int writes = 0;
    QElapsedTimer timer;
    qint64 elapsed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Table table = makeTable(range, weights);
        state.ResumeTiming();
        timer.start();
        writes = testsupport::pasteCellByCell(*table.model, text, 0, range / 2);
        elapsed += timer.nsecsElapsed();
    }
    reportWrites(state, writes, elapsed);
}

void BM_PasteSizes(benchmark::State &state)
{
    runPaste(state, false);
}
BENCHMARK(BM_PasteSizes)->Arg(13)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PasteSizesCellByCell(benchmark::State &state)
{
    runCellByCell(state, false);
}
BENCHMARK(BM_PasteSizesCellByCell)
    ->Args({13, clipboardLines})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PasteSizesCellByCell)->Args({1024, 2})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PasteWeights(benchmark::State &state)
{
    runPaste(state, true);
}
BENCHMARK(BM_PasteWeights)->Arg(13)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PasteWeightsCellByCell(benchmark::State &state)
{
    runCellByCell(state, true);
}
BENCHMARK(BM_PasteWeightsCellByCell)
    ->Args({13, clipboardLines})
    ->Args({1024, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char *argv[])
{
    testsupport::restartWithIsolatedConfigHome(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    dbManager::initialise();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(globals::configPath).removeRecursively();
    return 0;
}
