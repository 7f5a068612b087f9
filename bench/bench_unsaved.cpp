// What finding unsaved changes costs at the largest range: one comparison of the shown
// document with the saved one, weights set by hand in every cell.
#include "model/scalespace.h"
#include "support/testsupport.h"
#include "table/scalespacemodel.h"
#include "window/unsavedchanges.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// As the window takes it: the sizes, the table's numbers, the settings.
ScaleSpaceDocument documentOf(const ScaleSpace &space, const ScaleSpaceModel &model)
{
    const IntervalTable &table = model.intervalTable();
    ScaleSpaceDocument document;
    document.sizes = space.getSizePattern();
    document.range = table.range();
    document.fixedNotes = table.fixedNotes();
    document.weightMode = table.weightMode();
    document.attenuation = table.attenuation();
    for (const Interval &cell : table.state().cells)
        document.arbitraryWeights.push_back(cell.weight);
    return document;
}

void BM_CompareAtRange1024(benchmark::State &state)
{
    ScaleSpace space(QStringLiteral("1023"), testsupport::equalDivision(1023));
    ScaleSpaceModel model(&space);
    model.setRange(1024);
    model.setWeightMode(Arbitrary);
    UnsavedChanges changes([&] { return documentOf(space, model); });
    changes.markSaved();
    for (auto _ : state) {
        changes.noteChange();
        benchmark::DoNotOptimize(changes.isModified());
    }
}
BENCHMARK(BM_CompareAtRange1024)->Unit(benchmark::kMillisecond);

// Nothing changed since the last comparison: nothing is compared.
void BM_NoChangeAtRange1024(benchmark::State &state)
{
    ScaleSpace space(QStringLiteral("1023"), testsupport::equalDivision(1023));
    ScaleSpaceModel model(&space);
    model.setRange(1024);
    model.setWeightMode(Arbitrary);
    UnsavedChanges changes([&] { return documentOf(space, model); });
    changes.markSaved();
    for (auto _ : state)
        benchmark::DoNotOptimize(changes.isModified());
}
BENCHMARK(BM_NoChangeAtRange1024)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char *argv[])
{
    testsupport::restartWithIsolatedConfigHome(argc, argv);
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
