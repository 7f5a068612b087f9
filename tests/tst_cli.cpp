/*
 * Runs the command-line tuner from its arguments to its exit code and compares what it prints,
 * what it reports and which files it leaves. Most tests call runCli in process; the executable
 * tests start the built program, where real streams, a terminal and signals matter. init gives
 * each run a fresh folder for its scale-space and Scala files, while the library is set up once,
 * in initTestCase, and shared by the tests. Several results are compared with a second source: the
 * main window, a run at fixed settings or the Scala file itself. Tests that store a preference
 * clear it through a scope guard.
 */
#include "app/constants.h"
#include "cli/commandlinetuner.h"
#include "cli/progressbar.h"
#include "cli/tunesettings.h"
#include "db/dbcurrnet.h"
#include "db/dbmanager.h"
#include "db/scalespacefile.h"
#include "model/autodialpreferences.h"
#include "model/numbertext.h"
#include "model/scalascale.h"
#include "model/scalespace.h"
#include "model/tuningmemory.h"
#include "support/clirun.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/tunercontrols.h"
#include "window/mainwindow.h"

#include <QAbstractSlider>
#include <QBuffer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using Values = std::vector<long double>;
using Notes = std::vector<int>;

// Lets the data tables carry these types as columns, which QFETCH reads back under the same type.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(tunercontrols::Settings)

using clirun::CliRun;
using clirun::runCli;

namespace {

// The handle ends with the function, so the file is no longer held here when a command opens it. A
// null handle counts as a failure.
bool writeScaleSpaceFile(const QString &path, const SizePattern &pattern)
{
    const auto file = dbManager::openDatabase(QUrl::fromLocalFile(path));
    return file && file->savePattern(pattern);
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too, so a test does not go on with half a file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file below a folder with a hash of its content: a failed command must change none.
std::map<QString, QByteArray> folderSnapshot(const QString &folder)
{
    // Folders and FIFOs are entered with an empty hash, so their coming or going shows as well as
    // a change in a file's bytes.
    std::map<QString, QByteArray> snapshot;
    QDirIterator it(folder,
                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QByteArray hash;
        // Only regular files are opened: opening a FIFO for reading would wait for a writer and
        // hang the test.
        if (it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
            hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        snapshot[path] = hash;
    }
    return snapshot;
}

// The numbers under one heading of a tuning report.
Values reportSection(const QString &report, const QString &heading)
{
    // The heading has to be a whole line, and its section ends at the next empty line or at the
    // end of the text. Without the heading the result is empty, which callers notice when they
    // compare sizes.
    const QStringList lines = report.split(u'\n');
    Values values;
    qsizetype i = lines.indexOf(heading);
    if (i < 0)
        return values;
    for (++i; i < lines.size() && !lines.at(i).isEmpty(); ++i)
        values.push_back(readLongDouble(lines.at(i).toStdString()).value);
    return values;
}

QString dataFile(const QString &name)
{
    // The data folder comes from the build as a string literal, which the compiler joins with the
    // slash.
    return QStringLiteral(CORVANTH_TEST_DATA "/") + name;
}

// A file made by SQL of the test's own, as a hostile or damaged file would be.
bool writeSqlFile(const QString &path, const QStringList &statements)
{
    // A connection name of its own keeps this one apart from the connections the program opens.
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        // The inner block ends the life of the database and the query before removeDatabase is
        // called; Qt requires that no object still uses a connection when it is removed.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        ok = database.open();
        QSqlQuery query(database);
        // After the first failure the remaining statements are skipped and the result stays false.
        for (const QString &statement : statements)
            ok = ok && query.exec(statement);
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A Scala scale of `count` equal cents pitches: 4096 of them make the largest scale space.
bool writeLargeScale(const QString &path, int count)
{
    // A Scala file has a description, the number of pitches and then one pitch per line; the first
    // note, 1/1, is implied and not listed.
    QByteArray text = "Equal division\n " + QByteArray::number(count) + "\n";
    // The decimal point is what marks a pitch as cents, so the fixed format matters: a bare 1200
    // would be the ratio 1200/1. With 512 pitches the first line is 2.343750 and the last
    // 1200.000000. QByteArray::number writes a point in any locale.
    for (int k = 1; k <= count; ++k)
        text += ' ' + QByteArray::number(1200.0 * k / count, 'f', 6) + '\n';
    return writeBytes(path, text);
}

// The names in a folder, hidden ones and FIFOs included.
QStringList folderEntries(const QString &folder)
{
    // Hidden names count, so that an unfinished output under such a name is noticed.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

// A tuning that runs for hours: every path through 45 notes.
const QStringList endlessTuning{QStringLiteral("tune"),      QStringLiteral("22edo"),
                                QStringLiteral("--range"),   QStringLiteral("45"),
                                QStringLiteral("--weights"), QStringLiteral("benedetti"),
                                QStringLiteral("--dial"),    QStringLiteral("1000")};

// Three notes repeating at the octave whose sizes have known tunings: the first three notes
// are 1.25 above each other and 1.5 from the first to the third; with the repetition of the
// first, their Benedetti weights make a known weighted tuning of four notes.
const SizePattern threeNotes{{1.25L, 1.5L, 2.0L}, {1.25L, 1.6L}, {4.0L / 3.0L}};

// A process that is ended, whatever the test's outcome, when it goes out of scope.
struct ProcessGuard
{
    // Held by reference, so the guard has to be declared after its process: locals are destroyed
    // in reverse order, and the process must still exist when the guard ends it.
    QProcess &process;
    ~ProcessGuard()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            // Waits for the killed child to be gone, so that the QProcess is not destroyed while
            // it still runs.
            process.waitForFinished();
        }
    }
};

// A pseudo-terminal whose slave side becomes a child's standard error.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test program.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave side can be opened only after grantpt and unlockpt have succeeded. On a
        // failure here slave stays -1 and isOpen reports it.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal()
    {
        closeSlave();
        if (master >= 0)
            ::close(master);
    }
    bool isOpen() const { return master >= 0 && slave >= 0; }
    int slaveFd() const { return slave; }
    // Can be called more than once, as the destructor does after a test has closed the slave: -1
    // marks it as closed. As long as this copy is open, the terminal has a possible writer and
    // reading it shows no end.
    void closeSlave()
    {
        if (slave >= 0)
            ::close(slave);
        slave = -1;
    }
    // Reads until the text contains `wanted`, the terminal closes or time runs out.
    QByteArray readUntil(const QByteArray &wanted, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!text.contains(wanted) && !deadline.hasExpired()) {
            pollfd descriptor{master, POLLIN, 0};
            // Waits in slices of 50 ms so that the deadline is looked at regularly. Nothing to
            // read and an interrupted wait both lead to another round.
            if (poll(&descriptor, 1, 50) <= 0)
                continue;
            char buffer[4096];
            // Once the last slave is closed, Linux lets this read fail instead of returning 0; the
            // check below takes both as the end.
            const ssize_t count = ::read(master, buffer, sizeof buffer);
            if (count <= 0)
                break; // every writer is gone
            // The text grows over several calls, so a later call also finds what an earlier one
            // has read and may return without waiting.
            text.append(buffer, count);
        }
        return text;
    }

private:
    // In both descriptors -1 means not open.
    int master = -1;
    int slave = -1;
    QByteArray text;
};

} // namespace

// Qt Test calls initTestCase once at the start and init before each test, in a data-driven test
// before each row, so no row sees the files of another.
class tst_Cli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void helpAndVersion_data();
    void helpAndVersion();
    void usageErrors_data();
    void usageErrors();
    void failuresChangeNoFile_data();
    void failuresChangeNoFile();

    void noteLists_data();
    void noteLists();
    void tunesKnownValues_data();
    void tunesKnownValues();
    void builtInWithoutLibraryFile();
    void smallRangeTunesAsTheWholeFile_data();
    void smallRangeTunesAsTheWholeFile();
    void memoryOption_data();
    void memoryOption();
    void sameAsWindow_data();
    void sameAsWindow();
    void fileExtrasTuneAsInTheWindow_data();
    void fileExtrasTuneAsInTheWindow();
    void sclFileHoldsTheTuning();
    void importThenTuneGivesScaleBack_data();
    void importThenTuneGivesScaleBack();
    void importReplacesScaleSpace();
    void importOntoFullFileSystem();
    void importInterruptedLeavesNothing_data();
    void importInterruptedLeavesNothing();

    void interruptCancels_data();
    void interruptCancels();
    void interruptStopsALoad();
    void progressBarText_data();
    void progressBarText();
    void progressBarOnlyWhenShown();
    void progressBarNoteBlanksWhatItReplaces();
    void autoDialChoosesAndReports_data();
    void autoDialChoosesAndReports();

    void executableStreamsAndExitCodes_data();
    void executableStreamsAndExitCodes();
    void executableCtrlC();
    void executableImportSignals_data();
    void executableImportSignals();

