#include "app/constants.h"
#include "db/dbcurrnet.h"
#include "db/dbmanager.h"
#include "support/testsuite.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QVariant>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString testData = QStringLiteral(CORVANTH_TEST_DATA);

// A connection of the test's own, to look at a file the way any SQLite tool would.
class RawFile
{
public:
    explicit RawFile(const QString &path) : name(QUuid::createUuid().toString())
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        database.open();
    }
    ~RawFile() { QSqlDatabase::removeDatabase(name); }

    bool exec(const QString &statement)
    {
        QSqlQuery query(QSqlDatabase::database(name));
        return query.exec(statement);
    }
    QVariant scalar(const QString &statement)
    {
        QSqlQuery query(QSqlDatabase::database(name));
        if (!query.exec(statement) || !query.next())
            return {};
        return query.value(0);
    }
    int rowCount() { return scalar(QStringLiteral("SELECT COUNT(*) FROM matrix")).toInt(); }

private:
    QString name;
};

bool sameBits(long double a, long double b)
{
    // The 80-bit value lives in the first ten bytes; the rest is padding.
    return std::memcmp(&a, &b, 10) == 0;
}

SizePattern savedAndLoaded(const QString &path, const SizePattern &pattern)
{
    {
        auto file = dbManager::openDatabase(QUrl::fromLocalFile(path));
        if (!file || !file->savePattern(pattern))
            return {{-1}};
    }
    auto file = dbManager::openDatabase(QUrl::fromLocalFile(path));
    return file ? file->loadPattern() : SizePattern{{-2}};
}

} // namespace

class tst_Db : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void roundTripIsBitExact_data();
    void roundTripIsBitExact();
    void valueTexts_data();
    void valueTexts();
    void saveReplacesEveryCell();
    void sparseTableLoadsWithGaps();
    void lenientValueTexts_data();
    void lenientValueTexts();

    void badFiles_data();
    void badFiles();
    void failedSaveKeepsOldContent_data();
    void failedSaveKeepsOldContent();
    void openFailures_data();
    void openFailures();
    void missingFileIsCreated();
    void fileRemovedBetweenOpenings();
    void twoFilesOnOnePath();

    void equalTuningFromSteps_data();
    void equalTuningFromSteps();
    void builtInSteps_data();
    void builtInSteps();
    void initialiseWritesTheLibrary();
    void initialiseRestoresBuiltInsAndKeepsUserFiles();
    void databasesListsScaleSpaces();
    void fileInLibraryFolder();
    void pathsAgree();
};

void tst_Db::initTestCase()
{
    QVERIFY2(testsupport::libraryFolderIsIsolated(),
             "run through ctest, which gives the test a configuration home of its own");
}

void tst_Db::roundTripIsBitExact_data()
{
    QTest::addColumn<long double>("value");
    QTest::newRow("fifth") << 1.5L;
    QTest::newRow("8/7") << 8.0L / 7;
    QTest::newRow("third") << 1.0L / 3;
    QTest::newRow("2^(1/12)") << powl(2, 1.0L / 12);
    QTest::newRow("smallest normal") << std::numeric_limits<long double>::min();
    QTest::newRow("largest finite") << std::numeric_limits<long double>::max();
    QTest::newRow("just below 1") << nextafterl(1, 0);
    QTest::newRow("just above 2") << nextafterl(2, 3);
    QTest::newRow("subnormal") << std::numeric_limits<long double>::denorm_min() * 3;
}

void tst_Db::roundTripIsBitExact()
{
    QFETCH(long double, value);
    QTemporaryDir folder;
    const SizePattern loaded = savedAndLoaded(folder.filePath("one.cvz"), {{value, 2}, {value}});
    QCOMPARE(loaded.size(), std::size_t(2));
    QVERIFY(sameBits(loaded[0][0], value));
    QVERIFY(sameBits(loaded[1][0], value));
    QCOMPARE(loaded[0][1], 2.0L);
}

void tst_Db::valueTexts_data()
{
    QTest::addColumn<long double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("3/2") << 1.5L << "1.500000000000000000000e+00";
    QTest::newRow("8/7") << 8.0L / 7 << "1.142857142857142857127e+00";
    QTest::newRow("octave") << 2.0L << "2.000000000000000000000e+00";
    QTest::newRow("three-digit exponent") << ldexpl(1, -1000) << "9.332636185032188789901e-302";
    QTest::newRow("four-digit exponent") << ldexpl(1, -16382) << "3.362103143112093506263e-4932";
}

