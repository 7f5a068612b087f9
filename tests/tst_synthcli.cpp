/*
 * Runs corvanth-cli commands through runCli and checks the exit code, the output, the messages and
 * the files left in a temporary folder. The usage rows expect a refusal that leaves nothing
 * behind. The agreement test gives the same settings to tune and to frequencies, then holds the
 * binary dump, the JSON document and the text table against each other key by key. The last test
 * writes four kinds of file in one run and then tries a path that a folder occupies.
 */
#include "cli/commandlinetuner.h"
#include "support/clirun.h"
#include "support/testsuite.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using clirun::CliRun;
using clirun::runCli;

namespace {

// A file that cannot be opened gives an empty array, so a missing dump shows up as a wrong size in
// the caller.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The synthesizer side of corvanth-cli: the keyboard options, frequencies and the files.
class tst_SynthCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void frequenciesAgreeWithTheDump_data();
    void frequenciesAgreeWithTheDump();
    void filesTogether();
};

void tst_SynthCli::initTestCase()
{
    // Qt Test runs none of the test functions when initTestCase fails, so no command is started
    // unless this check holds.
    QVERIFY(testsupport::libraryFolderIsIsolated());
}

void tst_SynthCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // The period must be one of the notes listed by --notes and come after the first: with 1,4
    // tuned, 3 is neither.
    QTest::newRow("period not tuned")
        << QStringList{"frequencies", "12edo", "--notes", "1,4", "--period", "3"}
        << "--period: note 3 is not a tuned note after the first";
    QTest::newRow("period 1") << QStringList{"tune", "12edo", "--kbm", "x.kbm", "--period", "1"}
                              << "invalid value \"1\" for --period";
    // MIDI keys run from 0 to 127, so 128 is the first value past the end.
    QTest::newRow("key 128") << QStringList{"frequencies", "12edo", "--key-of-note1", "128"}
                             << "invalid value \"128\" for --key-of-note1";
    QTest::newRow("reference key negative")
        << QStringList{"frequencies", "12edo", "--reference-key", "-1"}
        << "invalid value \"-1\" for --reference-key";
    QTest::newRow("reference Hz with a comma")
        << QStringList{"frequencies", "12edo", "--reference-hz", "440,5"}
        << "invalid value \"440,5\" for --reference-hz";
    QTest::newRow("reference Hz too high")
        << QStringList{"frequencies", "12edo", "--reference-hz", "20000"}
        << "invalid value \"20000\" for --reference-hz";
    QTest::newRow("bad format") << QStringList{"frequencies", "12edo", "--format", "xml"}
                                << "invalid value \"xml\" for --format: expected text or json";
    // An option that belongs to another subcommand is unknown here, not silently ignored.
    QTest::newRow("files are tune's")
        << QStringList{"frequencies", "12edo", "--syx", "a.syx"} << "Unknown option 'syx'";
    QTest::newRow("port is send's")
        << QStringList{"tune", "12edo", "--port", "synth"} << "Unknown option 'port'";
    QTest::newRow("empty path") << QStringList{"tune", "12edo", "--tun", ""}
                                << "--tun needs the path of the file to write";
    QTest::newRow("one tuned note")
        << QStringList{"tune", "12edo", "--notes", "3", "--syx", "a.syx"}
        << "a keyboard needs a tuning of at least two notes";
    QTest::newRow("no scale space")
        << QStringList{"frequencies"} << "frequencies needs a scale-space file or a library name";
}

void tst_SynthCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QTemporaryDir folder;
    // Bare file names are moved into the temporary folder, so a file written in spite of the error
    // would be caught by the emptiness check below. The empty --tun path has no such ending and
    // reaches the command unchanged.
    for (QString &argument : arguments) {
        if (argument.endsWith(QLatin1String(".syx")) || argument.endsWith(QLatin1String(".kbm")))
            argument = folder.filePath(argument);
    }
    const CliRun run = runCli(arguments);
    // Exit code 2 stands for a command line that cannot be used; a file that cannot be written
    // gives 1, as filesTogether checks.
    QCOMPARE(run.exitCode, 2);
    // Only the start is compared, so further text may follow the expected message.
    QVERIFY2(run.messages.startsWith(QStringLiteral("corvanth-cli: ") + message),
             qPrintable(run.messages));
    QCOMPARE(run.output, QString());
    QVERIFY(QDir(folder.path()).isEmpty());
}

// The printed table and the dump written for the same settings hold the same keys.
void tst_SynthCli::frequenciesAgreeWithTheDump_data()
{
    // The arguments leave out the subcommand, because the test puts both tune and frequencies in
    // front of them.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("clamps");

    QTest::newRow("12edo") << QStringList{"12edo"} << false;
    QTest::newRow("1/1 on 57, 440 on 69")
        << QStringList{"12edo", "--key-of-note1", "57", "--reference-key",
                       "69",    "--reference-hz", "440"}
        << false;
    // Seven degrees to the fifth climb past the top on the highest keys.
    QTest::newRow("fifth as the period, clamped")
        << QStringList{"12edo", "--period", "8", "--reference-hz", "300.5"} << true;
}