private:
    // Works only after init has made the folder, so it is of no use in the _data functions, which
    // run before init.
    QString path(const QString &name) const { return folder->filePath(name); }

    // Assigning the next folder in init deletes this one with its content.
    std::unique_ptr<QTemporaryDir> folder;
};

void tst_Cli::initTestCase()
{
    // A run meant for a locale with a decimal comma would prove nothing if that locale had not
    // taken effect, so it fails here instead of passing.
    if (testsupport::decimalCommaRunExpected())
        QVERIFY2(testsupport::decimalCommaLocaleIsActive(),
                 "the decimal-comma locale did not take");
    // Has to hold before the library is filled: the tests below write to that folder and remove a
    // file from it, which must not happen to the user's own library.
    QVERIFY(testsupport::libraryFolderIsIsolated());
    dbManager::initialise();
}

void tst_Cli::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
}

// Help, version and usage errors

void tst_Cli::helpAndVersion_data()
{
    // The expected text is only the beginning of the output. The lines differ after "corvanth-cli
    // ", so the help of the wrong command would be noticed.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    const QString general = QStringLiteral("Usage: corvanth-cli COMMAND");
    const QString tune = QStringLiteral("Usage: corvanth-cli tune [OPTIONS] FILE.cvz|NAME");
    const QString import = QStringLiteral("Usage: corvanth-cli import FILE.scl OUT.cvz");
    QTest::newRow("--help") << QStringList{"--help"} << general;
    QTest::newRow("-h") << QStringList{"-h"} << general;
    QTest::newRow("help") << QStringList{"help"} << general;
    QTest::newRow("help tune") << QStringList{"help", "tune"} << tune;
    QTest::newRow("tune --help") << QStringList{"tune", "--help"} << tune;
    // The request for help wins over the scale space named before it: the run prints help and
    // tunes nothing.
    QTest::newRow("tune -h with a source") << QStringList{"tune", "12edo", "-h"} << tune;
    QTest::newRow("help import") << QStringList{"help", "import"} << import;
    QTest::newRow("import --help") << QStringList{"import", "--help"} << import;
    QTest::newRow("--version") << QStringList{"--version"}
                               << QStringLiteral("corvanth-cli " CORVANTH_VERSION "\n");
}

void tst_Cli::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.output.startsWith(expected), qPrintable(run.output));
    QCOMPARE(run.messages, QString());
}

void tst_Cli::usageErrors_data()
{
    // The message is a fragment to be found somewhere in the error text; the frame around it is
    // the same for all rows and is checked in usageErrors.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // Puts the options behind a valid command and scale space, so that the options alone are at
    // fault.
    const auto tune = [](const QStringList &options) {
        return QStringList{"tune", "12edo"} + options;
    };
    QTest::newRow("no arguments") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"tuen", "12edo"} << "unknown command 'tuen'";
    QTest::newRow("unknown option before the command")
        << QStringList{"--frobnicate"} << "unknown option '--frobnicate'";
    QTest::newRow("help on an unknown command")
        << QStringList{"help", "tuen"} << "no help on 'tuen'";
    QTest::newRow("unknown tune option") << tune({"--octaves", "2"}) << "Unknown option 'octaves'";
    QTest::newRow("missing value") << tune({"--range"}) << "Missing value after '--range'";
    QTest::newRow("no scale space") << QStringList{"tune"} << "tune needs a scale-space file";
    QTest::newRow("two scale spaces")
        << QStringList{"tune", "12edo", "19edo"} << "not also \"19edo\"";
    QTest::newRow("range not a number")
        << tune({"--range", "twelve"})
        << "invalid value \"twelve\" for --range: expected a whole number from 2 to 1024";
    QTest::newRow("range below 2") << tune({"--range", "1"}) << "\"1\" for --range";
    QTest::newRow("range above 1024") << tune({"--range", "1025"}) << "\"1025\" for --range";
    QTest::newRow("attenuation above 100")
        << tune({"--attenuation", "101"}) << "\"101\" for --attenuation";
    // The equals sign ties -1 to its option in spite of the leading dash.
    QTest::newRow("attenuation negative")
        << tune({"--attenuation=-1"}) << "\"-1\" for --attenuation";
    QTest::newRow("dial above 1000") << tune({"--dial", "1001"}) << "\"1001\" for --dial";
    QTest::newRow("dial with decimals") << tune({"--dial", "500.5"}) << "\"500.5\" for --dial";
    QTest::newRow("dial neither number nor auto")
        << tune({"--dial", "automatic"}) << "\"automatic\" for --dial";
    QTest::newRow("threshold without --dial auto")
        << tune({"--auto-threshold", "0.01"}) << "--auto-threshold needs --dial auto";
    QTest::newRow("time without --dial auto")
        << tune({"--dial", "600", "--auto-time", "5"}) << "--auto-time needs --dial auto";
    QTest::newRow("start without --dial auto")
        << tune({"--auto-from", "600"}) << "--auto-from needs --dial auto";
    QTest::newRow("start beyond the dial")
        << tune({"--dial", "auto", "--auto-from", "1001"}) << "\"1001\" for --auto-from";
    QTest::newRow("start not a whole number")
        << tune({"--dial", "auto", "--auto-from", "6.5e2"}) << "\"6.5e2\" for --auto-from";
    // The search settles when a change is below the threshold, and no change is below 0.
    QTest::newRow("threshold of 0 never stops")
        << tune({"--dial", "auto", "--auto-threshold", "0"}) << "\"0\" for --auto-threshold";
    // The number has to be written with a point whatever the locale; a decimal comma is refused.
    QTest::newRow("threshold not a number")
        << tune({"--dial", "auto", "--auto-threshold", "1,5"}) << "\"1,5\" for --auto-threshold";
    QTest::newRow("negative time")
        << tune({"--dial", "auto", "--auto-time=-1"}) << "\"-1\" for --auto-time";
    QTest::newRow("weight function of the table only")
        << tune({"--weights", "arbitrary"}) << "expected uniform or benedetti";
    QTest::newRow("note 0") << tune({"--notes", "0,1"}) << "\"0,1\" for --notes";
    QTest::newRow("descending run") << tune({"--notes", "5-3"}) << "\"5-3\" for --notes";
    QTest::newRow("fixed note not a number") << tune({"--fixed", "x"}) << "\"x\" for --fixed";
    // 12edo has 13 notes by default, its twelve and the repetition of the first, so 14 is the
    // first note beyond.
    QTest::newRow("note beyond the default range")
        << tune({"--notes", "1,14"}) << "--notes: note 14 lies beyond the range of 13 notes";
    QTest::newRow("fixed note beyond the range")
        << tune({"--range", "19", "--fixed", "20"})
        << "--fixed: note 20 lies beyond the range of 19 notes";
    // A Scala file lists the pitches above the first note, so a single tuned note would leave it
    // none to list.
    QTest::newRow("one note for a Scala scale")
        << tune({"--notes", "3", "--scl", "one.scl"}) << "at least two tuned notes";
    QTest::newRow("memory not a size")
        << tune({"--memory", "2X"})
        << "invalid value \"2X\" for --memory: expected a size such as 512M or 2G";
    QTest::newRow("memory of nothing") << tune({"--memory", "0"}) << "\"0\" for --memory";
    QTest::newRow("memory below the smallest")
        << tune({"--memory", "1M"}) << "--memory: below the smallest, 16M";
    // 4096T is 2^52 bytes, which fits into 64 bits: the limit of the machine refuses it, not an
    // overflow.
    QTest::newRow("memory beyond the machine")
        << tune({"--memory", "4096T"}) << "--memory: more than this machine allows";
    QTest::newRow("import without output")
        << QStringList{"import", "a.scl"} << "import needs a Scala scale";
    QTest::newRow("import with three files")
        << QStringList{"import", "a.scl", "b.cvz", "c.cvz"} << "not 3 arguments";
    // A run that ends at the largest int must neither wrap around nor fill the memory.
    QTest::newRow("note at the largest int")
        << tune({"--notes", "2147483647"})
        << "--notes: note 2147483647 lies beyond the range of 13 notes";
    // The run has 648 notes and is short enough to be read as a list, so it is the check against
    // the range that refuses it.
    QTest::newRow("fixed notes up to the largest int")
        << tune({"--fixed", "2147483000-2147483647"})
        << "--fixed: note 2147483647 lies beyond the range of 13 notes";
}

