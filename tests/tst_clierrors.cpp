/*
 * Runs the tune command in-process through a CLI helper and checks what it prints as JSON, as
 * text, and when options are refused. jsonOf() adds the JSON options to an argument list and hands
 * the parsed root object to the tests, while tune() gives them the raw exit code, output and
 * messages. The JSON is checked on its own first, for exact key sets and consistent numbers, and
 * then serves as the reference from which the expected text lines are built. The tests share no
 * state, so they can run alone or in any order.
 */
#include "cli/commandlinetuner.h"
#include "model/tuninganalysis.h"
#include "support/clirun.h"
#include "support/testsuite.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

namespace {

using Run = clirun::CliRun;

Run tune(const QStringList &arguments)
{
    return clirun::runCli(QStringList{QStringLiteral("tune")} + arguments);
}

// The field exists and has the JSON type; for Double, an integer-valued number counts too.
bool hasField(const QJsonObject &object, const char *name, QJsonValue::Type type)
{
    // A missing key yields a value of type Undefined, so the one type comparison below catches
    // absent fields as well as fields of the wrong type.
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.type() != type) {
        qWarning("field %s: type %d, expected %d", name, int(value.type()), int(type));
        return false;
    }
    return true;
}

// The match is exact: an additional key fails as much as a missing one, so a new JSON field has to
// be added to the lists in jsonHasEveryField(). Both lists are sorted first, which makes their
// order irrelevant.
bool hasKeys(const QJsonObject &object, QStringList keys)
{
    QStringList present = object.keys();
    present.sort();
    keys.sort();
    if (present != keys)
        qWarning("keys %s, expected %s", qPrintable(present.join(u',')),
                 qPrintable(keys.join(u',')));
    return present == keys;
}

// Accepts null or an object with exactly these three numbers. Any other kind of value becomes an
// empty object in toObject() and then fails the key check.
bool nullOrInterval(const QJsonValue &value)
{
    if (value.isNull())
        return true;
    const QJsonObject object = value.toObject();
    return hasKeys(object, {"from", "to", "errorCents"}) &&
           hasField(object, "from", QJsonValue::Double) &&
           hasField(object, "to", QJsonValue::Double) &&
           hasField(object, "errorCents", QJsonValue::Double);
}

// A failed run or unreadable output is only logged here. The object is then empty or lacks fields,
// so it is the caller's checks that fail, with the reason already in the log.
QJsonObject jsonOf(const QStringList &arguments)
{
    const Run run =
        tune(arguments + QStringList{QStringLiteral("--format"), QStringLiteral("json")});
    if (run.exitCode != 0)
        qWarning("exit %d: %s", run.exitCode, qPrintable(run.messages));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.output.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON: %s", qPrintable(error.errorString()));
    return document.object();
}

} // namespace

// Qt Test runs each slot whose name ends in _data first and then calls the slot of the same name
// once per row it added.
class tst_CliErrors : public QObject
{
    Q_OBJECT

private slots:
    void jsonHasEveryField_data();
    void jsonHasEveryField();
    void jsonAgreesWithText();
    void textStaysTheDefault();
    void badOptions_data();
    void badOptions();
};

void tst_CliErrors::jsonHasEveryField_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("noteCount");
    // Thirteen notes, one more than the 12 of a period, make 13 * 12 / 2 = 78 intervals.
    QTest::newRow("12edo, every note") << QStringList{"12edo"} << 13;
    QTest::newRow("selected and fixed notes, Benedetti")
        << QStringList{"12edo", "--notes", "1,5,8,13", "--fixed", "8", "--weights", "benedetti"}
        << 4;
    // The edge case: 1 * 0 / 2 = 0 intervals, so the largest error has to be null.
    QTest::newRow("one note: no interval") << QStringList{"12edo", "--notes", "3"} << 1;
}