void tst_SynthCli::frequenciesAgreeWithTheDump()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, clamps);

    QTemporaryDir folder;
    const QString syx = folder.filePath(QStringLiteral("t.syx"));
    QCOMPARE(runCli(QStringList{"tune"} + arguments + QStringList{"--syx", syx}).exitCode, 0);
    const QByteArray dump = fileBytes(syx);
    // 22 bytes come before the key data, 128 keys take 3 bytes each and 2 bytes follow: 22 + 384 +
    // 2 = 408. The check also keeps the indexing further down within the array.
    QCOMPARE(dump.size(), 408);

    const CliRun json =
        runCli(QStringList{"frequencies"} + arguments + QStringList{"--format", "json"});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject document = QJsonDocument::fromJson(json.output.toUtf8()).object();
    const int clamped = document.value("clampedKeys").toInt();
    QCOMPARE(clamped > 0, clamps);
    const QJsonArray keys = document.value("keys").toArray();
    QCOMPARE(keys.size(), 128);

    // No --format is given here, so this run also shows that text is the default.
    const CliRun text = runCli(QStringList{"frequencies"} + arguments);
    QCOMPARE(text.exitCode, 0);
    const QStringList lines = text.output.split(u'\n', Qt::SkipEmptyParts);
    // One heading and 128 keys, which is why key k is found at lines.at(k + 1).
    QCOMPARE(lines.size(), 129);
    QCOMPARE(lines.first(), QStringLiteral("key  frequency Hz  cents from 440 Hz  note  fraction"));
    QCOMPARE(text.messages,
             clamps ? QStringLiteral("corvanth-cli: %1 of the 128 keys lie beyond what MIDI tuning "
                                     "holds and were clamped to its range\n")
                          .arg(clamped)
                    : QString());
    // Runs for the clamped row alone. The bounds are the pitch of key 0 with A at 440 Hz, about
    // 8.1758 Hz, and that of a key 128 just past the top, which must not be reached.
    for (int key = 0; key < 128 && clamps; ++key) {
        const double hz = keys.at(key).toObject().value("hz").toDouble();
        QVERIFY(hz >= 8.1757989 && hz < 13289.75);
    }
    QCOMPARE(json.messages, text.messages);

    for (int key = 0; key < 128; ++key) {
        const QJsonObject entry = keys.at(key).toObject();
        QCOMPARE(entry.value("key").toInt(), key);
        const int note = entry.value("note").toInt();
        const int fraction = entry.value("fraction").toInt();
        // For key 60 the three bytes are at 202, 203 and 204: the note, then the high and low
        // seven bits of the fraction. High 64 and low 0 make 8192, half a semitone.
        QCOMPARE(note, int(dump[22 + 3 * key]));
        QCOMPARE(fraction, int(dump[23 + 3 * key]) * 128 + int(dump[24 + 3 * key]));
        const double hz = entry.value("hz").toDouble();
        const double cents = entry.value("centsFrom440").toDouble();
        // The cents are the key's offset from its own place in 12 equal steps with key 69 at 440
        // Hz, not its distance from 440 Hz. Key 69 with 100 cents must therefore give about 466.16
        // Hz.
        QVERIFY(std::fabs(440 * std::exp2((key - 69 + cents / 100) / 12) / hz - 1) < 1e-12);
        const QStringList fields = lines.at(key + 1).split(u' ', Qt::SkipEmptyParts);
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields.at(0).toInt(), key);
        // Half a unit of the sixth decimal for the frequency, and of the fourth for the cents
        // below, is what rounding in the table may cost.
        QVERIFY(std::fabs(fields.at(1).toDouble() - hz) <= 5e-7);
        QVERIFY(std::fabs(fields.at(2).toDouble() - cents) <= 5e-5);
        QCOMPARE(fields.at(3).toInt(), note);
        QCOMPARE(fields.at(4).toInt(), fraction);
    }
}

// One tune writes every file asked for, and prints nothing.
void tst_SynthCli::filesTogether()
{
    QTemporaryDir folder;
    const QStringList names{"a.scl", "a.kbm", "a.tun", "a.syx"};
    const CliRun run = runCli({"tune", "12edo", "--scl", folder.filePath("a.scl"), "--kbm",
                               folder.filePath("a.kbm"), "--tun", folder.filePath("a.tun"), "--syx",
                               folder.filePath("a.syx")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QString());
    QCOMPARE(run.messages, QString());
    QStringList written = QDir(folder.path()).entryList(QDir::Files);
    // Both lists are sorted so that the comparison depends on the set of names and not on
    // directory order; an extra listed file fails it too.
    written.sort();
    QStringList expected = names;
    expected.sort();
    QCOMPARE(written, expected);

    // A folder in the way is refused, and named.
    QVERIFY(QDir(folder.path()).mkdir("b.tun"));
    const CliRun refused = runCli({"tune", "12edo", "--tun", folder.filePath("b.tun")});
    QCOMPARE(refused.exitCode, 1);
    // The path passed in is complete, yet the message carries just the file name.
    QCOMPARE(refused.messages,
             QStringLiteral("corvanth-cli: cannot write \"b.tun\": a folder, not a file\n"));
}

CORVANTH_TEST_CLASS(tst_SynthCli)
#include "tst_synthcli.moc"