void tst_Cli::memoryOption_data()
{
    // A stored value of 0 means that the window has no setting. The last column is the budget
    // expected in the request: the option comes first, then the stored setting, then the default
    // of the machine.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<qulonglong>("stored");
    QTest::addColumn<qulonglong>("bytes");
    const qulonglong mega = 1 << 20;
    QTest::newRow("none: the machine's default")
        << QStringList{} << qulonglong(0) << qulonglong(tuningMemory::defaultBytes());
    QTest::newRow("none: the window's setting") << QStringList{} << 64 * mega << 64 * mega;
    // 20M has to give 20 * 2^20 = 20971520 bytes although 64M is stored.
    QTest::newRow("given over the window's setting")
        << QStringList{"--memory", "20M"} << 64 * mega << 20 * mega;
    QTest::newRow("gigabytes") << QStringList{"--memory=1g"} << qulonglong(0) << 1024 * mega;
}

// The budget goes with the request to the engine and leaves the tuning as it is, however
// small: 20 MB start over many times at 13 notes and dial 700.
void tst_Cli::memoryOption()
{
    QFETCH(QStringList, options);
    QFETCH(qulonglong, stored);
    QFETCH(qulonglong, bytes);
    tuningMemory::store(std::size_t(stored));
    // Clears the stored setting on every way out, also when a failed comparison returns early,
    // since the tests that follow expect none.
    const auto forget = qScopeGuard([] { tuningMemory::store(0); });
    const QStringList tune = {"tune", "12edo", "--weights", "benedetti", "--dial", "700"};
    // The reader takes the program's name in first place and no command word, so "tune" is cut off
    // and the name put in front.
    const TuneSettingsReading reading =
        readTuneSettings(QStringList{"corvanth-cli"} + tune.mid(1) + options);
    QCOMPARE(reading.error, QString());
    ScaleSpace scaleSpace("12edo", testsupport::equalDivision(12));
    // The budget does not show in the printed tuning, so the request is built here to look at it
    // directly.
    QCOMPARE(qulonglong(reading.settings.makeRequest(scaleSpace, 13).memoryBytes), bytes);

    const CliRun given = runCli(tune + options);
    QCOMPARE(given.exitCode, 0);
    // The second run has neither option nor stored setting and so tunes with the default budget.
    tuningMemory::store(0);
    const CliRun plain = runCli(tune);
    QCOMPARE(given.output, plain.output);
}

void tst_Cli::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    // Whatever the mistake, standard output stays empty, the message starts with the program's
    // name and the hint at the help comes last.
    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, int(CommandLineTuner::UsageError));
    QCOMPARE(run.output, QString());
    QVERIFY2(run.messages.startsWith(QStringLiteral("corvanth-cli: ")), qPrintable(run.messages));
    QVERIFY2(run.messages.contains(message), qPrintable(run.messages));
    QVERIFY(
        run.messages.endsWith(QStringLiteral("Try 'corvanth-cli --help' for more information.\n")));
}

// Files that can not be read or written: exit code 1, a message naming the file, and no file
// changed anywhere, neither in the folder of the files nor in the library.
void tst_Cli::failuresChangeNoFile_data()
{
    // A % in a row stands for the test's folder. It cannot be filled in here because the table is
    // built once, before init makes a new folder for each row.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const QString scl = dataFile(QStringLiteral("scl/just12.scl"));
    QTest::newRow("missing file") << QStringList{"tune", "%/absent.cvz"}
                                  << "%/absent.cvz: no such file";
    QTest::newRow("name not in the library")
        << QStringList{"tune", "mine"} << "mine: no such scale space in the library";
    QTest::newRow("a folder") << QStringList{"tune", "%/folder.cvz"} << "not a regular file";
    QTest::newRow("not a scale-space file")
        << QStringList{"tune", "%/not-sqlite.cvz"} << "%/not-sqlite.cvz: not a scale-space file";
    QTest::newRow("damaged scale space")
        << QStringList{"tune", "%/text-value.cvz"} << "text-value.cvz: holds no usable scale space";
    QTest::newRow("scale space without notes")
        << QStringList{"tune", "%/empty.cvz"} << "empty.cvz: holds no usable scale space";
    // "blocker" is a regular file, so no path below it can be created.
    QTest::newRow("Scala scale below a regular file")
        << QStringList{"tune", "12edo", "--scl", "%/blocker/out.scl"} << "cannot write \"out.scl\"";
    QTest::newRow("import of a missing scale")
        << QStringList{"import", "%/absent.scl", "%/out.cvz"} << "%/absent.scl: no such file";
    // The fragment stops before the line number and so only asks that a line is named.
    QTest::newRow("import of a bad pitch")
        << QStringList{"import", dataFile("scl/zero_denominator.scl"), "%/out.cvz"}
        << "zero_denominator.scl: line ";
    QTest::newRow("import of a scale without pitches")
        << QStringList{"import", dataFile("scl/zero_pitches.scl"), "%/out.cvz"}
        << "zero_pitches.scl: the scale has no pitches";
    QTest::newRow("import below a regular file")
        << QStringList{"import", scl, "%/blocker/out.cvz"}
        << "%/blocker/out.cvz: cannot write a scale-space file there";
    // The target exists and holds plain text; an import replaces scale-space files but no other
    // content.
    QTest::newRow("import over a file that is no scale space")
        << QStringList{"import", scl, "%/notes.txt"}
        << "%/notes.txt: not a scale-space file; left as it was";
    // Loading never writes: neither a table into a file without one, nor into an empty file.
    QTest::newRow("file without a matrix table")
        << QStringList{"tune", "%/no-matrix-table.cvz"}
        << "%/no-matrix-table.cvz: holds no usable scale space";
    QTest::newRow("empty file") << QStringList{"tune", "%/zero-bytes.cvz"}
                                << "%/zero-bytes.cvz: holds no usable scale space";
    QTest::newRow("endless view named matrix")
        << QStringList{"tune", "%/endless.cvz"} << "%/endless.cvz: holds no usable scale space";
    QTest::newRow("a NaN size") << QStringList{"tune", "%/nan.cvz"}
                                << "%/nan.cvz: holds no usable scale space";
    QTest::newRow("a negative size")
        << QStringList{"tune", "%/negative.cvz"} << "%/negative.cvz: holds no usable scale space";
    // Opening a FIFO for writing waits for a reader, and none comes here, so the command has to
    // refuse before it opens it.
    QTest::newRow("Scala scale into a FIFO") << QStringList{"tune", "12edo", "--scl", "%/pipe"}
                                             << "cannot write \"pipe\": not a regular file";
    // The link itself is no FIFO but its target is, so the check has to follow links.
    QTest::newRow("Scala scale through a link to a FIFO")
        << QStringList{"tune", "12edo", "--scl", "%/link"}
        << "cannot write \"link\": not a regular file";
    QTest::newRow("import into a FIFO")
        << QStringList{"import", scl, "%/pipe"} << "%/pipe: not a regular file";
    QTest::newRow("import of a UTF-16 scale without a byte-order mark")
        << QStringList{"import", dataFile("scl/utf16le_no_bom.scl"), "%/out.cvz"}
        << "cannot read \"utf16le_no_bom.scl\": not UTF-8 text";
}

