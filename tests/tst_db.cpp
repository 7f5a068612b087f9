/*
 * Checks how scale spaces are stored in SQLite files: one table named matrix, with a row for each
 * interval size and the size kept as text. Patterns go through dbManager and dbCurrnet, or through
 * the stricter scaleSpaceFile functions that report a problem and a message, and are read back
 * from disk or looked at through a separate raw connection. In a full pattern row i holds the
 * sizes from note i up to the repetition, so each row is one cell shorter than the one before.
 * Most tests work in a temporary folder of their own. Those near the end share the library folder
 * below the configuration path, remove or damage it on purpose, and call dbManager::initialise()
 * to build it again.
 */
#include "app/constants.h"
#include "db/dbcurrnet.h"
#include "db/dbmanager.h"
#include "db/scalespacefile.h"
#include "model/intervaltable.h"
#include "support/testsuite.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using testsupport::sameBits;

// The build supplies this folder. Tests copy files out of its bad-files subfolder and open the
// copies, so the originals stay as they are.
const QString testData = QStringLiteral(CORVANTH_TEST_DATA);

// A connection of the test's own, to look at a file the way any SQLite tool would.
class RawFile
{
public:
    // Qt keeps connections in one registry by name. A fresh UUID keeps this one apart from other
    // RawFile objects and from the connections of the code under test.
    explicit RawFile(const QString &path) : name(QUuid::createUuid().toString())
    {
        // The handle stays local: removeDatabase() in the destructor expects that no QSqlDatabase
        // or QSqlQuery of this connection is still alive. For the same reason the methods below
        // fetch the connection by name each time.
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
    // Gives the first column of the first row, or an invalid QVariant if the statement fails or
    // yields no row. The query ends with the function, so no read lock stays on the file.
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

// The inner block lets go of the first handle before the file is opened again, so what comes back
// was read from the file. {{-1}} stands for a failed open or save and {{-2}} for a failed second
// open; as sizes are positive, neither can pass for a pattern a test expects.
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

// A scale-space file of one table as the test's SQL makes it.
QString madeFile(const QTemporaryDir &folder, const QStringList &statements)
{
    // An empty path tells the caller that a statement failed; callers check for it so that a
    // mistake in the test's SQL is not taken for a load failure. The raw connection closes on
    // return, before the file is loaded.
    const QString path = folder.filePath(QStringLiteral("made.cvz"));
    RawFile raw(path);
    for (const QString &statement : statements) {
        if (!raw.exec(statement))
            return {};
    }
    return path;
}

// The same columns and key as the table the application creates. The declared types don't bind in
// SQLite: text that is no number can still be put into an INTEGER column, which several rows below
// make use of.
const QString matrixTable = QStringLiteral("CREATE TABLE matrix (row_id INTEGER, col_id INTEGER, "
                                           "value TEXT, PRIMARY KEY(row_id, col_id))");

// Twelve notes of unequal steps repeating at 2.01: every cell a number of its own.
SizePattern unequalTwelveNotes()
{
    // notes[k] is the product of the first k steps, which grow from 1 + 0.05 / 7 to 1 + 0.6 / 7.
    std::vector<long double> notes{1.0L};
    for (int k = 1; k <= 12; ++k)
        notes.push_back(notes.back() * (1.0L + 0.05L * k / 7.0L));
    // Stretches the notes so that the last one lands on 2.01. Note 0 stays at 1 and is left out of
    // the scaling below, so the whole stretch falls into the first step.
    const long double scale = 2.01L / notes.back();
    SizePattern pattern(12);
    // Row i gets the sizes from note i to notes i + 1 to 12, which is 12 - i cells: 12 in row 0, 1
    // in row 11 and 78 in all.
    for (std::size_t i = 0; i < 12; ++i) {
        for (std::size_t j = i + 1; j <= 12; ++j)
            pattern[i].push_back(notes[j] * scale / (i == 0 ? 1.0L : notes[i] * scale));
    }
    return pattern;
}

// Every file below a folder with a hash of its content and its time of change.
std::map<QString, QByteArray> folderSnapshot(const QString &folder)
{
    // Two snapshots are equal only if the same files exist with the same bytes and times. Hidden
    // files are included, so a journal left behind shows up as an additional entry, and the time
    // reveals a rewrite with identical content. Folders themselves are not recorded.
    std::map<QString, QByteArray> snapshot;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QByteArray hash = it.fileInfo().lastModified().toString(Qt::ISODateWithMs).toLatin1();
        // A file that can't be opened is still listed, with its time alone.
        if (file.open(QIODevice::ReadOnly))
            hash += QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        snapshot[path] = hash;
    }
    return snapshot;
}

// A small file system of its own, so that a save can really run out of room or meet a
// read-only file system. Mounting needs root, as the sessions and CI have.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const char *options)
    {
        mounted = folder.isValid() && ::mount("tmpfs", QFile::encodeName(folder.path()).constData(),
                                              "tmpfs", 0, options) == 0;
    }
    // This body runs before the folder member is destroyed, so the file system is gone when
    // QTemporaryDir removes its folder. MNT_DETACH lets the unmount succeed even while a file in
    // it is still open.
    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2(QFile::encodeName(folder.path()).constData(), MNT_DETACH);
    }
    bool isMounted() const { return mounted; }
    QString filePath(const QString &name) const { return folder.filePath(name); }
    QString path() const { return folder.path(); }
    bool makeReadOnly()
    {
        // A remount changes the flags of the existing mount and keeps its files, so a file saved
        // before can still be read.
        return ::mount(nullptr, QFile::encodeName(folder.path()).constData(), nullptr,
                       MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Writes a file until no byte more fits.
    void fill()
    {
        QFile filler(folder.filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(1024, 'x');
        // flush() is part of the condition because QFile buffers: write() alone can succeed
        // although the block no longer fits. The loop ends at the first block that fails.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

private:
    QTemporaryDir folder;
    bool mounted = false;
};

} // namespace

// Qt Test runs the slots in the order of their declaration, after initTestCase(). A new test needs
// its slot here, and a data slot must carry the test's name with _data added.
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
    void patternOfManyShortRowsRoundTrips();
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

    void unusableSizes_data();
    void unusableSizes();
    void loadReadsOnlyARealTable_data();
    void loadReadsOnlyARealTable();
    void loadStopsAtItsBudget();
    void loadNeverWrites_data();
    void loadNeverWrites();
    void loadFailuresNameTheFile_data();
    void loadFailuresNameTheFile();
    void saveFailuresSayWhy_data();
    void saveFailuresSayWhy();
    void saveRefusesWhatIsNoFile();
    void interruptedSaveLeavesNothing_data();
    void interruptedSaveLeavesNothing();
    void firstNotesTuneAsTheWholeFile_data();
    void firstNotesTuneAsTheWholeFile();
    void firstNotesCheckWhatTheyRead_data();
    void firstNotesCheckWhatTheyRead();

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
    // Later tests remove the configuration folder with all its content. If this check fails, Qt
    // Test runs none of them, which keeps a user's own library from being deleted.
    QVERIFY2(testsupport::libraryFolderIsIsolated(),
             "run through ctest, which gives the test a configuration home of its own");
}

// Values at the edges of long double: both ends of the normal range, the direct neighbours of 1
// and 2, a subnormal, and fractions without an exact binary form. Any detour through double would
// lose the low bits of 8/7 or turn the largest value into infinity.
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
    // The value is stored at (0, 0) and (1, 0) with a plain 2 beside it, so the test also notices
    // cells that change places.
    const SizePattern loaded = savedAndLoaded(folder.filePath("one.cvz"), {{value, 2}, {value}});
    QCOMPARE(loaded.size(), std::size_t(2));
    QVERIFY(sameBits(loaded[0][0], value));
    QVERIFY(sameBits(loaded[1][0], value));
    QCOMPARE(loaded[0][1], 2.0L);
}

