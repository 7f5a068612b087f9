// What a scale-space file keeps besides the sizes: the extra tables beside `matrix`, written in
// the sizes' transaction, read back bit for bit, and left out one by one when damaged.
#include "app/constants.h"
#include "db/dbcurrnet.h"
#include "db/dbmanager.h"
#include "db/scalespaceextras.h"
#include "db/scalespacefile.h"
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

#include <cstring>
#include <string>

namespace {

using testsupport::sameBits;

// Any SQLite tool's view of a file: a connection of the test's own.
class PlainConnection
{
public:
    // The connection gets a fresh UUID as its name, so several can live in one process: Qt's
    // addDatabase replaces an existing connection that has the same name.
    explicit PlainConnection(const QString &path) : name(QUuid::createUuid().toString())
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        database.open();
    }
    // Only the name is held between calls. Each method looks the connection up and lets its query
    // go on return, because Qt warns when a connection is removed while a query still uses it.
    ~PlainConnection() { QSqlDatabase::removeDatabase(name); }

    // Each statement of a list separated by ";".
    bool exec(const QString &statements)
    {
        QSqlQuery query(QSqlDatabase::database(name));
        // The driver runs one statement per exec, hence the split. It is a plain split on the
        // character, so a ";" inside a quoted value would cut the statement in two. The first
        // failure stops the list, and statements already run stay in effect, since no transaction
        // is opened here.
        for (const QString &statement : statements.split(u';', Qt::SkipEmptyParts)) {
            // A list such as "A; " leaves a blank last piece that SkipEmptyParts keeps; it is
            // passed over here.
            if (!statement.trimmed().isEmpty() && !query.exec(statement))
                return false;
        }
        return true;
    }
    QStringList tables()
    {
        // Views and indexes are listed in sqlite_master under other types, so a view standing in
        // for a table does not count as one. Sorting makes the result independent of the order of
        // creation.
        QSqlQuery query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                       "ORDER BY name"),
                        QSqlDatabase::database(name));
        QStringList names;
        while (query.next())
            names << query.value(0).toString();
        return names;
    }
    QString matrixStatement()
    {
        // SQLite keeps the text of the CREATE statement with its spacing, so the caller can
        // compare it word for word. Without such a table the result is a null string.
        QSqlQuery query(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'matrix'"),
                        QSqlDatabase::database(name));
        return query.next() ? query.value(0).toString() : QString();
    }
    // The sizes as the plainest reader of the format takes them: every row of `matrix`,
    // its text through std::stold.
    SizePattern plainSizes()
    {
        QSqlQuery query(QStringLiteral("SELECT row_id, col_id, value FROM matrix "
                                       "ORDER BY row_id, col_id"),
                        QSqlDatabase::database(name));
        SizePattern pattern;
        while (query.next()) {
            const auto row = std::size_t(query.value(0).toInt());
            const auto col = std::size_t(query.value(1).toInt());
            // Rows and columns grow as ids turn up, counted from 0. A cell missing in the middle
            // of a row stays 0 instead of shifting its neighbours, so a comparison with the saved
            // sizes still notices it.
            if (row >= pattern.size())
                pattern.resize(row + 1);
            if (col >= pattern[row].size())
                pattern[row].resize(col + 1, 0.0L);
            // std::stold keeps the full width of long double, where a way through double would
            // round it. Text that is no number makes it throw.
            pattern[row][col] = std::stold(query.value(2).toString().toStdString());
        }
        return pattern;
    }

private:
    QString name;
};

// A triad with sizes no short decimal text holds.
const SizePattern sizes = {{1.0L + 1.0L / 3, 1.5L, 2}, {9.0L / 8, 1.5L}, {4.0L / 3}};

// Weights of every pair of the four notes, none of them short in decimal either.
std::vector<long double> squareWeights(int side)
{
    std::vector<long double> weights;
    // With side 4 this gives 16 weights, from 1/3 down to 1/18 + 1.5e-18. The added 1e-19 * i is
    // far below what a double can resolve at this size, so where long double is wider, a trip
    // through double changes the bits.
    for (int i = 0; i < side * side; ++i)
        weights.push_back(1.0L / (i + 3) + 1e-19L * i);
    return weights;
}

ScaleSpaceExtras everyExtra()
{
    // The values come out the same on each call, because tests save one result and compare the
    // file with another. They also have to be valid together for `sizes`: its three rows make four
    // notes, so notes 1 and 3 can be fixed and the weights are 4 x 4.
    ScaleSpaceExtras extras;
    extras.weightFunction = settings::customWeightFuncName;
    extras.attenuation = 37;
    extras.precisionDial = 812;
    extras.referencePitchHz = 440.0 / 3;
    extras.fixedNotes = std::vector<int>{1, 3};
    extras.weights = squareWeights(4);
    return extras;
}

} // namespace