void tst_Db::valueTexts()
{
    QFETCH(long double, value);
    QFETCH(QString, text);
    QTemporaryDir folder;
    const QString path = folder.filePath("texts.cvz");
    QVERIFY(dbManager::openDatabase(QUrl::fromLocalFile(path))->savePattern({{value}}));
    RawFile raw(path);
    QCOMPARE(raw.scalar("SELECT value FROM matrix").toString(), text);
    QCOMPARE(raw.scalar("SELECT typeof(value) FROM matrix").toString(), QStringLiteral("text"));
}

void tst_Db::saveReplacesEveryCell()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("twelve.cvz");
    const SizePattern twelve = testsupport::builtInPattern("12edo");
    QCOMPARE(savedAndLoaded(path, twelve), twelve);
    QCOMPARE(RawFile(path).rowCount(), 78);

    const SizePattern triad = {{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}};
    QCOMPARE(savedAndLoaded(path, triad), triad);
    QCOMPARE(RawFile(path).rowCount(), 6);

    QCOMPARE(savedAndLoaded(path, {}), SizePattern{});
    QCOMPARE(RawFile(path).rowCount(), 0);
}

void tst_Db::sparseTableLoadsWithGaps()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("sparse.cvz");
    QVERIFY(dbManager::openDatabase(QUrl::fromLocalFile(path)));
    QVERIFY(RawFile(path).exec("INSERT INTO matrix VALUES (2, 1, '5')"));
    QCOMPARE(dbManager::openDatabase(QUrl::fromLocalFile(path))->loadPattern(),
             (SizePattern{{}, {}, {0, 5}}));
}

void tst_Db::lenientValueTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<long double>("value");
    QTest::newRow("leading blanks and trailing letters") << " 1.5abc" << 1.5L;
    QTest::newRow("plain decimal") << "1.5" << 1.5L;
    QTest::newRow("exponent form") << "15e-1" << 1.5L;
    QTest::newRow("integer") << "2" << 2.0L;
}

void tst_Db::lenientValueTexts()
{
    QFETCH(QString, text);
    QFETCH(long double, value);
    QTemporaryDir folder;
    const QString path = folder.filePath("lenient.cvz");
    QVERIFY(dbManager::openDatabase(QUrl::fromLocalFile(path)));
    QVERIFY(RawFile(path).exec(QStringLiteral("INSERT INTO matrix VALUES (0, 0, '%1')").arg(text)));
    QCOMPARE(dbManager::openDatabase(QUrl::fromLocalFile(path))->loadPattern(),
             (SizePattern{{value}}));
}

void tst_Db::badFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<SizePattern>("loaded");
    const SizePattern none;
    QTest::newRow("not SQLite") << "not-sqlite.cvz" << false << none;
    QTest::newRow("no matrix table: an empty scale space") << "no-matrix-table.cvz" << true << none;
    QTest::newRow("matrix of another shape") << "wrong-schema.cvz" << true << none;
    QTest::newRow("NULL value") << "null-value.cvz" << true << none;
    QTest::newRow("text value") << "text-value.cvz" << true << none;
    QTest::newRow("empty value") << "empty-value.cvz" << true << none;
    QTest::newRow("value beyond long double") << "huge-value.cvz" << true << none;
    QTest::newRow("value below long double") << "tiny-value.cvz" << true << none;
    QTest::newRow("negative row") << "negative-row.cvz" << true << none;
    QTest::newRow("negative column") << "negative-column.cvz" << true << none;
    QTest::newRow("row 4096") << "row-beyond-limit.cvz" << true << none;
    QTest::newRow("column 10^12") << "huge-column.cvz" << true << none;
    QTest::newRow("text row id") << "text-row-id.cvz" << true << none;
    QTest::newRow("fractional row id") << "fractional-row-id.cvz" << true << none;
    QTest::newRow("row missing in the middle: loaded as it is")
        << "row-missing-in-the-middle.cvz" << true
        << SizePattern{{1.25L, 1.5L, 2}, {}, {1.333333333333333333333L}};
}

void tst_Db::badFiles()
{
    QFETCH(QString, file);
    QFETCH(bool, opens);
    QFETCH(SizePattern, loaded);
    QTemporaryDir folder;
    const QString path = folder.filePath(file);
    QVERIFY(QFile::copy(QDir(testData).filePath("bad-files/" + file), path));

    auto database = dbManager::openDatabase(QUrl::fromLocalFile(path));
    QCOMPARE(bool(database), opens);
    if (database)
        QCOMPARE(database->loadPattern(), loaded);
}