// Pins the stored form: one digit, 21 decimals and an exponent of at least two digits. That makes
// 22 significant digits, where a 64-bit mantissa needs 21 to be read back exactly. The last two
// rows make sure that longer exponents are not cut off.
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
    // The handle is a temporary and is gone at the end of the statement, before the raw connection
    // looks at the file.
    QVERIFY(dbManager::openDatabase(QUrl::fromLocalFile(path))->savePattern({{value}}));
    RawFile raw(path);
    QCOMPARE(raw.scalar("SELECT value FROM matrix").toString(), text);
    // The type matters as much as the digits: a number stored as REAL would be an 8-byte double
    // and lose precision.
    QCOMPARE(raw.scalar("SELECT typeof(value) FROM matrix").toString(), QStringLiteral("text"));
}

// Saves three patterns of shrinking size into one file. The row count proves that no cell of a
// larger pattern stays behind: 12 + 11 + ... + 1 = 78, then 3 + 2 + 1 = 6, then 0.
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

// Only cell (2, 1) is stored, yet the pattern must keep its position: rows 0 and 1 come back
// empty, and the absent cell (2, 0) is filled with 0. loadPattern() passes such gaps on;
// scaleSpaceFile::load() refuses them, as loadFailuresNameTheFile() checks.
void tst_Db::sparseTableLoadsWithGaps()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("sparse.cvz");
    // Opening a path without a file creates it with an empty matrix table, which the insert below
    // relies on.
    QVERIFY(dbManager::openDatabase(QUrl::fromLocalFile(path)));
    QVERIFY(RawFile(path).exec("INSERT INTO matrix VALUES (2, 1, '5')"));
    QCOMPARE(dbManager::openDatabase(QUrl::fromLocalFile(path))->loadPattern(),
             (SizePattern{{}, {}, {0, 5}}));
}

// Cells are written many at a time, their texts a batch of rows at a time: rows with few
// cells or none must not make a statement outlive the texts it was given.
void tst_Db::patternOfManyShortRowsRoundTrips()
{
    // Rows 0, 3, ..., 399 hold one cell each; the last row holds one, so all come back.
    SizePattern pattern(400);
    // Gives 134 cells, from 1.0 in row 0 to 1.399 in row 399. Each value differs, so a text bound
    // to the wrong row can't go unnoticed.
    for (std::size_t i = 0; i < pattern.size(); i += 3)
        pattern[i].push_back(1 + static_cast<long double>(i) / 1000);
    QTemporaryDir folder;
    QCOMPARE(savedAndLoaded(folder.filePath("sparse.cvz"), pattern), pattern);
}

// Texts other tools may have written. A number is read from the start of the text after any
// blanks, and what follows it is ignored: " 1.5abc" gives 1.5.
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