void tst_Cli::failuresChangeNoFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("folder.cvz")));
    QVERIFY(writeBytes(path(QStringLiteral("blocker")), "a file, not a folder\n"));
    QVERIFY(writeBytes(path(QStringLiteral("notes.txt")), "some notes\n"));
    QVERIFY(writeScaleSpaceFile(path(QStringLiteral("empty.cvz")), {}));
    // Copies, so that a command that did write would change the test's folder and not the test
    // data.
    for (const char *name : {"not-sqlite.cvz", "text-value.cvz", "no-matrix-table.cvz"})
        QVERIFY(QFile::copy(dataFile(QStringLiteral("bad-files/") + QLatin1String(name)),
                            path(QLatin1String(name))));
    QVERIFY(writeBytes(path(QStringLiteral("zero-bytes.cvz")), {}));
    // The recursion has no end condition, so a reader that fetched the rows of this view to the
    // end would never finish.
    QVERIFY(writeSqlFile(path(QStringLiteral("endless.cvz")),
                         {"CREATE VIEW matrix AS WITH RECURSIVE r(n) AS (SELECT 0 UNION ALL "
                          "SELECT n + 1 FROM r) SELECT 0 AS row_id, 0 AS col_id, '2' AS value "
                          "FROM r"}));
    // Both files start as a complete scale space and then have one size replaced, so that this
    // size is the only reason to refuse them.
    for (const char *size : {"nan", "-1.5"}) {
        const QString file = size == QLatin1String("nan") ? "nan.cvz" : "negative.cvz";
        QVERIFY(writeScaleSpaceFile(path(file), threeNotes));
        QVERIFY(writeSqlFile(path(file), {QStringLiteral("UPDATE matrix SET value = '%1' WHERE "
                                                         "row_id = 1 AND col_id = 0")
                                              .arg(QLatin1String(size))}));
    }
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0600), 0);
    QVERIFY(QFile::link(path(QStringLiteral("pipe")), path(QStringLiteral("link"))));
    // Fills the test's folder in for the % of the row, in the arguments and in the expected
    // message alike.
    for (QString &argument : arguments)
        argument.replace(u'%', folder->path());
    message.replace(u'%', folder->path());

    // Taken after the last file is in place and directly before the run, so any difference
    // afterwards comes from the command.
    const auto files = folderSnapshot(folder->path());
    const auto library = folderSnapshot(dbUtils::databaseDirectory);
    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, int(CommandLineTuner::Failure));
    QCOMPARE(run.output, QString());
    QVERIFY2(run.messages.startsWith(QStringLiteral("corvanth-cli: ")), qPrintable(run.messages));
    QVERIFY2(run.messages.contains(message), qPrintable(run.messages));
    QVERIFY(folderSnapshot(folder->path()) == files);
    QVERIFY(folderSnapshot(dbUtils::databaseDirectory) == library);
}

// Tuning

void tst_Cli::noteLists_data()
{
    // The notes are as typed, counted from 1. For an invalid text the list is left empty and not
    // compared.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Notes>("notes");

    QTest::newRow("one note") << "3" << true << Notes{3};
    QTest::newRow("commas") << "1,3,5" << true << Notes{1, 3, 5};
    QTest::newRow("spaces and commas") << " 1, 3  5 " << true << Notes{1, 3, 5};
    QTest::newRow("runs") << "1,3,5-8" << true << Notes{1, 3, 5, 6, 7, 8};
    // The run gives 2, 3, 4, the second 3 is dropped and 8 moves to the end: the result is sorted
    // and free of duplicates.
    QTest::newRow("unsorted with duplicates") << "8,2-4,3" << true << Notes{2, 3, 4, 8};
    QTest::newRow("run of one") << "4-4" << true << Notes{4};
    QTest::newRow("empty") << "" << false << Notes{};
    QTest::newRow("note 0") << "0" << false << Notes{};
    QTest::newRow("negative") << "-2" << false << Notes{};
    QTest::newRow("descending run") << "5-3" << false << Notes{};
    QTest::newRow("open run") << "5-" << false << Notes{};
    QTest::newRow("decimal") << "1.5" << false << Notes{};
    QTest::newRow("beyond 32 bits") << "99999999999" << false << Notes{};
    // Two thousand million notes have to be refused before a list of that length is filled.
    QTest::newRow("run longer than any range") << "1-2000000000" << false << Notes{};
    QTest::newRow("largest int") << "2147483647" << true << Notes{2147483647};
    // The end of the run is the largest int, so a counter that goes one past the end would
    // overflow.
    QTest::newRow("run to the largest int")
        << "2147483645-2147483647" << true << Notes{2147483645, 2147483646, 2147483647};
}

void tst_Cli::noteLists()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(Notes, notes);

    const std::optional<Notes> read = readNoteList(text);
    QCOMPARE(read.has_value(), valid);
    if (valid)
        QCOMPARE(*read, notes);
}

// Values the engine is known to give for these inputs; the notes and fixed notes are counted
// from 1 on the command line and from 0 inside.
void tst_Cli::tunesKnownValues_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Values>("expected");

    // The range of 3 leaves out the repetition at the octave. The remaining sizes 1.25, 1.25 and
    // 1.5 contradict each other, since 1.25 * 1.25 is 1.5625, so the tuning has to compromise.
    const QStringList three{"--range", "3"};
    // The second note is the cube root of 1.25 * 1.5 = 1.875 and the third is its square: there
    // the squared errors of the three intervals, measured in cents, have the smallest sum.
    QTest::newRow("three notes, unweighted") << three << Values{1, 1.233106L, 1.520550L};
    // The fixed note takes the 1.5 of the file, while the second note stays where it was without
    // fixing.
    QTest::newRow("three notes, the last fixed")
        << three + QStringList{"--fixed", "3", "--dial", "1000"} << Values{1, 1.233106L, 1.5};
    QTest::newRow("three notes, fixing note 1 fixes nothing")
        << three + QStringList{"--fixed", "1", "--dial", "0"} << Values{1, 1.233106L, 1.520550L};
    // With the dial at 0 the notes are the sizes above the first note as the file has them, 1.25
    // and 1.5.
    QTest::newRow("three notes, dial down")
        << three + QStringList{"--fixed", "3", "--dial", "0"} << Values{1, 1.25, 1.5};
    QTest::newRow("first and last of three")
        << three + QStringList{"--notes", "1,3"} << Values{1, 1.5};
    QTest::newRow("four notes, unweighted") << QStringList{} << Values{1, 1.237308L, 1.515387L, 2};
    // The name of the weight function is accepted with a capital here and without one in the rows
    // below.
    QTest::newRow("four notes, Benedetti, dial up")
        << QStringList{"--weights", "Benedetti", "--dial", "1000"}
        << Values{1, 1.244074L, 1.500642L, 2.000868L};
    // Compared with the row before, only the last note moves, from 2.000868 to the file's 2.
    QTest::newRow("four notes, Benedetti, the last fixed")
        << QStringList{"--weights", "benedetti", "--dial", "1000", "--fixed", "4"}
        << Values{1, 1.244074L, 1.500642L, 2};
    QTest::newRow("four notes, Benedetti, dial down")
        << QStringList{"--weights", "benedetti", "--dial", "0"} << Values{1, 1.25, 1.5, 2};
    // A single note is its own reference, so its ratio is 1 whichever note was chosen.
    QTest::newRow("one note") << QStringList{"--notes", "2"} << Values{1};
}

void tst_Cli::tunesKnownValues()
{
    QFETCH(QStringList, options);
    QFETCH(Values, expected);

    const QString scaleSpace = path(QStringLiteral("three.cvz"));
    QVERIFY(writeScaleSpaceFile(scaleSpace, threeNotes));
    const CliRun run = runCli(QStringList{"tune", scaleSpace} + options);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.messages, QString());

    // The report gives the same tuning twice, as ratios and as cents, and both have to fit the
    // expected ratios.
    const Values ratios = reportSection(run.output, QStringLiteral("Decimal tuning"));
    const Values cents = reportSection(run.output, QStringLiteral("Cents tuning"));
    QCOMPARE(ratios.size(), expected.size());
    QCOMPARE(cents.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QVERIFY2(std::fabs(ratios[i] - expected[i]) < 1e-6L, qPrintable(run.output));
        // The expected ratios are rounded to six decimals. An error of 5e-7 at a ratio of 1 is
        // about 0.0009 cents, which the limit of 1e-3 just covers.
        QVERIFY2(std::fabs(cents[i] - 1200 * log2l(expected[i])) < 1e-3L, qPrintable(run.output));
    }
    // The report ends with a line end, as a text file does.
    QVERIFY(run.output.endsWith(QStringLiteral("\n")) &&
            !run.output.endsWith(QStringLiteral("\n\n")));
}