// Qt Test runs the private slots as tests, with init() before each one and before each data row.
// Files go into the temporary folder except in builtInsComparedBySizesOnly(), which works in the
// library folder and has to leave it as a start would.
class tst_DbExtras : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void roundTrip();
    void plainReaderReadsTheSizes();
    void fileWithoutExtrasOpensAsBefore();
    void saveWithoutExtrasDropsOldOnes();
    void arbitraryWithoutWeightsIsNoFunction();
    // Qt Test pairs this with damagedTable() by the "_data" suffix: it fills the table of rows,
    // and the test then runs once per row.
    void damagedTable_data();
    void damagedTable();
    void weightsOfMoreNotesThanATableShows();
    void failedExtrasRollTheSizesBack();
    void builtInsComparedBySizesOnly();

private:
    // Not a slot, so it is not run as a test.
    QString fileWithEveryExtra();

    std::unique_ptr<QTemporaryDir> folder;
};

void tst_DbExtras::init()
{
    // Assigning a new folder destroys the previous one, and QTemporaryDir removes its files with
    // it, so no test or data row sees the files of another.
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
}

QString tst_DbExtras::fileWithEveryExtra()
{
    const QString path = folder->filePath(QStringLiteral("triad.cvz"));
    const ScaleSpaceFileStatus status = scaleSpaceFile::save(path, sizes, nullptr, everyExtra());
    // QVERIFY returns without a value and cannot be used in a function that returns a string, so a
    // failed save is reported as an empty path. Callers check for that first.
    return status.ok() ? path : QString();
}

void tst_DbExtras::roundTrip()
{
    const QString path = fileWithEveryExtra();
    QVERIFY(!path.isEmpty());
    const ScaleSpaceFileLoad file = scaleSpaceFile::load(path);
    QVERIFY2(file.status.ok(), qPrintable(file.status.message));
    QCOMPARE(file.extrasProblem, QString());
    const ScaleSpaceExtras expected = everyExtra();
    QCOMPARE(file.extras.weightFunction, expected.weightFunction);
    QCOMPARE(file.extras.attenuation, expected.attenuation);
    QCOMPARE(file.extras.precisionDial, expected.precisionDial);
    QCOMPARE(file.extras.referencePitchHz, expected.referencePitchHz);
    QCOMPARE(file.extras.fixedNotes, expected.fixedNotes);
    // Checked first because the next line dereferences the optional.
    QVERIFY(file.extras.weights);
    QVERIFY(sameBits(*file.extras.weights, *expected.weights));

    // Saved again over itself, the file reads back the same: nothing piles up.
    QVERIFY(scaleSpaceFile::save(path, sizes, nullptr, file.extras).ok());
    // The second save took the extras as loaded, not a fresh set, so a loss in either trip would
    // show here.
    QVERIFY(scaleSpaceFile::load(path).extras == expected);
}

void tst_DbExtras::plainReaderReadsTheSizes()
{
    const QString path = fileWithEveryExtra();
    QVERIFY(!path.isEmpty());
    PlainConnection plain(path);
    QCOMPARE(plain.tables(), (QStringList{QStringLiteral("fixed_notes"), QStringLiteral("matrix"),
                                          QStringLiteral("settings"), QStringLiteral("weights")}));
    // The statement is pinned down to its indentation: the extras live in tables of their own and
    // must leave the definition of `matrix` untouched.
    QCOMPARE(plain.matrixStatement(), QStringLiteral("CREATE TABLE matrix (\n"
                                                     "            row_id INTEGER,\n"
                                                     "            col_id INTEGER,\n"
                                                     "            value TEXT,\n"
                                                     "            PRIMARY KEY(row_id, col_id)\n"
                                                     "        )"));
    QCOMPARE(plain.plainSizes(), sizes);
}

void tst_DbExtras::fileWithoutExtrasOpensAsBefore()
{
    const QString path = folder->filePath(QStringLiteral("plain.cvz"));
    // savePattern() takes sizes alone, which gives a file with none of the extra tables.
    QVERIFY(dbManager::openDatabase(QUrl::fromLocalFile(path))->savePattern(sizes));
    const ScaleSpaceFileLoad file = scaleSpaceFile::load(path);
    QVERIFY(file.status.ok());
    QCOMPARE(file.pattern, sizes);
    QVERIFY(file.extras.empty());
    // An absent table is not a damaged one, so nothing is reported.
    QCOMPARE(file.extrasProblem, QString());
}