void tst_Db::failedSaveKeepsOldContent_data()
{
    QTest::addColumn<QString>("sabotage");
    QTest::newRow("insert refused")
        << "CREATE TRIGGER no BEFORE INSERT ON matrix BEGIN SELECT RAISE(ABORT, 'no'); END";
    QTest::newRow("fourth insert refused")
        << "CREATE TRIGGER no BEFORE INSERT ON matrix WHEN NEW.row_id = 1 AND NEW.col_id = 1 "
           "BEGIN SELECT RAISE(ABORT, 'no'); END";
    QTest::newRow("delete refused")
        << "CREATE TRIGGER no BEFORE DELETE ON matrix BEGIN SELECT RAISE(ABORT, 'no'); END";
}

void tst_Db::failedSaveKeepsOldContent()
{
    QFETCH(QString, sabotage);
    QTemporaryDir folder;
    const QString path = folder.filePath("guarded.cvz");
    const SizePattern twelve = testsupport::builtInPattern("12edo");
    QCOMPARE(savedAndLoaded(path, twelve), twelve);
    QVERIFY(RawFile(path).exec(sabotage));

    auto database = dbManager::openDatabase(QUrl::fromLocalFile(path));
    QVERIFY(!database->savePattern({{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}}));
    QCOMPARE(database->loadPattern(), twelve);
    QCOMPARE(dbManager::openDatabase(QUrl::fromLocalFile(path))->loadPattern(), twelve);

    // The same connection saves again once the file takes writes.
    QVERIFY(RawFile(path).exec("DROP TRIGGER no"));
    QVERIFY(database->savePattern({{2}}));
    QCOMPARE(database->loadPattern(), (SizePattern{{2}}));
}

void tst_Db::openFailures_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("a folder") << "folder";
    QTest::newRow("below a regular file") << "plain-file/inside.cvz";
    QTest::newRow("in a missing folder") << "missing/inside.cvz";
}

void tst_Db::openFailures()
{
    QFETCH(QString, relativePath);
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir("folder"));
    QFile plain(folder.filePath("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    const QString path = folder.filePath(relativePath);
    QVERIFY(!dbManager::openDatabase(QUrl::fromLocalFile(path)));
    QVERIFY(!dbManager::createDatabase(QUrl::fromLocalFile(path)));
    QVERIFY(QFileInfo(folder.filePath("folder")).isDir());
}

void tst_Db::missingFileIsCreated()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("new.cvz");
    QVERIFY(dbManager::createDatabase(QUrl::fromLocalFile(path)));
    QVERIFY(QFileInfo::exists(path));
    RawFile raw(path);
    QCOMPARE(raw.rowCount(), 0);
    QCOMPARE(raw.scalar("SELECT sql FROM sqlite_master WHERE name = 'matrix'").toString(),
             QStringLiteral("CREATE TABLE matrix (\n            row_id INTEGER,\n"
                            "            col_id INTEGER,\n            value TEXT,\n"
                            "            PRIMARY KEY(row_id, col_id)\n        )"));
    QCOMPARE(dbManager::openDatabase(QUrl::fromLocalFile(path))->loadPattern(), SizePattern{});
}

void tst_Db::fileRemovedBetweenOpenings()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("fleeting.cvz");
    const SizePattern triad = {{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}};
    auto first = dbManager::openDatabase(QUrl::fromLocalFile(path));
    QVERIFY(first->savePattern(triad));
    QVERIFY(QFile::remove(path));

    auto second = dbManager::openDatabase(QUrl::fromLocalFile(path));
    QVERIFY(second);
    QCOMPARE(second->loadPattern(), SizePattern{});
    // The first connection still holds the removed file and reads it back unharmed.
    QCOMPARE(first->loadPattern(), triad);
}

void tst_Db::twoFilesOnOnePath()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("shared.cvz");
    auto writer = dbManager::openDatabase(QUrl::fromLocalFile(path));
    auto reader = dbManager::openDatabase(QUrl::fromLocalFile(path));
    QVERIFY(writer && reader);

    const SizePattern triad = {{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}};
    QVERIFY(writer->savePattern(triad));
    QCOMPARE(reader->loadPattern(), triad);
    writer.reset();
    QCOMPARE(reader->loadPattern(), triad);
    QVERIFY(reader->savePattern({{2}}));
    QCOMPARE(reader->loadPattern(), (SizePattern{{2}}));
}

