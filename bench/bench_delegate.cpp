// Process CPU time of an idle window showing the interval table with a framed cell, over 10 s
// of event loop: once with a frame that asks for its own repaint after every paint (the old
// behaviour, reproduced here only), once with the delegate as the program uses it.

#include "app/palette.h"
#include "model/scalespace.h"
#include "support/paintcounter.h"
#include "support/testsupport.h"
#include "table/scalespacedelegate.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <ctime>

namespace {

constexpr int idleMilliseconds = 10000;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// After every paint of the framed cell, posts a repaint of that cell: it is painted again on
// every turn of the event loop for as long as it carries the frame.
class SelfRepaintingDelegate : public ScaleSpaceDelegate
{
public:
    using ScaleSpaceDelegate::ScaleSpaceDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        ScaleSpaceDelegate::paint(painter, option, index);
        auto *view = qobject_cast<QAbstractItemView *>(parent());
        if (!view || getLastSelectedIndex() != index)
            return;
        QWidget *viewport = view->viewport();
        const QRect rect = view->visualRect(index);
        QMetaObject::invokeMethod(
            viewport, [viewport, rect] { viewport->update(rect); }, Qt::QueuedConnection);
    }
};

// The default table: 12edo over a range of 13, its cells showing numbers, in a window of the
// program's start size on a 1920 x 1040 screen.
void idleFramedTable(benchmark::State &state)
{
    const bool selfRepainting = state.range(0) != 0;
    ScaleSpace scaleSpace(QStringLiteral("12edo"), testsupport::builtInPattern("12edo"));
    QStandardItemModel model(13, 13);
    for (int row = 0; row < 13; ++row) {
        for (int column = 0; column < 13; ++column) {
            const double size = double(scaleSpace.getIntervalSize(column, row));
            model.setItem(row, column, new QStandardItem(QString::number(size, 'g', 4)));
        }
    }
    QTableView view;
    view.setModel(&model);
    ScaleSpaceDelegate *delegate = selfRepainting ? new SelfRepaintingDelegate(&scaleSpace, &view)
                                                  : new ScaleSpaceDelegate(&scaleSpace, &view);
    view.setItemDelegate(delegate);
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    view.resize(1280, 693);
    view.show();
    view.activateWindow();
    view.setFocus();
    const QModelIndex framed = model.index(2, 7);
    view.setCurrentIndex(framed);
    while (delegate->getLastSelectedIndex() != framed)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    for (auto _ : state) {
        counter.paints = 0;
        const double start = processCpuSeconds();
        QEventLoop idle;
        QTimer::singleShot(idleMilliseconds, Qt::PreciseTimer, &idle, &QEventLoop::quit);
        idle.exec();
        const double cpu = processCpuSeconds() - start;
        state.counters["cpu_s"] = cpu;
        state.counters["cpu_pct_of_core"] = 100.0 * cpu / (idleMilliseconds / 1000.0);
        state.counters["paints"] = counter.paints;
    }
}

BENCHMARK(idleFramedTable)
    ->ArgName("selfRepainting")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    initialisePalette();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