// The opens column says whether openDatabase() accepts the file, and loaded is what loadPattern()
// then returns. One bad cell voids the whole pattern: it comes back empty and not with the
// remaining cells.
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
    // A row without cells is a gap and not a bad cell, so at this level the pattern is returned
    // with an empty row 1.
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
    // Works on a copy, since openDatabase() opens the file for writing as well.
    QVERIFY(QFile::copy(QDir(testData).filePath("bad-files/" + file), path));

    auto database = dbManager::openDatabase(QUrl::fromLocalFile(path));
    QCOMPARE(bool(database), opens);
    if (database)
        QCOMPARE(database->loadPattern(), loaded);
}

// Each trigger makes SQLite refuse one kind of statement, so a save breaks off at a different
// stage: when it adds cells, at one cell of row 1 only, or when it removes the old ones.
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
    // The trigger becomes part of the file, so it also applies to the connection opened next.
    QVERIFY(RawFile(path).exec(sabotage));

    auto database = dbManager::openDatabase(QUrl::fromLocalFile(path));
    QVERIFY(!database->savePattern({{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}}));
    // The failed save has to be rolled back in full. The first check asks the connection that
    // failed, the second a new one, which sees only what was committed.
    QCOMPARE(database->loadPattern(), twelve);
    QCOMPARE(dbManager::openDatabase(QUrl::fromLocalFile(path))->loadPattern(), twelve);

    // The same connection saves again once the file takes writes.
    QVERIFY(RawFile(path).exec("DROP TRIGGER no"));
    // The failure must not leave a transaction open on this connection, or this save could not go
    // through.
    QVERIFY(database->savePattern({{2}}));
    QCOMPARE(database->loadPattern(), (SizePattern{{2}}));
}

// Paths at which no file can be made: one is a folder itself, one has a regular file as its
// parent, one has no parent at all. Missing folders are not created on the way.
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
    // The failed attempts must not have removed or replaced the folder.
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
    // SQLite keeps the CREATE statement word for word, so this comparison covers its line breaks
    // and indentation too. Reformatting the statement in the application breaks this test although
    // the table stays the same.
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
    // On Unix a removed file lives on for those who have it open. The next openDatabase()
    // therefore makes a new, empty file at the same path.
    QVERIFY(QFile::remove(path));

    auto second = dbManager::openDatabase(QUrl::fromLocalFile(path));
    QVERIFY(second);
    QCOMPARE(second->loadPattern(), SizePattern{});
    // The first connection still holds the removed file and reads it back unharmed.
    QCOMPARE(first->loadPattern(), triad);
}

// Two handles on one path need connections of their own. If they shared one, releasing the writer
// would cut off the reader, which afterwards still has to load and save.
void tst_Db::twoFilesOnOnePath()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("shared.cvz");
    auto writer = dbManager::openDatabase(QUrl::fromLocalFile(path));
    auto reader = dbManager::openDatabase(QUrl::fromLocalFile(path));
    QVERIFY(writer && reader);

    const SizePattern triad = {{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}};
    // The reader was opened before this save and must see the new cells without being opened
    // again.
    QVERIFY(writer->savePattern(triad));
    QCOMPARE(reader->loadPattern(), triad);
    writer.reset();
    QCOMPARE(reader->loadPattern(), triad);
    QVERIFY(reader->savePattern({{2}}));
    QCOMPARE(reader->loadPattern(), (SizePattern{{2}}));
}

// A size that is not a finite positive number makes the file unusable: one NaN would turn
// every note of a tuning into NaN.
void tst_Db::unusableSizes_data()
{
    // Some of these texts are valid input for C's number parsing, which accepts nan and inf in any
    // case and turns 1e99999 into infinity. So it isn't enough that a text can be parsed: the
    // result has to be checked for being finite and above zero.
    QTest::addColumn<QString>("text");
    QTest::newRow("nan") << "nan";
    QTest::newRow("NaN with a sign") << "-NaN";
    QTest::newRow("inf") << "inf";
    QTest::newRow("infinity") << "Infinity";
    QTest::newRow("minus infinity") << "-inf";
    QTest::newRow("zero") << "0";
    QTest::newRow("negative zero") << "-0.0";
    QTest::newRow("negative") << "-1.5";
    QTest::newRow("as the writer writes a negative size") << "-7.500000000000000000000e-01";
    QTest::newRow("overflows to infinity") << "1e99999";
}

void tst_Db::unusableSizes()
{
    QFETCH(QString, text);
    QTemporaryDir folder;
    // With (0, 0), (0, 1) and (1, 0) the table is a complete pattern of two notes. Only the last
    // value is wrong, so a refusal can't come from the shape.
    const QString path =
        madeFile(folder, {matrixTable, "INSERT INTO matrix VALUES (0, 0, '1.5'), (0, 1, '2')",
                          QStringLiteral("INSERT INTO matrix VALUES (1, 0, '%1')").arg(text)});
    QVERIFY(!path.isEmpty());
    QCOMPARE(dbManager::openDatabase(QUrl::fromLocalFile(path))->loadPattern(), SizePattern{});
    // Both ways to load must refuse the file: loadPattern() with an empty pattern, load() with a
    // problem and a message that names the path.
    const ScaleSpaceFileLoad load = scaleSpaceFile::load(path);
    QCOMPARE(load.status.problem, ScaleSpaceFileStatus::NoUsableScaleSpace);
    QCOMPARE(load.status.message, path + ": holds no usable scale space");
}