// A built-in named while its library file is missing is tuned from the built-in pattern, and
// the library is left as it is.
void tst_Cli::builtInWithoutLibraryFile()
{
    const QString file = dbUtils::makeUrlString(QStringLiteral("7edo"), dbUtils::databaseDirectory);
    // Run while the file is still there, as the reference for the run without it.
    const CliRun before = runCli({QStringLiteral("tune"), QStringLiteral("7edo")});
    QCOMPARE(before.exitCode, 0);
    QVERIFY(QFile::remove(file));

    // Taken after the removal, so a run that wrote the file back would be noticed.
    const auto library = folderSnapshot(dbUtils::databaseDirectory);
    const CliRun run = runCli({QStringLiteral("tune"), QStringLiteral("7edo")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, before.output);
    QVERIFY(folderSnapshot(dbUtils::databaseDirectory) == library);
    // Sets the library up again for the tests that follow, among them one that opens 7edo in the
    // window.
    dbManager::initialise();
}

// A range below the file's notes reads only its first notes; a file without the cell key is
// read whole. Both give the same report, the file's number of notes and repetition included.
void tst_Cli::smallRangeTunesAsTheWholeFile_data()
{
    // 19 steps and the repetition make 20 notes, so each range here ends before the file does.
    QTest::addColumn<QStringList>("options");
    QTest::newRow("range 2") << QStringList{"--range", "2"};
    QTest::newRow("range 7, Benedetti, a fixed note, JSON") << QStringList{
        "--range", "7", "--weights", "benedetti", "--fixed", "3", "--format", "json"};
    QTest::newRow("range 18, selected notes") << QStringList{"--range", "18", "--notes", "1-6,17"};
}

void tst_Cli::smallRangeTunesAsTheWholeFile()
{
    QFETCH(QStringList, options);
    QTemporaryDir folder;
    // The files have the same name in two folders, so a report that names its source does not
    // differ for that reason.
    QVERIFY(QDir(folder.path()).mkpath("keyed") && QDir(folder.path()).mkpath("whole"));
    const QString keyed = folder.filePath("keyed/space.cvz");
    const QString whole = folder.filePath("whole/space.cvz");
    SizePattern pattern = testsupport::equalDivision(19);
    // Unequal steps: a wrong cell would show.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Stretches the sizes by factors from 1.000 to 1.010: i = 1 and k = 2 give (7 + 6) % 11 =
        // 2 and so 1.002. The last size of a row, which leads to the repetition, is left alone.
        for (std::size_t k = 0; k + 1 < pattern[i].size(); ++k)
            pattern[i][k] *= 1 + 0.001L * ((i * 7 + k * 3) % 11);
    }
    QVERIFY(writeScaleSpaceFile(keyed, pattern));
    QVERIFY(QFile::copy(keyed, whole));
    {
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase database =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            database.setDatabaseName(whole);
            QVERIFY(database.open());
            QSqlQuery query(database);
            // SQLite cannot take the key away from an existing table. The cells are therefore
            // copied into a table declared without one, which then takes the old name.
            for (const char *statement :
                 {"CREATE TABLE cells (row_id, col_id, value)",
                  "INSERT INTO cells SELECT * FROM matrix", "DROP TABLE matrix",
                  "ALTER TABLE cells RENAME TO matrix"})
                QVERIFY2(query.exec(QString::fromLatin1(statement)), statement);
        }
        QSqlDatabase::removeDatabase(connection);
    }
    const CliRun first = runCli(QStringList{"tune", keyed} + options);
    const CliRun all = runCli(QStringList{"tune", whole} + options);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.output, all.output);
    // Reading only part of the file must not add a message either.
    QCOMPARE(first.messages, all.messages);
    // The range was 7, yet the period reported is that of the whole file.
    if (options.contains("json"))
        QVERIFY(first.output.contains(QStringLiteral("\"notesPerPeriod\": 19")));
}

// The window and the tuner build their input with the same function from the same table, so
// the same settings give the same text, digit for digit.
void tst_Cli::sameAsWindow_data()
{
    // The values are, in this order, the scale space, the range, the selected notes, the fixed
    // notes, the weight function with 1 for Benedetti, the attenuation and the dial. A range of 0
    // leaves it as loaded, and values left out keep their defaults.
    QTest::addColumn<tunercontrols::Settings>("settings");

    using tunercontrols::Settings;
    QTest::newRow("12edo as loaded") << Settings{"12edo"};
    QTest::newRow("12edo, Benedetti") << Settings{"12edo", 0, {}, {}, 1};
    QTest::newRow("19edo, Benedetti sharpened, dial up a little")
        << Settings{"19edo", 0, {}, {}, 1, 20, 600};
    // 11 notes are two times 5 and the repetition at the end.
    QTest::newRow("5edo over two repetitions, notes fixed")
        << Settings{"5edo", 11, {}, {3, 6}, 0, 50, 700};
    QTest::newRow("22edo, selected notes, Benedetti flattened")
        << Settings{"22edo", 0, {1, 4, 8, 13, 18, 23}, {}, 1, 80, 900};
    QTest::newRow("17edo, dial down, attenuation 0") << Settings{"17edo", 0, {}, {}, 1, 0, 0};
    QTest::newRow("7edo, two repetitions, unweighted") << Settings{"7edo", 15};
    // Note 10 is fixed but not among the tuned notes 1 to 8, so both sides have to treat such a
    // note alike.
    QTest::newRow("15edo, fixed note outside the selection")
        << Settings{"15edo", 0, {1, 2, 3, 4, 5, 6, 7, 8}, {10}};
    QTest::newRow("12edo, only note 1 fixed") << Settings{"12edo", 0, {}, {1}, 0, 50, 300};
}

void tst_Cli::sameAsWindow()
{
    QFETCH(tunercontrols::Settings, settings);

    MainWindow window;
    tunercontrols::applyToWindow(window, settings);
    tunercontrols::pressMake(window);
    QVERIFY(tunercontrols::waitForTuning(window));

    // The arguments come from the same settings object that was applied to the window, so the two
    // sides cannot drift apart in the table.
    const CliRun run = runCli(settings.cliArguments());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.messages, QString());
    // The window's text has no line end of its own after the last line; the command line adds one.
    QCOMPARE(run.output, tunercontrols::outputText(window) + u'\n');
}

void tst_Cli::fileExtrasTuneAsInTheWindow_data()
{
    using WindowChange = std::function<void(MainWindow &)>;
    // The second column does in the window, by its controls, what the options of the row ask of
    // the command line.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<WindowChange>("sameInWindow");

    const auto control = [](MainWindow &window, const char *name) {
        return window.findChild<QAbstractSlider *>(QString::fromLatin1(name));
    };
    QTest::newRow("what the file keeps") << QStringList() << WindowChange([](MainWindow &) {});
    // The helper is captured by copy because the stored function runs long after this one has
    // returned.
    QTest::newRow("another attenuation reweighs the hand-set weights")
        << QStringList{QStringLiteral("--attenuation"), QStringLiteral("70")}
        << WindowChange([control](MainWindow &window) {
               control(window, "attenuationSlider")->setValue(70);
           });
    QTest::newRow("options over the file")
        << QStringList{QStringLiteral("--weights"), QStringLiteral("benedetti"),
                       QStringLiteral("--fixed"),   QStringLiteral("1"),
                       QStringLiteral("--dial"),    QStringLiteral("500")}
        << WindowChange([control](MainWindow &window) {
               window.findChild<QComboBox *>(QStringLiteral("weightFuncCombo"))->setCurrentIndex(1);
               // Fixing note 1 fixes nothing, so --fixed 1 replaces the notes the file keeps fixed
               // by none. The window gets there by releasing those two notes.
               window.fixNotes({4, 9}, false);
               control(window, "cutoffDial")->setValue(500);
           });
}