void tst_DbExtras::saveWithoutExtrasDropsOldOnes()
{
    const QString path = fileWithEveryExtra();
    QVERIFY(!path.isEmpty());
    // The command line's save and the built-ins' rewrite know only sizes: the old extras
    // were those of the old sizes.
    QVERIFY(scaleSpaceFile::save(path, {{2}}).ok());
    const ScaleSpaceFileLoad file = scaleSpaceFile::load(path);
    QCOMPARE(file.pattern, (SizePattern{{2}}));
    QVERIFY(file.extras.empty());
    // The old tables are dropped, not just emptied.
    QCOMPARE(PlainConnection(path).tables(), QStringList{QStringLiteral("matrix")});

    // The extras are put back so that the second way of saving starts from a full file too. It
    // writes the very same sizes and still has to drop them.
    QVERIFY(scaleSpaceFile::save(path, sizes, nullptr, everyExtra()).ok());
    QVERIFY(dbManager::openDatabase(QUrl::fromLocalFile(path))->savePattern(sizes));
    QVERIFY(scaleSpaceFile::load(path).extras.empty());
}

void tst_DbExtras::arbitraryWithoutWeightsIsNoFunction()
{
    ScaleSpaceExtras extras = everyExtra();
    extras.weights.reset();
    const QString path = folder->filePath(QStringLiteral("noweights.cvz"));
    QVERIFY(scaleSpaceFile::save(path, sizes, nullptr, extras).ok());
    const ScaleSpaceFileLoad file = scaleSpaceFile::load(path);
    // The custom function means nothing without its weights, so it reads back as unset. The other
    // settings in the same table are kept, as the attenuation shows.
    QCOMPARE(file.extras.weightFunction, std::optional<QString>());
    QCOMPARE(file.extras.attenuation, extras.attenuation);
}