// Only a real table named matrix is read: a view of that name can run for ever or yield
// values of any size from a file of a few kilobytes.
void tst_Db::loadReadsOnlyARealTable_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::newRow("endless recursive view")
        << QStringList{"CREATE VIEW matrix AS WITH RECURSIVE r(n) AS (SELECT 0 UNION ALL "
                       "SELECT n + 1 FROM r) SELECT 0 AS row_id, 0 AS col_id, '2' AS value FROM r"};
    QTest::newRow("view of one 100 MB value")
        << QStringList{"CREATE VIEW matrix AS SELECT 0 AS row_id, 0 AS col_id, "
                       "'2' || printf('%.*c', 100000000, ' ') AS value"};
    // Even a view with harmless content is refused, as what counts is the kind of object and not
    // what it would yield.
    QTest::newRow("view of a sound scale space") << QStringList{
        "CREATE TABLE cells (row_id, col_id, value)", "INSERT INTO cells VALUES (0, 0, '2')",
        "CREATE VIEW matrix AS SELECT * FROM cells"};
    // Number parsing would stop after the 2 and accept the cell, so the length of the text has to
    // be checked as well. The next row does the same with 257 characters.
    QTest::newRow("real table, a value of a megabyte that starts as a size") << QStringList{
        matrixTable, "INSERT INTO matrix VALUES (0, 0, '2' || printf('%.*c', 1000000, ' '))"};
    QTest::newRow("real table, a value just longer than any size needs")
        << QStringList{matrixTable, "INSERT INTO matrix VALUES (0, 0, '2' || printf('%.*c', "
                                    "256, ' '))"};
    // A cell at column 4095 makes row 1 4096 cells long. The loader must refuse it and not fill up
    // the gap before it.
    QTest::newRow("row of more cells than the largest scale space has")
        << QStringList{matrixTable, "INSERT INTO matrix VALUES (0, 0, '2'), (1, 4095, '2')"};
}

void tst_Db::loadReadsOnlyARealTable()
{
    QFETCH(QStringList, statements);
    QTemporaryDir folder;
    const QString path = madeFile(folder, statements);
    QVERIFY(!path.isEmpty());
    const ScaleSpaceFileLoad load = scaleSpaceFile::load(path);
    QCOMPARE(load.status.problem, ScaleSpaceFileStatus::NoUsableScaleSpace);
    QCOMPARE(load.pattern, SizePattern{});
}

// Covers the three ways to end a load early: by number of cells, by time and by an interrupt flag.
// Each has its own outcome, and an interrupted load returns no partial pattern.
void tst_Db::loadStopsAtItsBudget()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("large.cvz");
    // 512 notes make 512 * 513 / 2 = 131328 cells, far more than the 1000 allowed below.
    QVERIFY(scaleSpaceFile::save(path, testsupport::equalDivision(512)).ok());

    dbCurrnet file(path);
    QVERIFY(file.openForReading());
    dbCurrnet::ReadBudget cells;
    cells.cells = 1000;
    QCOMPARE(file.readPattern(cells).outcome, dbCurrnet::ReadOutcome::TooManyCells);

    scaleSpaceFile::LoadLimits noTime;
    // A limit of zero has passed as soon as the load begins, so the result doesn't depend on the
    // speed of the machine.
    noTime.time = std::chrono::milliseconds(0);
    const ScaleSpaceFileLoad slow = scaleSpaceFile::load(path, noTime);
    QCOMPARE(slow.status.problem, ScaleSpaceFileStatus::TooLarge);
    QVERIFY2(slow.status.message.startsWith(path + ": not a usable scale-space file"),
             qPrintable(slow.status.message));

    // The flag is set before the load starts, so the first look at it ends the load. The limits
    // hold only a pointer, so the flag has to outlive the call.
    const std::atomic_bool ctrlC = true;
    scaleSpaceFile::LoadLimits interrupted;
    interrupted.interrupt = &ctrlC;
    const ScaleSpaceFileLoad stopped = scaleSpaceFile::load(path, interrupted);
    QCOMPARE(stopped.status.problem, ScaleSpaceFileStatus::Interrupted);
    QCOMPARE(stopped.pattern, SizePattern{});

    // Within the budget, the same file loads whole.
    QCOMPARE(scaleSpaceFile::load(path).pattern, testsupport::equalDivision(512));
}

// Loading a file, usable or not, never changes it, nor makes a journal or a missing file.
void tst_Db::loadNeverWrites_data()
{
    // The file column is a name in bad-files except for three cases that loadNeverWrites() handles
    // itself: an empty string makes a file of zero bytes, 12edo a sound file, and absent none.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("problem");
    // SQLite takes a file of zero bytes for an empty database, so it counts as one without a scale
    // space and not as a foreign file.
    QTest::newRow("empty file") << "" << int(ScaleSpaceFileStatus::NoUsableScaleSpace);
    QTest::newRow("no matrix table")
        << "no-matrix-table.cvz" << int(ScaleSpaceFileStatus::NoUsableScaleSpace);
    QTest::newRow("not SQLite") << "not-sqlite.cvz" << int(ScaleSpaceFileStatus::NotScaleSpaceFile);
    QTest::newRow("truncated") << "truncated.cvz" << int(ScaleSpaceFileStatus::NoUsableScaleSpace);
    QTest::newRow("usable") << "12edo" << int(ScaleSpaceFileStatus::None);
    QTest::newRow("missing") << "absent" << int(ScaleSpaceFileStatus::NotFound);
}

