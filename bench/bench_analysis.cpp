// The tuning panel at the largest range, 1024 notes (523,776 intervals): the analysis of a
// finished tuning (target 200 ms), the error map's cells made from it, and one frame of the
// map painted at the size it has in a 1920 x 1080 window (target 50 ms a frame), and the
// interval list sorted worst first.

#include "app/palette.h"
#include "db/dbmanager.h"
#include "model/scalespace.h"
#include "model/tuninganalysis.h"
#include "model/weights.h"
#include "table/scalespacemodel.h"
#include "window/errormapview.h"
#include "window/intervalanalysismodel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

constexpr int range = 1024;

struct Fixture
{
    TuningRequest request;
    std::vector<long double> tuning;
};

// "12edo" over the largest range, tuned to 12 equal steps nudged by a few cents per note, so
// that every interval has an error of its own.
const Fixture &fixture()
{
    static const Fixture made = [] {
        Fixture fixture;
        ScaleSpace space(QStringLiteral("12edo"),
                         dbUtils::initialPattern(QStringLiteral("12edo")).value_or(SizePattern()));
        ScaleSpaceModel model(&space);
        model.setRange(range);
        model.setWeightFunction(populateWeightFunctionsMap().at(1).second);
        std::vector<int> notes;
        for (int note = 0; note < range; ++note)
            notes.push_back(note);
        fixture.request = makeTuningRequest(
            notes, [&model](int from, int to) { return model.interval(from, to); },
            model.getFixedNotes(), 0, false);
        for (int note = 0; note < range; ++note)
            fixture.tuning.push_back(exp2l((100.0L * note + 3 * std::sin(note)) / 1200));
        return fixture;
    }();
    return made;
}

std::shared_ptr<const TuningAnalysis> analysis()
{
    static const auto made = std::make_shared<const TuningAnalysis>(
        TuningAnalysis::analyse(fixture().request, fixture().tuning, 12));
    return made;
}

void BM_AnalyseRange1024(benchmark::State &state)
{
    const Fixture &input = fixture();
    for (auto _ : state) {
        TuningAnalysis result = TuningAnalysis::analyse(input.request, input.tuning, 12);
        benchmark::DoNotOptimize(result.summary().weightedRmsCents);
    }
    state.counters["intervals"] = double(analysis()->intervals().size());
}
BENCHMARK(BM_AnalyseRange1024)->Unit(benchmark::kMillisecond);

// The map's side in the panel of a 1920 x 1080 window is about 450 pixels; 900 leaves room.
void paintMap(benchmark::State &state, bool rebuildCells)
{
    ErrorMapView map;
    map.resize(int(state.range(0)), int(state.range(0)) + 60);
    map.setAnalysis(analysis());
    QImage frame(map.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (rebuildCells)
            map.setWeightThreshold(map.weightThreshold());
        QPainter painter(&frame);
        map.render(painter, QRectF(frame.rect()));
    }
}

void BM_ErrorMapFrame1024(benchmark::State &state)
{
    paintMap(state, false);
}
BENCHMARK(BM_ErrorMapFrame1024)->Arg(450)->Arg(900)->Unit(benchmark::kMillisecond);

void BM_ErrorMapCellsAndFrame1024(benchmark::State &state)
{
    paintMap(state, true);
}
BENCHMARK(BM_ErrorMapCellsAndFrame1024)->Arg(450)->Unit(benchmark::kMillisecond);

void BM_IntervalsWorstFirst1024(benchmark::State &state)
{
    IntervalAnalysisModel model;
    model.setAnalysis(analysis());
    for (auto _ : state)
        model.sort(IntervalAnalysisModel::AbsoluteErrorColumn, Qt::DescendingOrder);
}
BENCHMARK(BM_IntervalsWorstFirst1024)->Unit(benchmark::kMillisecond);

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