// A file with weights set by hand, fixed notes, its own attenuation and dial tunes from the
// command line as the window tunes it once opened.
void tst_Cli::fileExtrasTuneAsInTheWindow()
{
    QFETCH(QStringList, options);
    QFETCH(std::function<void(MainWindow &)>, sameInWindow);

    // The twelve notes and the repetition: the weights form a full square of 13 by 13.
    const int side = 13;
    ScaleSpaceExtras extras;
    extras.weightFunction = settings::customWeightFuncName;
    extras.attenuation = 35;
    extras.precisionDial = 640;
    extras.fixedNotes = std::vector<int>{4, 9};
    std::vector<long double> weights;
    for (int from = 0; from < side; ++from) {
        // Weights from 1/11 to 1 without symmetry, filled row by row: from 1 to 2 gives (7 + 6) %
        // 11 = 2 and so 1/3, from 2 to 1 gives 17 % 11 = 6 and so 1/7. Rows and columns mixed up
        // would show.
        for (int to = 0; to < side; ++to)
            weights.push_back(1.0L / (1 + (from * 7 + to * 3) % 11));
    }
    extras.weights = weights;
    const QString file = path(QStringLiteral("kept.cvz"));
    // The sizes are those of the built-in 12edo, so a difference from tuning 12edo by name comes
    // from the extras alone.
    QVERIFY(scaleSpaceFile::save(file, testsupport::builtInPattern(QStringLiteral("12edo")),
                                 nullptr, extras)
                .ok());

    MainWindow window;
    QVERIFY(window.changeScaleSpace(file));
    // Follows the loading of the file, since loading sets the controls from what the file keeps
    // and would undo an earlier change.
    sameInWindow(window);
    tunercontrols::pressMake(window);
    QVERIFY(tunercontrols::waitForTuning(window));

    const CliRun run = runCli(QStringList{QStringLiteral("tune"), file} + options);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.messages, QString());
    QCOMPARE(run.output, tunercontrols::outputText(window) + u'\n');
    // The file's own settings are what the plain command line tunes with.
    if (options.isEmpty())
        QVERIFY(run.output != runCli({QStringLiteral("tune"), QStringLiteral("12edo")}).output);
}

void tst_Cli::sclFileHoldsTheTuning()
{
    const QString file = path(QStringLiteral("19.scl"));
    const QStringList tune{QStringLiteral("tune"), QStringLiteral("19edo"),
                           QStringLiteral("--notes"), QStringLiteral("1-8,12,20")};
    // The printed run is the reference for the pitches in the file.
    const CliRun printed = runCli(tune);
    const CliRun written = runCli(tune + QStringList{QStringLiteral("--scl"), file});
    QCOMPARE(written.exitCode, 0);
    // With --scl the tuning goes to the file and nothing is printed.
    QCOMPARE(written.output, QString());
    QCOMPARE(written.messages, QString());

    const ScalaReading reading = ScalaScale::fromFile(file);
    QVERIFY(reading.ok());
    // The notes are joined by spaces in the description, not by commas as on the command line, and
    // keep their run.
    QCOMPARE(reading.scale.description,
             QStringLiteral("19edo, notes 1-8 12 20, tuned by Corvanth"));
    const Values cents = reportSection(printed.output, QStringLiteral("Cents tuning"));
    // The file leaves out the first note, so ten tuned notes give nine pitches and pitch k - 1
    // belongs to note k.
    QCOMPARE(reading.scale.pitches.size() + 1, cents.size());
    for (std::size_t k = 1; k < cents.size(); ++k)
        QVERIFY(std::fabs(reading.scale.pitches[k - 1].cents() - cents[k]) < 1e-6L);
}

// A consistent scale space tunes to itself: importing a scale and tuning it unweighted gives
// the scale back, pitch for pitch.
void tst_Cli::importThenTuneGivesScaleBack_data()
{
    QTest::addColumn<QString>("scale");

    QTest::newRow("ratios") << "just12.scl";
    QTest::newRow("CRLF") << "crlf.scl";
    QTest::newRow("labels after pitches") << "labels.scl";
    QTest::newRow("cents in every form") << "cents_forms.scl";
    QTest::newRow("terms up to 64 bits") << "big_terms.scl";
}

void tst_Cli::importThenTuneGivesScaleBack()
{
    QFETCH(QString, scale);

    const QString scl = dataFile(QStringLiteral("scl/") + scale);
    const QString cvz = path(QStringLiteral("imported.cvz"));
    const CliRun imported = runCli({QStringLiteral("import"), scl, cvz});
    QCOMPARE(imported.exitCode, 0);
    // Joined into one text, so that a single comparison shows that both streams are empty.
    QCOMPARE(imported.output + imported.messages, QString());

    const CliRun run = runCli({QStringLiteral("tune"), cvz});
    QCOMPARE(run.exitCode, 0);
    // The expected pitches are read from the original Scala file, not from the imported one.
    const ScalaReading reading = ScalaScale::fromFile(scl);
    QVERIFY(reading.ok());
    const Values ratios = reportSection(run.output, QStringLiteral("Decimal tuning"));
    const Values cents = reportSection(run.output, QStringLiteral("Cents tuning"));
    QCOMPARE(ratios.size(), reading.scale.pitches.size() + 1);
    QCOMPARE(cents.size(), ratios.size());
    for (std::size_t k = 1; k < ratios.size(); ++k) {
        const auto &pitch = reading.scale.pitches[k - 1];
        // The ratios are compared relative to the pitch, so the limit is as strict for high
        // pitches as for low ones.
        QVERIFY2(std::fabs(ratios[k] / pitch.ratio() - 1) < 1e-13L, qPrintable(run.output));
        QVERIFY2(std::fabs(cents[k] - pitch.cents()) < 1e-8L, qPrintable(run.output));
    }
}

// Importing over a scale-space file replaces its scale space.
void tst_Cli::importReplacesScaleSpace()
{
    const QString cvz = path(QStringLiteral("old.cvz"));
    // The old pattern has 31 rows and the new one 12, so rows left over from the old one would
    // show in the size.
    QVERIFY(writeScaleSpaceFile(cvz, testsupport::equalDivision(31)));
    const CliRun run = runCli({QStringLiteral("import"), dataFile("scl/just12.scl"), cvz});
    QCOMPARE(run.exitCode, 0);

    const auto file = dbManager::openDatabase(QUrl::fromLocalFile(cvz));
    QVERIFY(file);
    const SizePattern pattern = file->loadPattern();
    QCOMPARE(pattern.size(), std::size_t(12));
    // The first row ends with the interval from the first note to its repetition, an octave.
    QCOMPARE(pattern[0].back(), 2.0L);
    QCOMPARE(pattern[3][0], 1.25L / 1.2L); // from 6/5 up to 5/4
}

// A full file system: the import says so, and leaves no empty or half-made file behind.
void tst_Cli::importOntoFullFileSystem()
{
    QTemporaryDir mountPoint;
    const QByteArray where = QFile::encodeName(mountPoint.path());
    // A file system of 64 kB fills up at once and touches nothing else on the machine. Mounting
    // needs rights that an ordinary run may not have, hence the skip.
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("no tmpfs can be mounted here: a full file system needs root");
    // MNT_DETACH takes the mount away even if a file on it is still open. The guard is declared
    // after the folder and so runs first, before the folder below the mount is deleted.
    const auto unmount = qScopeGuard([&where] { ::umount2(where.constData(), MNT_DETACH); });
    QFile filler(mountPoint.filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1024, 'x');
    // The flush belongs to the condition: a write alone may only reach the buffer of QFile and
    // succeed on a full file system.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();

    const QString target = mountPoint.filePath(QStringLiteral("out.cvz"));
    const CliRun run = runCli({QStringLiteral("import"), dataFile("scl/just12.scl"), target});
    QCOMPARE(run.exitCode, int(CommandLineTuner::Failure));
    QCOMPARE(run.messages,
             QStringLiteral("corvanth-cli: %1: not saved: no space left\n").arg(target));
    // Checks the whole folder, since a leftover could also have a name other than that of the
    // target.
    QCOMPARE(folderEntries(mountPoint.path()), QStringList{QStringLiteral("filler")});
}

// Ctrl+C before or while an import writes: an old file keeps its scale space, a new one is
// not left behind.
void tst_Cli::importInterruptedLeavesNothing_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << false;
    QTest::newRow("over a scale-space file") << true;
}