void tst_Db::loadNeverWrites()
{
    QFETCH(QString, file);
    QFETCH(int, problem);
    QTemporaryDir folder;
    const QString path = folder.filePath("loaded.cvz");
    if (file.isEmpty())
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    else if (file == "12edo")
        QVERIFY(scaleSpaceFile::save(path, testsupport::builtInPattern("12edo")).ok());
    else if (file != "absent")
        QVERIFY(QFile::copy(QDir(testData).filePath("bad-files/" + file), path));
    // Taken after the setup, so that only the load can cause a difference. For the absent file
    // both snapshots must be empty.
    const auto before = folderSnapshot(folder.path());

    const ScaleSpaceFileLoad load = scaleSpaceFile::load(path);
    QCOMPARE(int(load.status.problem), problem);
    QVERIFY(folderSnapshot(folder.path()) == before);
}

void tst_Db::loadFailuresNameTheFile_data()
{
    // The messages are prefixes and begin with the bare file name; the test puts the folder in
    // front.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "absent.cvz"
                             << "absent.cvz: no such file";
    QTest::newRow("a folder") << "folder.cvz"
                              << "folder.cvz: not a regular file";
    QTest::newRow("not SQLite") << "not-sqlite.cvz"
                                << "not-sqlite.cvz: not a scale-space file";
    QTest::newRow("no notes") << "empty.cvz"
                              << "empty.cvz: holds no usable scale space";
    QTest::newRow("not triangular") << "row-missing-in-the-middle.cvz"
                                    << "row-missing-in-the-middle.cvz: holds no usable";
    QTest::newRow("a cell missing inside a row") << "gap.cvz"
                                                 << "gap.cvz: holds no usable scale space";
}

void tst_Db::loadFailuresNameTheFile()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    QTemporaryDir folder;
    const QString path = folder.filePath(file);
    // Files that exist in bad-files are copied, the others are made here. absent.cvz matches no
    // branch and so stays missing. The gap file loses cell (0, 1) between two cells that remain,
    // so the length of the row alone would not give it away.
    if (QFileInfo::exists(QDir(testData).filePath("bad-files/" + file)))
        QVERIFY(QFile::copy(QDir(testData).filePath("bad-files/" + file), path));
    else if (file == "folder.cvz")
        QVERIFY(QDir(folder.path()).mkdir(file));
    else if (file == "empty.cvz")
        QVERIFY(scaleSpaceFile::save(path, {}).ok());
    else if (file == "gap.cvz")
        QVERIFY(scaleSpaceFile::save(path, {{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}}).ok() &&
                RawFile(path).exec("DELETE FROM matrix WHERE row_id = 0 AND col_id = 1"));

    const ScaleSpaceFileLoad load = scaleSpaceFile::load(path);
    QVERIFY(!load.status.ok());
    // filePath() joins folder and message, so the expected text starts with the full path, for
    // example the folder, then "/absent.cvz: no such file".
    QVERIFY2(load.status.message.startsWith(folder.filePath(message)),
             qPrintable(load.status.message));
}

// A save that fails says what happened, keeps an old file as it was and leaves no new one.
void tst_Db::saveFailuresSayWhy_data()
{
    // Crosses a new or an existing file with a full or a read-only file system. Both kinds of
    // failure have a problem code of their own.
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("message");
    QTest::newRow("new file, no space left")
        << false << false << int(ScaleSpaceFileStatus::NoSpace) << "not saved: no space left";
    QTest::newRow("existing file, no space left")
        << true << false << int(ScaleSpaceFileStatus::NoSpace) << "not saved: no space left";
    QTest::newRow("new file, read-only file system")
        << false << true << int(ScaleSpaceFileStatus::ReadOnly) << "read-only";
    QTest::newRow("existing file, read-only file system")
        << true << true << int(ScaleSpaceFileStatus::ReadOnly) << "read-only";
}

void tst_Db::saveFailuresSayWhy()
{
    QFETCH(bool, existing);
    QFETCH(bool, readOnly);
    QFETCH(int, problem);
    QFETCH(QString, message);
    SmallFileSystem small("size=96k");
    if (!small.isMounted())
        QSKIP("no tmpfs can be mounted here: a full or read-only file system needs root");
    const QString path = small.filePath("space.cvz");
    const SizePattern triad = {{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}};
    // The old file has to be written while there is still room and the file system takes writes.
    if (existing)
        QVERIFY(scaleSpaceFile::save(path, triad).ok());
    if (readOnly)
        QVERIFY(small.makeReadOnly());
    else
        small.fill();
    // Includes the filler file, which the failed save must leave alone too.
    const auto before = folderSnapshot(small.path());

    // A read-only file system refuses any size, so 12 notes will do. For the full one, 256 notes
    // make 32896 cells of at least 27 characters, about 888 KB of text: that can't fit into 96 KB
    // even if space were freed.
    const ScaleSpaceFileStatus status =
        scaleSpaceFile::save(path, testsupport::equalDivision(readOnly ? 12 : 256));
    QCOMPARE(int(status.problem), problem);
    QVERIFY2(status.message.startsWith(path + ": "), qPrintable(status.message));
    QVERIFY2(status.message.contains(message), qPrintable(status.message));
    QVERIFY(folderSnapshot(small.path()) == before);
    if (existing)
        QCOMPARE(scaleSpaceFile::load(path).pattern, triad);
}

