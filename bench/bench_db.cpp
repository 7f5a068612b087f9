// Writing the library at start-up, saving and loading large scale spaces, importing the
// largest Scala scale and tuning it at a small range.
//   build/bench/bench_db
//   build/bench/bench_db --benchmark_filter=4096    the largest scale, new ways and old side
//                                                    by side (the old ones take a minute)
#include "app/constants.h"
#include "cli/tunesettings.h"
#include "db/dbcurrnet.h"
#include "db/dbmanager.h"
#include "db/scalespacefile.h"
#include "model/numbertext.h"
#include "model/scalascale.h"
#include "model/tuningrequest.h"
#include "previousscalespacesave.h"
#include "support/testsupport.h"
#include "table/scalespacemodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <benchmark/benchmark.h>
#include <functional>
#include <sys/resource.h>

namespace {

// The library written the way a file save reads when taken one statement at a time: every
// INSERT its own commit.
void initialiseCommittingEveryRow()
{
    QDir().mkpath(dbUtils::databaseDirectory);
    for (const auto &[name, pattern] : dbUtils::initialPatterns()) {
        if (!dbManager::createDatabase(name))
            continue;
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase database =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            database.setDatabaseName(dbUtils::makeUrlString(name, dbUtils::databaseDirectory));
            database.open();
            QSqlQuery query(database);
            query.exec(QStringLiteral("DELETE FROM matrix"));
            query.prepare(
                QStringLiteral("INSERT INTO matrix (row_id, col_id, value) VALUES (?, ?, ?)"));
            for (std::size_t i = 0; i < pattern.size(); ++i) {
                for (std::size_t j = 0; j < pattern[i].size(); ++j) {
                    query.bindValue(0, int(i));
                    query.bindValue(1, int(j));
                    query.bindValue(2, QString::fromStdString(exactLongDoubleText(pattern[i][j])));
                    query.exec();
                }
            }
        }
        QSqlDatabase::removeDatabase(connection);
    }
}

void emptyLibrary()
{
    QDir(dbUtils::databaseDirectory).removeRecursively();
}

void BM_InitialiseIntoEmptyFolder(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        emptyLibrary();
        state.ResumeTiming();
        dbManager::initialise();
    }
}
BENCHMARK(BM_InitialiseIntoEmptyFolder)->Unit(benchmark::kMillisecond);

void BM_InitialiseOverExistingFiles(benchmark::State &state)
{
    dbManager::initialise();
    for (auto _ : state)
        dbManager::initialise();
}
BENCHMARK(BM_InitialiseOverExistingFiles)->Unit(benchmark::kMillisecond);

void BM_InitialiseCommittingEveryRow_EmptyFolder(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        emptyLibrary();
        state.ResumeTiming();
        initialiseCommittingEveryRow();
    }
}
BENCHMARK(BM_InitialiseCommittingEveryRow_EmptyFolder)->Unit(benchmark::kMillisecond);

void BM_InitialiseCommittingEveryRow_ExistingFiles(benchmark::State &state)
{
    dbManager::initialise();
    for (auto _ : state)
        initialiseCommittingEveryRow();
}
BENCHMARK(BM_InitialiseCommittingEveryRow_ExistingFiles)->Unit(benchmark::kMillisecond);

long peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// 1024 notes: 524,800 cells saved into a fresh file and read back.
void BM_SaveAndLoad1024Notes(benchmark::State &state)
{
    const SizePattern pattern = testsupport::equalDivision(1024);
    QTemporaryDir folder;
    const long before = peakMemoryMiB();
    for (auto _ : state) {
        const QUrl url = QUrl::fromLocalFile(folder.filePath("large.cvz"));
        scaleSpaceFile::save(url.toLocalFile(), pattern);
        const SizePattern loaded = scaleSpaceFile::load(url.toLocalFile()).pattern;
        benchmark::DoNotOptimize(loaded.data());
        if (loaded != pattern)
            state.SkipWithError("the pattern did not come back");
    }
    state.counters["peak_MiB_before"] = double(before);
    state.counters["peak_MiB"] = double(peakMemoryMiB());
}
BENCHMARK(BM_SaveAndLoad1024Notes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Save1024Notes(benchmark::State &state)
{
    const SizePattern pattern = testsupport::equalDivision(1024);
    QTemporaryDir folder;
    const QUrl url = QUrl::fromLocalFile(folder.filePath("large.cvz"));
    for (auto _ : state)
        dbManager::openDatabase(url)->savePattern(pattern);
}
BENCHMARK(BM_Save1024Notes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Load1024Notes(benchmark::State &state)
{
    QTemporaryDir folder;
    const QUrl url = QUrl::fromLocalFile(folder.filePath("large.cvz"));
    dbManager::openDatabase(url)->savePattern(testsupport::equalDivision(1024));
    for (auto _ : state) {
        const SizePattern loaded = scaleSpaceFile::load(url.toLocalFile()).pattern;
        benchmark::DoNotOptimize(loaded.data());
    }
}
BENCHMARK(BM_Load1024Notes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The largest the window saves: the 1024 notes of its largest range, 1023 notes and the next
// repetition's first, with weights set by hand for every pair of them: 1,048,576 weight cells
// beside the 523,776 sizes, in the same transaction.
void BM_SaveAndLoad1023NotesWithWeights(benchmark::State &state)
{
    const SizePattern pattern = testsupport::equalDivision(1023);
    ScaleSpaceExtras extras;
    extras.weightFunction = QStringLiteral("Arbitrary");
    extras.attenuation = 40;
    extras.fixedNotes = std::vector<int>{3, 700};
    std::vector<long double> weights;
    for (int i = 0; i < 1024 * 1024; ++i)
        weights.push_back(1.0L / (1 + i % 977));
    extras.weights = std::move(weights);
    QTemporaryDir folder;
    const long before = peakMemoryMiB();
    for (auto _ : state) {
        const QString path = folder.filePath("large.cvz");
        QFile::remove(path);
        scaleSpaceFile::save(path, pattern, nullptr, extras);
        const ScaleSpaceFileLoad loaded = scaleSpaceFile::load(path);
        benchmark::DoNotOptimize(loaded.pattern.data());
        if (loaded.pattern != pattern || loaded.extras != extras)
            state.SkipWithError("the file did not come back");
    }
    state.counters["peak_MiB_before"] = double(before);
    state.counters["peak_MiB"] = double(peakMemoryMiB());
}
BENCHMARK(BM_SaveAndLoad1023NotesWithWeights)->Unit(benchmark::kMillisecond)->Iterations(3);

// The largest scale a scale space can hold: 4096 equal cents pitches, 8,390,656 cells.
QString writeLargestScale(const QTemporaryDir &folder)
{
    constexpr int count = 4096;
    QByteArray text = "Equal division\n " + QByteArray::number(count) + "\n";
    for (int k = 1; k <= count; ++k)
        text += ' ' + QByteArray::number(1200.0 * k / count, 'f', 6) + '\n';
    const QString path = folder.filePath("largest.scl");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

SizePattern largestPattern(const QString &scl)
{
    return ScalaScale::fromFile(scl).scale.toSizePattern().sizePattern;
}

// Times `save` writing the largest scale's pattern to a new file, as an import does.
void measureImport(benchmark::State &state,
                   const std::function<bool(const QString &, const SizePattern &)> &save)
{
    QTemporaryDir folder;
    const QString scl = writeLargestScale(folder);
    const QString cvz = folder.filePath("largest.cvz");
    for (auto _ : state) {
        QFile::remove(cvz);
        if (!save(cvz, largestPattern(scl)))
            state.SkipWithError("the import failed");
    }
    state.counters["file_MB"] = double(QFileInfo(cvz).size()) / 1e6;
    state.counters["peak_MiB"] = double(peakMemoryMiB());
}

// The import as corvanth-cli runs it: read the scale, make its pattern, write a new file.
void BM_Import4096Pitches(benchmark::State &state)
{
    measureImport(state, [](const QString &path, const SizePattern &pattern) {
        return scaleSpaceFile::save(path, pattern).ok();
    });
}
BENCHMARK(BM_Import4096Pitches)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same import written as saves did before the fast number text and the large pages.
void BM_Import4096Pitches_PreviousWay(benchmark::State &state)
{
    measureImport(state, savePreviousWay);
}
BENCHMARK(BM_Import4096Pitches_PreviousWay)->Unit(benchmark::kMillisecond)->Iterations(1);

// Times loading the largest file with `load` and building the request of a tuning at range 2.
void measureTuneAtRange2(benchmark::State &state,
                         const std::function<SizePattern(const QString &)> &load)
{
    QTemporaryDir folder;
    const QString cvz = folder.filePath("largest.cvz");
    scaleSpaceFile::save(cvz, largestPattern(writeLargestScale(folder)));
    TuneSettings settings;
    settings.range = 2;
    for (auto _ : state) {
        ScaleSpace scaleSpace(QStringLiteral("largest"), load(cvz));
        std::atomic_bool cancel = false;
        const std::vector<long double> tuning =
            makeTuning(settings.makeRequest(scaleSpace, 2), cancel, [](int) {});
        benchmark::DoNotOptimize(tuning.data());
    }
    state.counters["peak_MiB"] = double(peakMemoryMiB());
}

// Loading that file and building the request of a tuning at range 2, as `tune --range 2` does:
// only the cells of the range are read.
void BM_Tune4096NotesAtRange2(benchmark::State &state)
{
    measureTuneAtRange2(
        state, [](const QString &path) { return scaleSpaceFile::loadFirstNotes(path, 2).pattern; });
}
BENCHMARK(BM_Tune4096NotesAtRange2)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same as it went before: the whole file read, 8.4 million cells.
void BM_Tune4096NotesAtRange2_WholeFile(benchmark::State &state)
{
    measureTuneAtRange2(state,
                        [](const QString &path) { return scaleSpaceFile::load(path).pattern; });
}
BENCHMARK(BM_Tune4096NotesAtRange2_WholeFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// As the import wrote before: one QSqlQuery execution a cell, every cell's text made first.
void BM_Import4096Pitches_OldWay(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString scl = writeLargestScale(folder);
    const QString cvz = folder.filePath("largest.cvz");
    for (auto _ : state) {
        QFile::remove(cvz);
        const SizePattern pattern = largestPattern(scl);
        std::vector<QStringList> texts;
        for (const auto &row : pattern) {
            QStringList rowTexts;
            for (const long double value : row)
                rowTexts.append(QString::fromStdString(exactLongDoubleText(value)));
            texts.push_back(rowTexts);
        }
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase database =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            database.setDatabaseName(cvz);
            database.open();
            QSqlQuery query(database);
            query.exec(QStringLiteral("CREATE TABLE matrix (row_id INTEGER, col_id INTEGER, "
                                      "value TEXT, PRIMARY KEY(row_id, col_id))"));
            database.transaction();
            query.prepare(
                QStringLiteral("INSERT INTO matrix (row_id, col_id, value) VALUES (?, ?, ?)"));
            for (std::size_t i = 0; i < pattern.size(); ++i) {
                query.bindValue(0, int(i));
                for (std::size_t j = 0; j < pattern[i].size(); ++j) {
                    query.bindValue(1, int(j));
                    query.bindValue(2, texts[i][qsizetype(j)]);
                    query.exec();
                }
            }
            database.commit();
        }
        QSqlDatabase::removeDatabase(connection);
    }
    state.counters["file_MB"] = double(QFileInfo(cvz).size()) / 1e6;
    state.counters["peak_MiB"] = double(peakMemoryMiB());
}
BENCHMARK(BM_Import4096Pitches_OldWay)->Unit(benchmark::kMillisecond)->Iterations(1);

// As tuning at a small range went before: the table model built at the whole scale space
// first, then cut to the range.
void BM_Tune4096NotesAtRange2_FullTableFirst(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString cvz = folder.filePath("largest.cvz");
    scaleSpaceFile::save(cvz, largestPattern(writeLargestScale(folder)));
    for (auto _ : state) {
        ScaleSpace scaleSpace(QStringLiteral("largest"), scaleSpaceFile::load(cvz).pattern);
        ScaleSpaceModel model(&scaleSpace);
        model.setRange(2);
        benchmark::DoNotOptimize(model.interval(0, 1));
    }
    state.counters["peak_MiB"] = double(peakMemoryMiB());
}
BENCHMARK(BM_Tune4096NotesAtRange2_FullTableFirst)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char *argv[])
{
    testsupport::restartWithIsolatedConfigHome(argc, argv);
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(globals::configPath).removeRecursively();
    return 0;
}