void tst_Db::equalTuningFromSteps_data()
{
    QTest::addColumn<std::vector<long double>>("steps");
    QTest::addColumn<SizePattern>("pattern");
    QTest::newRow("none") << std::vector<long double>{} << SizePattern{};
    QTest::newRow("octave alone") << std::vector<long double>{2} << SizePattern{{2}};
    QTest::newRow("three steps") << std::vector<long double>{1.25L, 1.5L, 2}
                                 << SizePattern{{1.25L, 1.5L, 2}, {1.25L, 1.5L}, {1.25L}};
}

void tst_Db::equalTuningFromSteps()
{
    QFETCH(std::vector<long double>, steps);
    QFETCH(SizePattern, pattern);
    QCOMPARE(dbUtils::makeEqualTuningFromSizeArray(steps), pattern);
}

void tst_Db::builtInSteps_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::vector<long double>>("steps");
    const auto r = [](long double n, long double d) {
        return n / d;
    };
    const auto e = [](int k, int n) {
        return powl(2, static_cast<long double>(k) / n);
    };
    QTest::newRow("5edo") << "5edo"
                          << std::vector<long double>{r(8, 7), r(4, 3), r(3, 2), r(7, 4), 2};
    QTest::newRow("7edo") << "7edo"
                          << std::vector<long double>{r(10, 9),  r(11, 9), r(4, 3), r(3, 2),
                                                      r(18, 11), r(9, 5),  2};
    QTest::newRow("12edo") << "12edo"
                           << std::vector<long double>{r(16, 15), r(9, 8),   r(6, 5),  r(5, 4),
                                                       r(4, 3),   r(45, 32), r(3, 2),  r(8, 5),
                                                       r(5, 3),   r(9, 5),   r(15, 8), 2};
    QTest::newRow("15edo") << "15edo"
                           << std::vector<long double>{e(1, 15), r(11, 10), r(8, 7),  r(6, 5),
                                                       r(5, 4),  r(4, 3),   r(11, 8), r(13, 9),
                                                       r(3, 2),  r(8, 5),   r(5, 3),  r(7, 4),
                                                       r(11, 6), e(14, 15), 2};
    QTest::newRow("17edo") << "17edo"
                           << std::vector<long double>{
                                  r(25, 24), r(12, 11), r(9, 8),  r(13, 11), r(11, 9), r(9, 7),
                                  r(4, 3),   r(11, 8),  r(13, 9), r(3, 2),   r(11, 7), r(13, 8),
                                  r(12, 7),  r(7, 4),   r(11, 6), r(27, 14), 2};
    QTest::newRow("19edo") << "19edo"
                           << std::vector<long double>{r(28, 27), r(15, 14), r(9, 8), r(7, 6),
                                                       r(6, 5),   r(5, 4),   r(9, 7), r(4, 3),
                                                       r(7, 5),   r(10, 7),  r(3, 2), r(14, 9),
                                                       r(8, 5),   r(5, 3),   r(7, 4), r(9, 5),
                                                       r(15, 8),  r(27, 14), 2};
    QTest::newRow("22edo") << "22edo"
                           << std::vector<long double>{
                                  e(1, 22), r(17, 16), r(11, 10), r(9, 8),  r(7, 6),  r(6, 5),
                                  r(5, 4),  r(9, 7),   r(4, 3),   r(11, 8), r(7, 5),  r(16, 11),
                                  r(3, 2),  r(14, 9),  r(8, 5),   r(5, 3),  r(12, 7), r(7, 4),
                                  r(11, 6), r(15, 8),  e(21, 22), 2};
}

void tst_Db::builtInSteps()
{
    QFETCH(QString, name);
    QFETCH(std::vector<long double>, steps);
    const SizePattern pattern = testsupport::builtInPattern(name);
    QCOMPARE(pattern.size(), steps.size());
    QCOMPARE(pattern.front().size(), steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
        // Equal-tempered steps are the nearest long double; powl may be an ulp away from it.
        const long double step = pattern.front()[k];
        QVERIFY2(step == steps[k] || nextafterl(step, 0) == steps[k] ||
                     nextafterl(step, 4) == steps[k],
                 qPrintable(QStringLiteral("step %1").arg(k + 1)));
    }
    QCOMPARE(pattern, dbUtils::makeEqualTuningFromSizeArray(pattern.front()));
}