// Saving must look at the kind of file first, because opening a pipe can block until another
// process opens its other end. The link leads to the pipe, so the check has to follow links.
void tst_Db::saveRefusesWhatIsNoFile()
{
    QTemporaryDir folder;
    const QString fifo = folder.filePath("pipe.cvz");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(fifo, folder.filePath("link.cvz")));
    QVERIFY(QDir(folder.path()).mkdir("folder.cvz"));
    for (const char *name : {"pipe.cvz", "link.cvz", "folder.cvz"}) {
        const QString path = folder.filePath(QLatin1String(name));
        const ScaleSpaceFileStatus status = scaleSpaceFile::save(path, {{2}});
        QCOMPARE(status.problem, ScaleSpaceFileStatus::NotRegularFile);
        QVERIFY2(status.message.startsWith(path + ": "), qPrintable(status.message));
    }
    // The pipe is still a pipe, and the listing shows no additional file beside the three.
    // QDir::System is needed for the pipe to be listed.
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    QCOMPARE(QDir(folder.path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             (QStringList{"folder.cvz", "link.cvz", "pipe.cvz"}));
}

// Ctrl+C during a save: an old file keeps its content, a new one is not left behind.
void tst_Db::interruptedSaveLeavesNothing_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << false;
    QTest::newRow("existing file") << true;
}

void tst_Db::interruptedSaveLeavesNothing()
{
    QFETCH(bool, existing);
    QTemporaryDir folder;
    const QString path = folder.filePath("space.cvz");
    const SizePattern triad = {{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}};
    if (existing)
        QVERIFY(scaleSpaceFile::save(path, triad).ok());
    const auto before = folderSnapshot(folder.path());

    // Set before the save begins, which makes the interruption certain without a second thread.
    const std::atomic_bool ctrlC = true;
    const ScaleSpaceFileStatus status =
        scaleSpaceFile::save(path, testsupport::equalDivision(256), &ctrlC);
    QCOMPARE(status.problem, ScaleSpaceFileStatus::Interrupted);
    // The time of change is part of the snapshot, so an existing file must not even be rewritten
    // with its old content.
    QVERIFY(folderSnapshot(folder.path()) == before);
    if (existing)
        QCOMPARE(scaleSpaceFile::load(path).pattern, triad);
}

// A tuning at a small range reads only the notes of its range from a large file: the table it
// tunes from is the one the whole file gives, bit for bit.
void tst_Db::firstNotesTuneAsTheWholeFile_data()
{
    // The file has 12 notes. Ranges below that take the partial path, with 11 as its upper edge;
    // from 12 on there is nothing to leave out.
    QTest::addColumn<int>("range");
    QTest::newRow("two notes") << 2;
    QTest::newRow("five notes") << 5;
    QTest::newRow("one note fewer than the file") << 11;
    QTest::newRow("as many as the file: read whole") << 12;
    QTest::newRow("beyond the file: read whole") << 13;
}

void tst_Db::firstNotesTuneAsTheWholeFile()
{
    QFETCH(int, range);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("twelve.cvz"));
    QVERIFY(scaleSpaceFile::save(path, unequalTwelveNotes()).ok());
    // noteCount tells the size of the file's scale space however many notes were read; pattern
    // holds only the rows loaded, 5 for a range of 5 and 12 for a range of 13.
    const ScaleSpaceFileLoad whole = scaleSpaceFile::load(path);
    const ScaleSpaceFileLoad first = scaleSpaceFile::loadFirstNotes(path, range);
    QVERIFY2(first.status.ok(), qPrintable(first.status.message));
    QCOMPARE(whole.noteCount, 12);
    QCOMPARE(first.noteCount, 12);
    QCOMPARE(int(first.pattern.size()), std::min(range, 12));

    ScaleSpace wholeSpace(QStringLiteral("whole"), whole.pattern);
    ScaleSpace firstSpace(QStringLiteral("first"), first.pattern);
    // The period comes from the last cell of row 0, beyond a small range. At 2.01 it would also
    // expose code that assumes an octave.
    QVERIFY(sameBits(firstSpace.repetitionIntervalSize(1), wholeSpace.repetitionIntervalSize(1)));
    IntervalTable wholeTable;
    // Both tables go through the same steps, and rebuild() comes last, once scale space and range
    // are set. The loop binds pointers, so the tables themselves are filled and not copies.
    IntervalTable firstTable;
    for (const auto &[table, space] :
         {std::pair{&wholeTable, &wholeSpace}, std::pair{&firstTable, &firstSpace}}) {
        table->setScaleSpace(space);
        table->setRange(range);
        table->rebuild();
    }
    // Compares the whole square, downward intervals and the diagonal included. Range 13 goes one
    // note past the repetition. As the cells of the file all differ, a size taken from the wrong
    // cell changes the bits.
    for (int from = 0; from < range; ++from) {
        for (int to = 0; to < range; ++to) {
            const Interval a = wholeTable.interval(from, to);
            const Interval b = firstTable.interval(from, to);
            QVERIFY2(sameBits(a.size, b.size) && sameBits(a.weight, b.weight),
                     qPrintable(QStringLiteral("cell %1, %2").arg(from).arg(to)));
        }
    }
}

