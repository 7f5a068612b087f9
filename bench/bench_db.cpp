// Writing the library at start-up and saving and loading large scale spaces.
//   build/bench/bench_db
#include "app/constants.h"
#include "db/dbcurrnet.h"
#include "db/dbmanager.h"
#include "model/numbertext.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <benchmark/benchmark.h>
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
        dbManager::openDatabase(url)->savePattern(pattern);
        const SizePattern loaded = dbManager::openDatabase(url)->loadPattern();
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
        const SizePattern loaded = dbManager::openDatabase(url)->loadPattern();
        benchmark::DoNotOptimize(loaded.data());
    }
}
BENCHMARK(BM_Load1024Notes)->Unit(benchmark::kMillisecond)->Iterations(3);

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