void tst_CliErrors::jsonHasEveryField()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, noteCount);
    const QJsonObject root = jsonOf(arguments);
    QVERIFY(hasKeys(root, {"settings", "notes", "intervals", "summary"}));

    const QJsonObject settings = root.value("settings").toObject();
    QVERIFY(hasKeys(settings,
                    {"scaleSpace", "notesPerPeriod", "range", "notes", "fixed", "weightFunction",
                     "attenuation", "dial", "dialMaximum", "cutoff", "unweighted"}));
    // The two fixed values hold for each row because all of them tune 12edo; a row with another
    // scale space would need columns for these.
    QCOMPARE(settings.value("scaleSpace").toString(), QStringLiteral("12edo"));
    QCOMPARE(settings.value("notesPerPeriod").toInt(), 12);
    QCOMPARE(settings.value("notes").toArray().size(), noteCount);
    QVERIFY(hasField(settings, "unweighted", QJsonValue::Bool));
    QVERIFY(hasField(settings, "cutoff", QJsonValue::Double));

    const QJsonArray notes = root.value("notes").toArray();
    QCOMPARE(notes.size(), noteCount);
    for (qsizetype k = 0; k < notes.size(); ++k) {
        const QJsonObject note = notes.at(k).toObject();
        QVERIFY(
            hasKeys(note, {"note", "ratio", "cents", "fraction", "stepCents", "deviationCents"}));
        // Note k of the result belongs to entry k of the settings' note list, so both arrays must
        // keep the same order.
        QCOMPARE(note.value("note").toInt(), settings.value("notes").toArray().at(k).toInt());
        // Cents are 1200 times the base-2 logarithm of the ratio: 2 gives 1200, 1.5 about 701.955.
        // A ratio of 0 gives an infinite difference and fails too.
        QVERIFY(std::fabs(note.value("cents").toDouble() -
                          1200 * std::log2(note.value("ratio").toDouble())) < 1e-9);
        QVERIFY(note.value("fraction").isNull() || note.value("fraction").isString());
        // Exactly the first note has no step size; a null later on, or a number at k = 0, fails.
        QCOMPARE(note.value("stepCents").isNull(), k == 0);
    }

    const QJsonArray intervals = root.value("intervals").toArray();
    // One interval per pair of notes: 4 notes give 4 * 3 / 2 = 6.
    QCOMPARE(intervals.size(), noteCount * (noteCount - 1) / 2);
    for (const QJsonValue &value : intervals) {
        const QJsonObject interval = value.toObject();
        QVERIFY(hasKeys(interval, {"from", "to", "target", "tuned", "errorCents", "weight"}));
        QVERIFY(interval.value("from").toInt() < interval.value("to").toInt());
        // Tuned minus target, in cents.
        QVERIFY(std::fabs(interval.value("errorCents").toDouble() -
                          1200 * std::log2(interval.value("tuned").toDouble() /
                                           interval.value("target").toDouble())) < 1e-9);
    }

    const QJsonObject summary = root.value("summary").toObject();
    QVERIFY(hasKeys(summary, {"weightedRmsCents", "largest", "withinOneCent", "withinFiveCents",
                              "intervalCount", "periodDrift"}));
    QCOMPARE(summary.value("intervalCount").toInt(), intervals.size());
    QVERIFY(nullOrInterval(summary.value("largest")));
    QVERIFY(nullOrInterval(summary.value("periodDrift")));
    QCOMPARE(summary.value("largest").isNull(), intervals.isEmpty());
    // An interval within one cent is also within five, so the first count can't exceed the second.
    QVERIFY(summary.value("withinOneCent").toInt() <= summary.value("withinFiveCents").toInt());
}