// What the first four notes of a twelve-note file take from it gets every check a whole load
// makes, and so does the outline of every row; values and gaps beyond the four notes are not
// read, so only the whole load finds them there.
void tst_Db::firstNotesCheckWhatTheyRead_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("firstNotesLoad");

    // Filled in the order row, column, value. In the sound file row i has the columns 0 to 11 - i,
    // so the last column is 11 in row 0, 9 in row 2 and 3 in row 8.
    const QString set = QStringLiteral("UPDATE matrix SET value = '%3' WHERE row_id = %1 AND "
                                       "col_id = %2");
    const QString cut = QStringLiteral("DELETE FROM matrix WHERE row_id = %1 AND col_id = %2");
    const QString add = QStringLiteral("INSERT INTO matrix VALUES (%1, %2, '2')");
    QTest::newRow("as written") << QStringList{} << true;
    QTest::newRow("NaN among the first notes")
        << QStringList{set.arg(1).arg(0).arg("nan")} << false;
    // Cell (2, 9) is the last of row 2, the size from note 2 up to the repetition. It is needed
    // for any range that contains note 2, although it lies past the first four columns.
    QTest::newRow("text for the size up to a repetition")
        << QStringList{set.arg(2).arg(9).arg("abc")} << false;
    QTest::newRow("period not a size") << QStringList{set.arg(0).arg(11).arg("-2")} << false;
    QTest::newRow("gap among the first notes") << QStringList{cut.arg(0).arg(1)} << false;
    // Row 8 ends at column 3. Removing that cell makes the row too short, and adding column 4
    // further down makes it too long; the length of a row is checked even where its values are not
    // read.
    QTest::newRow("row beyond cut short") << QStringList{cut.arg(8).arg(3)} << false;
    QTest::newRow("row beyond without its first cell") << QStringList{cut.arg(8).arg(0)} << false;
    QTest::newRow("row beyond too long") << QStringList{add.arg(8).arg(4)} << false;
    QTest::newRow("one row more") << QStringList{add.arg(12).arg(0)} << false;
    QTest::newRow("text row id") << QStringList{add.arg("'x'").arg(0)} << false;
    // SQLite allows NULL in a primary key of several columns, so the key doesn't keep such a row
    // out.
    QTest::newRow("NULL row id") << QStringList{add.arg("NULL").arg(0)} << false;
    QTest::newRow("NULL cell id beyond") << QStringList{add.arg(8).arg("NULL")} << false;
    QTest::newRow("text cell id beyond") << QStringList{add.arg(8).arg("'x'")} << false;
    QTest::newRow("fractional cell id among the first notes")
        << QStringList{add.arg(0).arg(0.5)} << false;
    QTest::newRow("a view over a sound table")
        << QStringList{"ALTER TABLE matrix RENAME TO cells",
                       "CREATE VIEW matrix AS SELECT * FROM cells"}
        << false;
    // Not read, so not found.
    QTest::newRow("NaN beyond the first notes")
        << QStringList{set.arg(8).arg(1).arg("nan")} << true;
    // Columns 0, 2 and 3 remain, so the first and last cells of the row are in place and its
    // outline looks whole.
    QTest::newRow("gap beyond the first notes") << QStringList{cut.arg(8).arg(1)} << true;
    QTest::newRow("fractional row id beyond") << QStringList{add.arg(8.5).arg(0)} << true;
    // A unique index on row and column serves as well as a primary key. The upper-case column name
    // checks that names are compared without regard to case, as SQLite does.
    QTest::newRow("key of its own, NaN beyond")
        << QStringList{"CREATE TABLE cells (row_id, col_id, value)",
                       "INSERT INTO cells SELECT * FROM matrix",
                       "DROP TABLE matrix",
                       "ALTER TABLE cells RENAME TO matrix",
                       "CREATE UNIQUE INDEX cell_key ON matrix (ROW_ID, col_id)",
                       set.arg(8).arg(1).arg("nan")}
        << true;
    // Without the key the file is read whole.
    QTest::newRow("no key, NaN beyond")
        << QStringList{"CREATE TABLE cells (row_id, col_id, value)",
                       "INSERT INTO cells SELECT * FROM matrix", "DROP TABLE matrix",
                       "ALTER TABLE cells RENAME TO matrix", set.arg(8).arg(1).arg("nan")}
        << false;
    // An index that starts with the column doesn't count as the key, so the file is read whole and
    // the NaN in row 8 is found.
    QTest::newRow("key the other way round, NaN beyond")
        << QStringList{"CREATE TABLE cells (row_id, col_id, value)",
                       "INSERT INTO cells SELECT * FROM matrix",
                       "DROP TABLE matrix",
                       "ALTER TABLE cells RENAME TO matrix",
                       "CREATE UNIQUE INDEX cell_key ON matrix (col_id, row_id)",
                       set.arg(8).arg(1).arg("nan")}
        << false;
}