void tst_DbExtras::damagedTable_data()
{
    // "damage" is the SQL run on a good file, and "table" is the one table the load must then name
    // and leave out.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("table");

    // The value goes in as raw SQL, so callers bring their own quotes and can pass a blob literal
    // as well. setting("attenuation", "'101'") gives UPDATE settings SET value = '101' WHERE key =
    // 'attenuation'.
    const auto setting = [](const char *key, const char *value) {
        return QStringLiteral("UPDATE settings SET value = %2 WHERE key = '%1'")
            .arg(QLatin1String(key), QLatin1String(value));
    };
    QTest::newRow("attenuation not a number")
        << setting("attenuation", "'loud'") << QStringLiteral("settings");
    QTest::newRow("attenuation above 100")
        << setting("attenuation", "'101'") << QStringLiteral("settings");
    // These bytes are the characters of 37, the value everyExtra() saves, so only the storage type
    // is wrong: a reader that converts the blob to text would accept it.
    QTest::newRow("attenuation as bytes")
        << setting("attenuation", "X'3337'") << QStringLiteral("settings");
    QTest::newRow("dial below 0") << setting("precision_dial", "'-1'")
                                  << QStringLiteral("settings");
    // One step past the top of the dial, as 101 is for the attenuation.
    QTest::newRow("dial beyond its end")
        << setting("precision_dial", "'1001'") << QStringLiteral("settings");
    QTest::newRow("reference pitch below hearing")
        << setting("reference_pitch", "'2'") << QStringLiteral("settings");
    // "nan" can parse as a floating-point number, and it compares false with both ends of a range,
    // so a check for "too low or too high" alone would let it through.
    QTest::newRow("reference pitch not a number")
        << setting("reference_pitch", "'nan'") << QStringLiteral("settings");
    QTest::newRow("unknown weight function")
        << setting("weight_function", "'Tenney'") << QStringLiteral("settings");
    // The view offers a known key and a value within range, so it is refused for being a view and
    // not for what it holds.
    QTest::newRow("settings a view")
        << QStringLiteral("DROP TABLE settings; CREATE VIEW settings AS SELECT 'attenuation' AS "
                          "key, '3' AS value")
        << QStringLiteral("settings");

    QTest::newRow("note 0 fixed") << QStringLiteral("INSERT INTO fixed_notes VALUES (0)")
                                  << QStringLiteral("fixed_notes");
    // The triad's notes run from 0 to 3, and note 0 cannot be fixed, which leaves 1 to 3. This row
    // and the one before sit just outside either end.
    QTest::newRow("fixed note beyond the notes")
        << QStringLiteral("INSERT INTO fixed_notes VALUES (4)") << QStringLiteral("fixed_notes");
    // The column is declared without a type so that '2' stays text. SQLite would turn it into the
    // number 2 in an INTEGER column.
    QTest::newRow("fixed note as text")
        << QStringLiteral("DROP TABLE fixed_notes; CREATE TABLE fixed_notes (note); "
                          "INSERT INTO fixed_notes VALUES ('2')")
        << QStringLiteral("fixed_notes");
    // The table is made anew with no key or unique constraint, so that SQLite accepts the same
    // note twice.
    QTest::newRow("fixed note twice")
        << QStringLiteral("DROP TABLE fixed_notes; CREATE TABLE fixed_notes (note INTEGER); "
                          "INSERT INTO fixed_notes VALUES (2); INSERT INTO fixed_notes VALUES (2)")
        << QStringLiteral("fixed_notes");
    QTest::newRow("fixed notes without their column")
        << QStringLiteral("DROP TABLE fixed_notes; CREATE TABLE fixed_notes (other INTEGER)")
        << QStringLiteral("fixed_notes");

    QTest::newRow("weight missing")
        << QStringLiteral("DELETE FROM weights WHERE row_id = 2 AND col_id = 1")
        << QStringLiteral("weights");
    // Row 4 does not exist in a 4 x 4 table, whose ids run from 0 to 3.
    QTest::newRow("weights of five notes")
        << QStringLiteral("INSERT INTO weights VALUES (4, 0, '1')") << QStringLiteral("weights");
    // What is left is a complete 3 x 3 square, sound in itself but one note short of the sizes.
    QTest::newRow("weights of three notes")
        << QStringLiteral("DELETE FROM weights WHERE row_id = 3 OR col_id = 3")
        << QStringLiteral("weights");
    QTest::newRow("negative weight")
        << QStringLiteral("UPDATE weights SET value = '-0.5' WHERE row_id = 1 AND col_id = 2")
        << QStringLiteral("weights");
    QTest::newRow("infinite weight")
        << QStringLiteral("UPDATE weights SET value = 'inf' WHERE row_id = 0 AND col_id = 0")
        << QStringLiteral("weights");
    QTest::newRow("weight as bytes")
        << QStringLiteral("UPDATE weights SET value = X'31' WHERE row_id = 0 AND col_id = 1")
        << QStringLiteral("weights");
    QTest::newRow("weight as NULL")
        << QStringLiteral("UPDATE weights SET value = NULL WHERE row_id = 0 AND col_id = 1")
        << QStringLiteral("weights");
    // An INTEGER column still stores text that cannot be converted to a number, so 'x' stays as it
    // is.
    QTest::newRow("weight row id as text")
        << QStringLiteral("UPDATE weights SET row_id = 'x' WHERE row_id = 0 AND col_id = 1")
        << QStringLiteral("weights");
    // CREATE TABLE AS copies the rows but no primary key, which makes room for a duplicate. Cell
    // (0, 1) then becomes a second (0, 0): there are still 16 rows, so counting them would not
    // reveal the damage.
    QTest::newRow("weight cell twice")
        << QStringLiteral("CREATE TABLE copy AS SELECT * FROM weights; DROP TABLE weights; "
                          "CREATE TABLE weights AS SELECT * FROM copy; DROP TABLE copy; "
                          "UPDATE weights SET col_id = 0 WHERE row_id = 0 AND col_id = 1")
        << QStringLiteral("weights");
}

void tst_DbExtras::damagedTable()
{
    QFETCH(QString, damage);
    QFETCH(QString, table);

    const QString path = fileWithEveryExtra();
    QVERIFY(!path.isEmpty());
    // The temporary connection is closed at the end of this statement, before the load opens the
    // file.
    QVERIFY(PlainConnection(path).exec(damage));

    const ScaleSpaceFileLoad file = scaleSpaceFile::load(path);
    QVERIFY2(file.status.ok(), qPrintable(file.status.message));
    QCOMPARE(file.pattern, sizes);
    // The whole message is compared, so a complaint about a second table would fail the test as
    // well.
    QCOMPARE(file.extrasProblem, path + QStringLiteral(": ignored the damaged table ") + table +
                                     QStringLiteral("; the sizes are opened"));

    // The damaged table is left out whole; the others are kept.
    const ScaleSpaceExtras expected = everyExtra();
    const bool settingsKept = table != QStringLiteral("settings");
    // One bad value costs the whole settings table, so these three go together even when two of
    // them are intact.
    QCOMPARE(bool(file.extras.attenuation), settingsKept);
    QCOMPARE(bool(file.extras.precisionDial), settingsKept);
    QCOMPARE(bool(file.extras.referencePitchHz), settingsKept);
    QCOMPARE(file.extras.fixedNotes, table == QStringLiteral("fixed_notes")
                                         ? std::optional<std::vector<int>>()
                                         : expected.fixedNotes);
    QCOMPARE(bool(file.extras.weights), table != QStringLiteral("weights"));
    // "Arbitrary" goes with the weights it names.
    QCOMPARE(bool(file.extras.weightFunction), settingsKept && file.extras.weights);
}