void tst_Cli::importInterruptedLeavesNothing()
{
    QFETCH(bool, existing);
    const QString scl = path(QStringLiteral("large.scl"));
    QVERIFY(writeLargeScale(scl, 512));
    const QString cvz = path(QStringLiteral("out.cvz"));
    if (existing)
        QVERIFY(writeScaleSpaceFile(cvz, threeNotes));
    const auto before = folderSnapshot(folder->path());

    // Set before the command starts, so the result does not depend on how fast the machine writes.
    const std::atomic_bool interrupt = true;
    const CliRun run = runCli({QStringLiteral("import"), scl, cvz}, &interrupt);
    QCOMPARE(run.exitCode, int(CommandLineTuner::Interrupted));
    QCOMPARE(run.messages,
             QStringLiteral("corvanth-cli: import cancelled; %1 left as it was\n").arg(cvz));
    // Covers both rows: no new file in the one, unchanged bytes in the other.
    QVERIFY(folderSnapshot(folder->path()) == before);
}

// Ctrl+C

void tst_Cli::interruptCancels_data()
{
    // A negative delay means that the interrupt is set before the command starts.
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("toScl");

    QTest::newRow("before the tuning starts") << -1 << false;
    QTest::newRow("while it runs") << 300 << false;
    QTest::newRow("while it runs, writing a Scala scale") << 300 << true;
}

void tst_Cli::interruptCancels()
{
    QFETCH(int, delayMs);
    QFETCH(bool, toScl);

    std::atomic_bool interrupt = delayMs < 0;
    // Declared after the flag it writes to: a jthread joins when it is destroyed, which happens
    // before the flag goes.
    std::jthread pressCtrlC([&interrupt, delayMs] {
        if (delayMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            interrupt = true;
        }
    });
    const QString scl = path(QStringLiteral("cancelled.scl"));
    // The tuning would go on far longer than the 300 ms of delay, so the interrupt meets it while
    // it runs.
    const QStringList arguments =
        endlessTuning + (toScl ? QStringList{QStringLiteral("--scl"), scl} : QStringList{});
    const CliRun run = runCli(arguments, &interrupt);
    QCOMPARE(run.exitCode, int(CommandLineTuner::Interrupted));
    QCOMPARE(run.output, QString());
    QCOMPARE(run.messages, QStringLiteral("corvanth-cli: tuning cancelled\n"));
    // In the row without --scl the file was never asked for; in the other it must not appear for a
    // cancelled tuning.
    QVERIFY(!QFileInfo::exists(scl));
}

// Ctrl+C while a large file loads ends the command there: this file, read to its end, would
// be refused for its missing last row instead.
void tst_Cli::interruptStopsALoad()
{
    const QString cvz = path(QStringLiteral("large.cvz"));
    SizePattern pattern = testsupport::equalDivision(512);
    // Gives a file that can be written but not tuned, so a run that missed the interrupt would end
    // with another exit code and message.
    pattern.pop_back();
    QVERIFY(writeScaleSpaceFile(cvz, pattern));

    const std::atomic_bool interrupt = true;
    const CliRun run = runCli({QStringLiteral("tune"), cvz}, &interrupt);
    QCOMPARE(run.exitCode, int(CommandLineTuner::Interrupted));
    QCOMPARE(run.output, QString());
    QCOMPARE(run.messages, QStringLiteral("corvanth-cli: tuning cancelled\n"));
}

// Progress bar

void tst_Cli::progressBarText_data()
{
    QTest::addColumn<int>("percent");
    // The bar has 40 places and rounds down: 1 per cent is 0.4 of a place and shows none, 99 per
    // cent is 39.6 and shows 39. It is full at 100 only.
    QTest::addColumn<int>("filled");
    QTest::addColumn<QString>("number");

    QTest::newRow("start") << 0 << 0 << "  0%";
    QTest::newRow("one percent") << 1 << 0 << "  1%";
    QTest::newRow("half") << 50 << 20 << " 50%";
    QTest::newRow("almost") << 99 << 39 << " 99%";
    QTest::newRow("done") << 100 << 40 << "100%";
    // Values outside 0 to 100 are drawn as the nearer end.
    QTest::newRow("beyond, as a one-note tuning may report") << 150 << 40 << "100%";
    QTest::newRow("below") << -7 << 0 << "  0%";
}

void tst_Cli::progressBarText()
{
    QFETCH(int, percent);
    QFETCH(int, filled);
    QFETCH(QString, number);

    // The number is padded to the width of "100%", so the text is 47 characters long at any
    // percentage and a new one covers the old.
    const QString expected =
        u'[' + QString(filled, u'#') + QString(40 - filled, u' ') + QStringLiteral("] ") + number;
    QCOMPARE(ProgressBar::text(percent), expected);

    ProgressBar bar;
    // Nothing has been drawn yet, so there is nothing to blank out.
    QCOMPARE(bar.clear(), QString());
    QCOMPARE(bar.update(percent), u'\r' + expected);
    // The same percentage again gives no text, which spares the terminal repeated drawing.
    QCOMPARE(bar.update(percent), QString());
    // Goes back to the start of the line, writes 49 blanks over the 47 characters and goes back
    // again, so that the next text starts in the first column.
    QCOMPARE(bar.clear(), u'\r' + QString(expected.size() + 2, u' ') + u'\r');
}

void tst_Cli::progressBarOnlyWhenShown()
{
    const QStringList tune{QStringLiteral("tune"), QStringLiteral("12edo")};
    // The last argument says whether the bar is shown.
    const CliRun quiet = runCli(tune, nullptr, false);
    QCOMPARE(quiet.messages, QString());

    const CliRun shown = runCli(tune, nullptr, true);
    QCOMPARE(shown.exitCode, 0);
    // The bar belongs to the messages and must leave the printed tuning as it is.
    QCOMPARE(shown.output, quiet.output);
    QVERIFY2(shown.messages.startsWith(u'\r' + ProgressBar::text(0)), qPrintable(shown.messages));
    // The bar is gone before the tuning is printed: the line ends blank, back at its start.
    QVERIFY(
        shown.messages.endsWith(u'\r' + QString(ProgressBar::text(0).size() + 2, u' ') + u'\r'));
}

// The executable

void tst_Cli::executableStreamsAndExitCodes_data()
{
    // The exit codes are plain numbers here, because they are what a shell script sees: 0 for
    // success, 1 for a failure and 2 for wrong usage.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("printsOutput");
    QTest::addColumn<bool>("printsMessages");

    QTest::newRow("version") << QStringList{"--version"} << 0 << true << false;
    QTest::newRow("help") << QStringList{"help", "tune"} << 0 << true << false;
    QTest::newRow("tuning, no progress bar on a pipe")
        << QStringList{"tune", "12edo", "--weights", "benedetti"} << 0 << true << false;
    QTest::newRow("unknown option") << QStringList{"tune", "--frobnicate"} << 2 << false << true;
    QTest::newRow("missing file") << QStringList{"tune", "absent.cvz"} << 1 << false << true;
}

void tst_Cli::executableStreamsAndExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, printsOutput);
    QFETCH(bool, printsMessages);

    QProcess process;
    ProcessGuard guard{process};
    // QProcess gives the child pipes for both streams, so the program finds no terminal and draws
    // no bar.
    process.start(QStringLiteral(CORVANTH_CLI), arguments);
    QVERIFY(process.waitForFinished(60000));
    // The exit code means something only after a normal exit, so this is checked first.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const QString messages = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(!output.isEmpty(), printsOutput);
    QCOMPARE(!messages.isEmpty(), printsMessages);
    // The program's streams carry what the tuner writes, nothing more.
    const CliRun inProcess = runCli(arguments);
    QCOMPARE(output, inProcess.output);
    QCOMPARE(messages, inProcess.messages);
}

// On a terminal the progress bar shows; Ctrl+C then cancels the tuning and ends the program
// with 130 and a short message.
void tst_Cli::executableCtrlC()
{
    PseudoTerminal terminal;
    QVERIFY(terminal.isOpen());
    QProcess process;
    ProcessGuard guard{process};
    const int slave = terminal.slaveFd();
    // Runs in the child between fork and exec, where only calls such as dup2 are allowed. It puts
    // the terminal in place of the pipe QProcess made for standard error; standard output stays a
    // pipe.
    process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    process.start(QStringLiteral(CORVANTH_CLI), endlessTuning);
    QVERIFY(process.waitForStarted());
    // The child has its own copy by now. Keeping this one would hide the end of the terminal from
    // readUntil after the program has gone.
    terminal.closeSlave();

    // The bar is drawn once the tuning runs, so the handler is in place by then.
    const QByteArray bar = ProgressBar::text(0).toLatin1();
    QVERIFY2(terminal.readUntil(bar, 60000).contains(bar), "no progress bar on the terminal");
    // Sent by process id: the terminal was opened with O_NOCTTY and does not turn a typed Ctrl+C
    // into a signal for the child.
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(60000));
    // A program killed by the signal would count as crashed; a normal exit shows that it handled
    // the signal and ended by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), int(CommandLineTuner::Interrupted));
    // The text still holds the bar read before, so the message is searched for within it and not
    // compared as a whole.
    QVERIFY(
        terminal.readUntil("tuning cancelled", 10000).contains("corvanth-cli: tuning cancelled"));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