void tst_Db::firstNotesCheckWhatTheyRead()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, firstNotesLoad);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("twelve.cvz"));
    QVERIFY(scaleSpaceFile::save(path, unequalTwelveNotes()).ok());
    {
        // The block closes the raw connection, and with it the changes are complete before the
        // file is loaded.
        RawFile raw(path);
        for (const QString &statement : statements)
            QVERIFY2(raw.exec(statement), qPrintable(statement));
    }
    const ScaleSpaceFileLoad first = scaleSpaceFile::loadFirstNotes(path, 4);
    QCOMPARE(first.status.ok(), firstNotesLoad);
    // A refused file gives no partial pattern. An accepted one gives the four rows asked for,
    // together with the note count of the whole file.
    if (!firstNotesLoad) {
        QCOMPARE(first.status.problem, ScaleSpaceFileStatus::NoUsableScaleSpace);
        QCOMPARE(first.pattern, SizePattern{});
    } else {
        QCOMPARE(first.noteCount, 12);
        QCOMPARE(int(first.pattern.size()), 4);
    }
    // The cross-check: a whole load accepts the untouched file alone, so each of the changes above
    // is a real defect and not one the rules let pass.
    QCOMPARE(scaleSpaceFile::load(path).status.ok(), statements.isEmpty());
}

void tst_Db::equalTuningFromSteps_data()
{
    QTest::addColumn<std::vector<long double>>("steps");
    QTest::addColumn<SizePattern>("pattern");
    QTest::newRow("none") << std::vector<long double>{} << SizePattern{};
    QTest::newRow("octave alone") << std::vector<long double>{2} << SizePattern{{2}};
    // In an equal tuning a size depends only on how many steps it spans, so each row repeats the
    // list from its start and drops one more entry at the end. One step up from note 1 is again
    // 1.25, not 1.5 / 1.25 = 1.2.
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
    // r() is a just ratio and e() is k steps of n equal divisions of the octave, so e(1, 15) is 2
    // to the power 1/15. The division is done in long double, as the comparison allows a single
    // ulp.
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
    // As many rows as steps, and a first row that holds all of them up to the octave.
    QCOMPARE(pattern.size(), steps.size());
    QCOMPARE(pattern.front().size(), steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
        // Equal-tempered steps are the nearest long double; powl may be an ulp away from it.
        const long double step = pattern.front()[k];
        // Tries the value itself and its direct neighbours below and above. The steps lie between
        // 1 and 2, so 0 and 4 serve merely as directions for nextafterl().
        QVERIFY2(step == steps[k] || nextafterl(step, 0) == steps[k] ||
                     nextafterl(step, 4) == steps[k],
                 qPrintable(QStringLiteral("step %1").arg(k + 1)));
    }
    // No tolerance here: the other rows must be exact copies of the start of the first one.
    QCOMPARE(pattern, dbUtils::makeEqualTuningFromSizeArray(pattern.front()));
}

void tst_Db::initialiseWritesTheLibrary()
{
    // Starts without a configuration folder, so initialise() has to create the folders as well as
    // the files.
    QDir(globals::configPath).removeRecursively();
    dbManager::initialise();

    // The first seven names are the built-in ones, and the row counts follow their order. A scale
    // of n notes has n * (n + 1) / 2 cells: 5 give 15, 22 give 253.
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

// Harms the library in three ways, by a missing file, a changed but valid one and one that is no
// database, and expects initialise() to repair all three. A file under a name that isn't built in
// must come through unchanged.
void tst_Db::initialiseRestoresBuiltInsAndKeepsUserFiles()
{
    dbManager::initialise();
    const QString library = dbUtils::databaseDirectory;
    QVERIFY(QFile::remove(dbUtils::makeUrlString("7edo", library)));
    QVERIFY(dbManager::openDatabase("12edo", library)->savePattern({{2}}));
    QFile junk(dbUtils::makeUrlString("19edo", library));
    QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 18 bytes repeated 100 times, 1800 in all, so the file is not just too short but has no
    // SQLite header.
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
    // initialise() keeps user files, so this one has to be removed by hand to leave just the
    // built-in scale spaces.
    QVERIFY(QFile::remove(dbUtils::makeUrlString("mine", library)));
}

void tst_Db::databasesListsScaleSpaces()
{
    // The exact list below needs a library without leftovers from other tests.
    QDir(globals::configPath).removeRecursively();
    dbManager::initialise();
    const QDir library(dbUtils::databaseDirectory);
    QVERIFY(library.mkdir("folder.cvz"));
    // The files stay empty, as listing goes by name and not by content. The folder, the hidden
    // file and the .txt file must be left out, and the suffix counts in capitals too.
    for (const QString name : {"LOUD.CVZ", ".hidden.cvz", "notes.txt", "a.b.cvz"}) {
        QFile file(library.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Names are sorted as text without regard to case: 12edo comes before 5edo, and LOUD after
    // a.b. Only the last suffix is cut off, so a.b.cvz becomes a.b.
    QCOMPARE(dbManager::databases(), (QStringList{"12edo", "15edo", "17edo", "19edo", "22edo",
                                                  "5edo", "7edo", "a.b", "LOUD"}));
}

// A file counts as inside if it exists and its real location is below the library at any depth. A
// path that leads there through a link is inside; an absent file or an empty path is not.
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

    // Without a library folder nothing can be inside it; the question must still get a plain no.
    // The call to initialise() at the end gives later tests a library again.
    QVERIFY(QDir(globals::configPath).removeRecursively());
    QVERIFY(!inside(outside.filePath("y.cvz")));
    dbManager::initialise();
}

// Despite its name makeUrlString() returns a plain path: folder, slash, name and .cvz, with the
// blank kept as it is. openDatabase() with a name and a folder has to arrive at the same file, or
// the two would disagree on where a scale space lies.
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