void tst_CliErrors::jsonAgreesWithText()
{
    const QJsonObject root = jsonOf({"12edo"});
    const Run text = tune({"12edo", "--errors"});
    QCOMPARE(text.exitCode, 0);
    const QStringList lines = text.output.split(u'\n');

    // The cents of the tuning, 15 significant digits in the text.
    const qsizetype cents = lines.indexOf(QStringLiteral("Cents tuning"));
    // indexOf() gives -1 for a missing heading; 0 is refused as well, since the heading is not the
    // first line of the output.
    QVERIFY(cents > 0);
    const QJsonArray notes = root.value("notes").toArray();
    // Note k stands k + 1 lines below the heading. A value such as 1200 keeps 11 decimals at 15
    // digits, well inside the tolerance.
    for (qsizetype k = 0; k < notes.size(); ++k)
        QVERIFY(std::fabs(lines.at(cents + 1 + k).toDouble() -
                          notes.at(k).toObject().value("cents").toDouble()) < 1e-9);

    // The summary as the text words it, from the JSON's numbers.
    const QJsonObject summary = root.value("summary").toObject();
    const QJsonObject largest = summary.value("largest").toObject();
    const QJsonObject drift = summary.value("periodDrift").toObject();
    const int count = summary.value("intervalCount").toInt();
    const qsizetype errors = lines.indexOf(QStringLiteral("Errors"));
    QVERIFY(errors > cents);
    // Each arg() fills the lowest placeholder still open, so the calls must follow the order
    // cents, from, to.
    const QStringList expected{QStringLiteral("Weighted RMS error: %1 cents")
                                   .arg(centsText(summary.value("weightedRmsCents").toDouble())),
                               QStringLiteral("Largest error: %1 cents, notes %2-%3")
                                   .arg(signedCentsText(largest.value("errorCents").toDouble()))
                                   .arg(largest.value("from").toInt())
                                   .arg(largest.value("to").toInt()),
                               QStringLiteral("Within 1 cent: %1 of %2 intervals")
                                   .arg(summary.value("withinOneCent").toInt())
                                   .arg(count),
                               QStringLiteral("Within 5 cents: %1 of %2 intervals")
                                   .arg(summary.value("withinFiveCents").toInt())
                                   .arg(count),
                               QStringLiteral("Period drift: %1 cents, notes %2-%3")
                                   .arg(signedCentsText(drift.value("errorCents").toDouble()))
                                   .arg(drift.value("from").toInt())
                                   .arg(drift.value("to").toInt())};
    // mid() returns a shorter list if lines are missing, so truncated output fails the comparison
    // instead of reading past the end.
    QCOMPARE(lines.mid(errors + 1, expected.size()), expected);

    // Ten worst intervals under their column names, the largest first, none worse further down.
    const qsizetype worst = lines.indexOf(QStringLiteral("Worst intervals"));
    QVERIFY(worst > errors);
    QCOMPARE(lines.at(worst + 1),
             QStringLiteral("From\tTo\tTarget (c)\tTuned (c)\tError (c)\tWeight"));
    // Columns are found by position: 0 and 1 are the notes, 4 is the error.
    const QStringList first = lines.at(worst + 2).split(u'\t');
    QCOMPARE(first.at(0).toInt(), largest.value("from").toInt());
    QCOMPARE(first.at(1).toInt(), largest.value("to").toInt());
    // Starts above any error to be expected, so that the first row passes.
    double previous = 1e9;
    for (int row = 0; row < 10; ++row) {
        // Rows are ranked by size of the error whatever its sign; equal errors may follow each
        // other.
        const double error = std::fabs(lines.at(worst + 2 + row).split(u'\t').at(4).toDouble());
        QVERIFY(error <= previous);
        previous = error;
    }
    // Heading, column names and ten rows end at index worst + 11; the empty string that split()
    // leaves after the last line feed makes the size worst + 13. Anything printed after the table
    // would break this.
    QCOMPARE(lines.size(), worst + 2 + 10 + 1); // and the final line feed
}

void tst_CliErrors::textStaysTheDefault()
{
    const Run plain = tune({"12edo"});
    const Run text = tune({"12edo", "--format", "text"});
    const Run errors = tune({"12edo", "--errors"});
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(text.output, plain.output);
    // The error report may only be appended: the plain output comes first unchanged, then one more
    // line feed and the heading.
    QVERIFY(errors.output.startsWith(plain.output + u'\n' + QStringLiteral("Errors\n")));
    QVERIFY(!plain.output.contains(QStringLiteral("Errors")));
}

// The expected messages are whole first lines including the line feed; badOptions() compares them
// as a prefix, so further text may follow.
void tst_CliErrors::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown format")
        << QStringList{"12edo", "--format", "xml"}
        << "corvanth-cli: invalid value \"xml\" for --format: expected text or json\n";
    QTest::newRow("json and a Scala file")
        << QStringList{"12edo", "--format", "json", "--scl", "out.scl"}
        << "corvanth-cli: --format json prints the tuning and --scl writes it: choose one\n";
}

void tst_CliErrors::badOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Run run = tune(arguments);
    QCOMPARE(run.exitCode, int(CommandLineTuner::UsageError));
    // A refused command must leave standard output empty, so that a program reading the JSON never
    // gets part of a tuning.
    QVERIFY(run.output.isEmpty());
    QVERIFY2(run.messages.startsWith(message), qPrintable(run.messages));
}

CORVANTH_TEST_CLASS(tst_CliErrors)
#include "tst_clierrors.moc"