// 1024 notes span 1025 with the next repetition's first: more than the 1024 a table shows,
// so no save of ours wrote these weights, and they are not read, nor room made for them.
void tst_DbExtras::weightsOfMoreNotesThanATableShows()
{
    const QString path = folder->filePath(QStringLiteral("large.cvz"));
    ScaleSpaceExtras extras;
    // One weight is enough for the file to have a weights table. A full one for 1025 notes would
    // need 1025 * 1025 = 1050625 values.
    extras.weights = std::vector<long double>{0.5L};
    QVERIFY(scaleSpaceFile::save(path, testsupport::equalDivision(1024), nullptr, extras).ok());
    const ScaleSpaceFileLoad file = scaleSpaceFile::load(path);
    QVERIFY(file.status.ok());
    QCOMPARE(file.pattern.size(), std::size_t(1024));
    QVERIFY(!file.extras.weights);
    QVERIFY(file.extrasProblem.contains(QStringLiteral("the damaged table weights")));
}

void tst_DbExtras::failedExtrasRollTheSizesBack()
{
    const QString path = fileWithEveryExtra();
    QVERIFY(!path.isEmpty());
    // A view where a table of the extras goes: the save must not replace it, nor keep half.
    QVERIFY(PlainConnection(path).exec(QStringLiteral(
        "DROP TABLE settings; CREATE VIEW settings AS SELECT 1 AS key, 2 AS value")));
    // The new sizes have two rows where the file has three, so a save that kept the sizes and lost
    // only the extras would show in the last comparison.
    const ScaleSpaceFileStatus status =
        scaleSpaceFile::save(path, {{1.5L, 2}, {4.0L / 3}}, nullptr, everyExtra());
    QVERIFY(!status.ok());
    QVERIFY(status.message.startsWith(path));
    QCOMPARE(scaleSpaceFile::load(path).pattern, sizes);
}

void tst_DbExtras::builtInsComparedBySizesOnly()
{
    // This has to come first, because initialise() and the saves below write to the library
    // folder.
    QVERIFY(testsupport::libraryFolderIsIsolated());
    // The first call puts the built-in files in place; the second, further down, is the one being
    // tested on altered files.
    dbManager::initialise();
    const QString twelve =
        dbUtils::makeUrlString(QStringLiteral("12edo"), dbUtils::databaseDirectory);
    const QString five = dbUtils::makeUrlString(QStringLiteral("5edo"), dbUtils::databaseDirectory);
    QCOMPARE(PlainConnection(twelve).tables(), QStringList{QStringLiteral("matrix")});

    // Its own sizes with extras: left as it is, the extras with it.
    ScaleSpaceExtras kept;
    // A single setting is enough to tell a file left alone from a rewritten one, since a rewrite
    // drops the extras.
    kept.attenuation = 80;
    QVERIFY(scaleSpaceFile::save(twelve, testsupport::builtInPattern(QStringLiteral("12edo")),
                                 nullptr, kept)
                .ok());
    // Other sizes with extras: the built-in comes back, without the extras of other sizes.
    QVERIFY(scaleSpaceFile::save(five, sizes, nullptr, everyExtra()).ok());

    dbManager::initialise();
    const ScaleSpaceFileLoad twelveFile = scaleSpaceFile::load(twelve);
    QCOMPARE(twelveFile.pattern, testsupport::builtInPattern(QStringLiteral("12edo")));
    QCOMPARE(twelveFile.extras.attenuation, std::optional<int>(80));
    const ScaleSpaceFileLoad fiveFile = scaleSpaceFile::load(five);
    QCOMPARE(fiveFile.pattern, testsupport::builtInPattern(QStringLiteral("5edo")));
    QVERIFY(fiveFile.extras.empty());
    // The rewrite removed the extra tables altogether, so none is left over that could clash with
    // the restored sizes and be reported as damaged.
    QCOMPARE(fiveFile.extrasProblem, QString());

    // The other tests of the suite find the built-ins as a start leaves them.
    QVERIFY(dbManager::openDatabase(QUrl::fromLocalFile(twelve))
                ->savePattern(testsupport::builtInPattern(QStringLiteral("12edo"))));
}

CORVANTH_TEST_CLASS(tst_DbExtras)
#include "tst_dbextras.moc"