void tst_Db::initialiseWritesTheLibrary()
{
    QDir(globals::configPath).removeRecursively();
    dbManager::initialise();

    const QStringList names = settings::scaleSpaceNames.mid(0, 7);
    const std::vector<int> rows = {15, 28, 78, 120, 153, 190, 253};
    int total = 0;
    for (int i = 0; i < names.size(); ++i) {
        const QString path = dbUtils::makeUrlString(names[i], dbUtils::databaseDirectory);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QCOMPARE(RawFile(path).rowCount(), rows[i]);
        total += rows[i];
        QCOMPARE(dbManager::openDatabase(names[i], dbUtils::databaseDirectory)->loadPattern(),
                 testsupport::builtInPattern(names[i]));
    }
    QCOMPARE(total, 837);
}

void tst_Db::initialiseRestoresBuiltInsAndKeepsUserFiles()
{
    dbManager::initialise();
    const QString library = dbUtils::databaseDirectory;
    QVERIFY(QFile::remove(dbUtils::makeUrlString("7edo", library)));
    QVERIFY(dbManager::openDatabase("12edo", library)->savePattern({{2}}));
    QFile junk(dbUtils::makeUrlString("19edo", library));
    QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write(QByteArray("not a scale space\n").repeated(100));
    junk.close();
    const SizePattern mine = {{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}};
    QVERIFY(dbManager::openDatabase("mine", library)->savePattern(mine));

    dbManager::initialise();

    QCOMPARE(dbManager::openDatabase("7edo", library)->loadPattern(),
             testsupport::builtInPattern("7edo"));
    QCOMPARE(dbManager::openDatabase("12edo", library)->loadPattern(),
             testsupport::builtInPattern("12edo"));
    QCOMPARE(dbManager::openDatabase("19edo", library)->loadPattern(),
             testsupport::builtInPattern("19edo"));
    QCOMPARE(dbManager::openDatabase("mine", library)->loadPattern(), mine);
    QVERIFY(QFile::remove(dbUtils::makeUrlString("mine", library)));
}

void tst_Db::databasesListsScaleSpaces()
{
    QDir(globals::configPath).removeRecursively();
    dbManager::initialise();
    const QDir library(dbUtils::databaseDirectory);
    QVERIFY(library.mkdir("folder.cvz"));
    for (const QString name : {"LOUD.CVZ", ".hidden.cvz", "notes.txt", "a.b.cvz"}) {
        QFile file(library.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(dbManager::databases(), (QStringList{"12edo", "15edo", "17edo", "19edo", "22edo",
                                                  "5edo", "7edo", "a.b", "LOUD"}));
}

void tst_Db::fileInLibraryFolder()
{
    dbManager::initialise();
    const QDir library(dbUtils::databaseDirectory);
    QVERIFY(library.mkpath("deeper/still"));
    QVERIFY(dbManager::createDatabase(QUrl::fromLocalFile(library.filePath("deeper/still/x.cvz"))));
    QTemporaryDir outside;
    QVERIFY(dbManager::createDatabase(QUrl::fromLocalFile(outside.filePath("y.cvz"))));
    QVERIFY(QFile::link(library.path(), outside.filePath("link")));

    const auto inside = [](const QString &path) {
        return dbUtils::isFileInDatabaseDirectory(QUrl::fromLocalFile(path));
    };
    QVERIFY(inside(dbUtils::makeUrlString("12edo", library.path())));
    QVERIFY(inside(library.filePath("deeper/still/x.cvz")));
    QVERIFY(inside(outside.filePath("link/12edo.cvz")));
    QVERIFY(!inside(library.filePath("absent.cvz")));
    QVERIFY(!inside(outside.filePath("y.cvz")));
    QVERIFY(!inside(QString()));

    QVERIFY(QDir(globals::configPath).removeRecursively());
    QVERIFY(!inside(outside.filePath("y.cvz")));
    dbManager::initialise();
}

void tst_Db::pathsAgree()
{
    QTemporaryDir folder;
    const QString path = dbUtils::makeUrlString("a name", folder.path());
    QCOMPARE(path, folder.path() + "/a name.cvz");
    QVERIFY(dbManager::openDatabase("a name", folder.path()));
    QVERIFY(QFileInfo::exists(path));
}

CORVANTH_TEST_CLASS(tst_Db)
#include "tst_db.moc"