// Ctrl+C or SIGTERM while the executable writes a large import: the file it was writing is
// gone, and nothing else is left.
void tst_Cli::executableImportSignals_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void tst_Cli::executableImportSignals()
{
    QFETCH(int, signal);
    const QString scl = path(QStringLiteral("large.scl"));
    // The largest scale takes long enough to write for the signal to arrive in the middle.
    QVERIFY(writeLargeScale(scl, 4096));
    QProcess process;
    ProcessGuard guard{process};
    process.start(QStringLiteral(CORVANTH_CLI),
                  {QStringLiteral("import"), scl, path(QStringLiteral("out.cvz"))});
    QVERIFY(process.waitForStarted());

    // The output is written under a name of its own until it is complete.
    const QDeadlineTimer deadline(60000);
    // large.scl is the first entry, so a second one shows that writing has begun. The loop also
    // ends when the program does, so that an early failure need not wait for the deadline.
    while (folderEntries(folder->path()).size() < 2 && !deadline.hasExpired() &&
           process.state() == QProcess::Running)
        QTest::qWait(5);
    // Tells the loop's ways of ending apart, and lists the folder if no output ever appeared.
    QVERIFY2(folderEntries(folder->path()).size() >= 2,
             qPrintable(folderEntries(folder->path()).join(u' ')));
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), int(CommandLineTuner::Interrupted));
    // Neither the target nor the file under its temporary name may remain.
    QCOMPARE(folderEntries(folder->path()), QStringList{QStringLiteral("large.scl")});
}

// A shorter note after a longer one must not leave the end of the longer on the line.
void tst_Cli::progressBarNoteBlanksWhatItReplaces()
{
    ProgressBar bar;
    const QString bar10 = ProgressBar::text(10);
    // The note follows the bar after two spaces and is 20 characters long.
    QCOMPARE(bar.update(10, QStringLiteral("about 2 min 5 s left")),
             u'\r' + bar10 + QStringLiteral("  about 2 min 5 s left"));
    // This note has 14 characters, so 6 blanks cover the rest of the one before.
    QCOMPARE(bar.update(10, QStringLiteral("about 9 s left")),
             u'\r' + bar10 + QStringLiteral("  about 9 s left") + QString(6, u' '));
    QCOMPARE(bar.update(10, QStringLiteral("about 9 s left")), QString());
    // An update without a note keeps the last one, and the 6 blanks go on with it.
    QCOMPARE(bar.update(11),
             u'\r' + ProgressBar::text(11) + QStringLiteral("  about 9 s left") + QString(6, u' '));
    // Blanks for the widest line drawn: the bar, 22 characters for two spaces and the longer note,
    // and 2 more, which makes 71.
    QCOMPARE(bar.clear(), u'\r' + QString(bar10.size() + 22 + 2, u' ') + u'\r');
}

// --dial auto against runs at fixed dials: the tuning printed is that of the dial it names,
// the lines on standard error list every dial tried, and JSON holds the same steps.
void tst_Cli::autoDialChoosesAndReports_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("autoOptions");
    // The window's Auto Dial threshold, 0 for none stored.
    QTest::addColumn<double>("storedThreshold");
    // The threshold and the first dial the run has to use, whether they come from an option, from
    // the stored setting or from the defaults 0.001 and 500.
    QTest::addColumn<double>("threshold");
    QTest::addColumn<int>("start");
    const QStringList nine{"--range", "9", "--weights", "benedetti"};

    QTest::newRow("9 notes, default threshold") << nine << QStringList{} << 0.0 << 0.001 << 500;
    QTest::newRow("9 notes, coarse threshold")
        << nine << QStringList{"--auto-threshold", "0.5"} << 0.0 << 0.5 << 500;
    QTest::newRow("the window's threshold") << nine << QStringList{} << 0.5 << 0.5 << 500;
    QTest::newRow("given over the window's threshold")
        << nine << QStringList{"--auto-threshold", "0.002"} << 0.5 << 0.002 << 500;
    QTest::newRow("from dial 800")
        << nine << QStringList{"--auto-from", "800"} << 0.0 << 0.001 << 800;
    // 1000 is the top of the dial, so no second dial is left to compare with.
    QTest::newRow("from the top: one dial")
        << nine << QStringList{"--auto-from=1000"} << 0.0 << 0.001 << 1000;
    QTest::newRow("uniform: one dial")
        << QStringList{"--range", "13"} << QStringList{} << 0.0 << 0.001 << 500;
}

void tst_Cli::autoDialChoosesAndReports()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, autoOptions);
    QFETCH(double, storedThreshold);
    QFETCH(double, threshold);
    QFETCH(int, start);
    // Clears the stored threshold on every way out; otherwise it would reach the rows that expect
    // the default.
    const auto forget = qScopeGuard([] { autoDialPreferences::clear(); });
    if (storedThreshold > 0) {
        AutoDialSettings stored;
        stored.thresholdCents = storedThreshold;
        autoDialPreferences::store(stored);
    }
    const QStringList base = QStringList{"tune", "12edo"} + options;
    const CliRun text = runCli(base + autoOptions + QStringList{"--dial", "auto"});
    QCOMPARE(text.exitCode, int(CommandLineTuner::Success));
    // Tied to the end of the text, so the chosen dial has to be the last message, after the lines
    // for the dials tried.
    const QRegularExpression chosen(QStringLiteral("dial (\\d+) chosen \\((.*)\\)\n$"));
    const QRegularExpressionMatch match = chosen.match(text.messages);
    QVERIFY2(match.hasMatch(), qPrintable(text.messages));
    const int dial = match.captured(1).toInt();

    // The same command with the chosen dial given as a number: choosing it automatically must not
    // change the tuning.
    QStringList fixedDial = base;
    fixedDial << QStringLiteral("--dial") << QString::number(dial);
    const CliRun reference = runCli(fixedDial);
    QCOMPARE(text.output, reference.output);

    const CliRun json =
        runCli(base + autoOptions + QStringList{"--dial", "auto", "--format", "json"});
    QCOMPARE(json.exitCode, int(CommandLineTuner::Success));
    const QJsonObject settings =
        QJsonDocument::fromJson(json.output.toUtf8()).object().value("settings").toObject();
    QCOMPARE(settings.value("dial").toInt(), dial);
    const QJsonObject autoDial = settings.value("autoDial").toObject();
    QCOMPARE(autoDial.value("thresholdCents").toDouble(), threshold);
    const QJsonArray steps = autoDial.value("steps").toArray();
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.last().toObject().value("dial").toInt(), dial);
    // The first dial has none before it, so its change is null and not 0, which would read as
    // settled.
    QVERIFY(steps.first().toObject().value("changeCents").isNull());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QJsonObject step = steps[i].toObject();
        // The dial rises by 50 and is held at 1000: from 500 the steps are 500, 550, 600 and so
        // on, at most 11 of them, and from 800 at most 5.
        const int stepDial = std::min(start + 50 * int(i), 1000);
        QCOMPARE(step.value("dial").toInt(), stepDial);
        QVERIFY2(text.messages.contains(QStringLiteral("corvanth-cli: dial %1: ").arg(stepDial)),
                 qPrintable(text.messages));
        // Every step before the last changed some note by the threshold or more.
        if (i > 0 && i + 1 < steps.size())
            QVERIFY(step.value("changeCents").toDouble() >= threshold);
    }
    // Only a settled search promises a last change below the threshold. A search can also end
    // otherwise, and a single step has no change to look at.
    if (autoDial.value("end").toString() == QStringLiteral("settled") && steps.size() > 1)
        QVERIFY(steps.last().toObject().value("changeCents").toDouble() < threshold);
}

CORVANTH_TEST_CLASS(tst_Cli)
#include "tst_cli.moc"
