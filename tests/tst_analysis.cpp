/*
 * Checks how the errors of a tuning are worked out and put into words. A test builds a request for
 * three or twelve notes, hands it to TuningAnalysis::analyse with one ratio per note and the
 * number of notes in a period, and reads back the rows, the notes and the summary. The expected
 * numbers come from hand calculation or from referenceErrors, a second and simpler calculation of
 * the same errors. The nearest-fraction search and the cents texts run from data tables, and no
 * test leaves state behind for the next.
 */
#include "model/nearestfraction.h"
#include "model/tuninganalysis.h"
#include "support/testsuite.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

// Lets a table column carry an optional fraction, so that "no fraction found" is a value a row can
// expect.
Q_DECLARE_METATYPE(std::optional<Fraction>)

namespace {

// Three notes repeating every two: 5/4 and 3/2 from note 1, 6/5 between the upper two with
// twice the weight, tuned as 12 equal steps would (400 and 700 cents).
TuningRequest threeNoteRequest()
{
    TuningRequest request;
    request.notes = {0, 1, 2};
    // Row i starts at the interval to note i + 1, so the interval from i to j sits at [i][j - i -
    // 1]: 6/5, between notes 1 and 2, is [1][0]. The last note has no row of its own.
    request.pattern = {{Interval(5.0L / 4, 1), Interval(3.0L / 2, 1)}, {Interval(6.0L / 5, 2)}};
    return request;
}

std::vector<long double> equalTemperedThirdAndFifth()
{
    // A twelfth in the exponent is 100 cents, so 4/12 gives 400 cents and 7/12 gives 700.
    return {1, exp2l(4.0L / 12), exp2l(7.0L / 12)};
}

// The plain reference: every pair written out, nothing shared with the analysis.
struct ReferenceErrors
{
    // In the order (0,1), (0,2), ..., (1,2), ..., which the rows of the analysis have to share to
    // be compared index by index.
    std::vector<double> errors;
    double weightedRms = 0;
    double largest = 0;
};

// Needs a pattern that covers each pair of the tuning, since it indexes without checking, and
// weights whose sum is above zero, since it divides by that sum.
ReferenceErrors referenceErrors(const TuningRequest &request,
                                const std::vector<long double> &tuning)
{
    ReferenceErrors reference;
    double weighted = 0;
    double weights = 0;
    for (std::size_t i = 0; i < tuning.size(); ++i) {
        for (std::size_t j = i + 1; j < tuning.size(); ++j) {
            const Interval &target = request.pattern[i][j - i - 1];
            const double tunedCents =
                1200 * std::log2(double(tuning[j])) - 1200 * std::log2(double(tuning[i]));
            // Positive when the tuned interval is wider than its target: 400 cents against 386.314
            // gives +13.686.
            const double error = tunedCents - 1200 * std::log2(double(target.size));
            reference.errors.push_back(error);
            weighted += double(target.weight) * error * error;
            weights += double(target.weight);
            // Only the magnitude is kept, so a wide and a narrow interval compete on equal terms.
            reference.largest = std::max(reference.largest, std::fabs(error));
        }
    }
    // Dividing by the sum of the weights, not by the number of pairs, keeps the result the same
    // when all weights are scaled by one factor.
    reference.weightedRms = std::sqrt(weighted / weights);
    return reference;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data fills the table for the slot without that ending, which then runs once for each row.
class tst_TuningAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void threeNotesWorkedByHand();
    void notesOfTwelveEqualSteps();
    void randomTuningMatchesReference();
    void noteLookupAndMirroredErrors();
    void mismatchedInputGivesEmptyAnalysis_data();
    void mismatchedInputGivesEmptyAnalysis();
    void nearestFraction_data();
    void nearestFraction();
    void texts_data();
    void texts();
};

void tst_TuningAnalysis::threeNotesWorkedByHand()
{
    const TuningAnalysis analysis =
        TuningAnalysis::analyse(threeNoteRequest(), equalTemperedThirdAndFifth(), 2);
    const auto &rows = analysis.intervals();
    QCOMPARE(rows.size(), std::size_t(3));
    // 400 - 386.313713864835, 700 - 701.955000865387, 300 - 315.641287000553 cents.
    const double errors[] = {13.686286135165, -1.955000865387, -15.641287000553};
    // Rows are ordered by the lower note and then by the upper one.
    const int pairs[][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (std::size_t k = 0; k < 3; ++k) {
        QCOMPARE(rows[k].low, pairs[k][0]);
        QCOMPARE(rows[k].high, pairs[k][1]);
        QVERIFY2(std::fabs(rows[k].errorCents - errors[k]) < 1e-9,
                 qPrintable(QString::number(rows[k].errorCents, 'f', 12)));
    }
    QCOMPARE(rows[2].target, 1.2);
    // The tuned size is the quotient of two notes: 2^(7/12) / 2^(4/12) = 2^(3/12).
    QVERIFY(std::fabs(rows[2].tuned - std::exp2(3.0 / 12)) < 1e-15);
    QCOMPARE(rows[2].weight, 2.0L);

    const TuningAnalysis::Summary &summary = analysis.summary();
    // sqrt((13.686^2 + 1.955^2 + 2 * 15.641^2) / 4)
    QVERIFY(std::fabs(summary.weightedRmsCents - 13.042585773387) < 1e-9);
    // Largest by magnitude: row 2 with -15.641 beats row 0 with +13.686, although it is the
    // smaller number.
    QCOMPARE(summary.largest, std::optional<std::size_t>(2));
    QCOMPARE(summary.withinOneCent, std::size_t(0));
    // Of 13.686, 1.955 and 15.641 only the middle one is below 5, and none is below 1.
    QCOMPARE(summary.withinFiveCents, std::size_t(1));
    // Note 3 is one period (two notes) above note 1.
    QCOMPARE(summary.period, std::optional<std::size_t>(1));

    QCOMPARE(
        summaryLines(analysis),
        QStringList({"Weighted RMS error: 13.043 cents", "Largest error: -15.641 cents, notes 2-3",
                     "Within 1 cent: 0 of 3 intervals", "Within 5 cents: 1 of 3 intervals",
                     "Period drift: -1.955 cents, notes 1-3"}));
}

void tst_TuningAnalysis::notesOfTwelveEqualSteps()
{
    const TuningAnalysis analysis =
        TuningAnalysis::analyse(threeNoteRequest(), equalTemperedThirdAndFifth(), 12);
    const auto &notes = analysis.notes();
    QCOMPARE(notes.size(), std::size_t(3));
    // The first note has no note below it, so it has no step.
    QCOMPARE(notes[0].stepCents, std::nullopt);
    QVERIFY(std::fabs(*notes[2].stepCents - 300) < 1e-9);
    QVERIFY(std::fabs(notes[1].cents - 400) < 1e-9);
    // Equal steps deviate from themselves by nothing that shows.
    QCOMPARE(signedCentsText(notes[1].equalStepDeviation), QStringLiteral("0.000"));
    // 3/2 lies 1.955 cents from the tuned 700 and is found; 5/4 lies 13.686 cents from the tuned
    // 400 and is too far away to be named.
    QCOMPARE(notes[2].fraction, std::optional<Fraction>(Fraction{3, 2}));
    QCOMPARE(notes[1].fraction, std::nullopt);
    // No note lies a period of 12 notes above another.
    QCOMPARE(analysis.summary().period, std::nullopt);
    QCOMPARE(summaryLines(analysis).last(),
             QStringLiteral("Period drift: no two tuned notes a period apart"));

    // A just fifth reads +1.955 against the equal one.
    TuningRequest request = threeNoteRequest();
    // This tuning meets its targets, 1.5 / 1.25 being 6/5, so the three errors vanish while the
    // deviations from equal steps remain.
    const TuningAnalysis just = TuningAnalysis::analyse(request, {1, 1.25L, 1.5L}, 12);
    QCOMPARE(signedCentsText(just.notes()[2].equalStepDeviation), QStringLiteral("+1.955"));
    QCOMPARE(signedCentsText(just.notes()[1].equalStepDeviation), QStringLiteral("-13.686"));
    QCOMPARE(just.summary().withinOneCent, std::size_t(3));
}

void tst_TuningAnalysis::randomTuningMatchesReference()
{
    // The fixed seed gives the same numbers on every run, so a failure can be repeated.
    QRandomGenerator random(13);
    TuningRequest request;
    const int count = 12;
    std::vector<long double> tuning(count, 1);
    for (int k = 0; k < count; ++k) {
        // Odd numbers only: note number and position differ for every entry, so taking one for the
        // other would show.
        request.notes.push_back(2 * k + 1);
        if (k > 0)
            tuning[std::size_t(k)] = tuning[std::size_t(k - 1)] * (1 + random.bounded(0.2));
    }
    for (int i = 0; i + 1 < count; ++i) {
        auto &row = request.pattern.emplace_back();
        // The targets lie within 2 per cent of the tuned ratios, and the added 1e-3 keeps the
        // weights above zero.
        for (int j = i + 1; j < count; ++j)
            row.emplace_back(tuning[std::size_t(j)] / tuning[std::size_t(i)] *
                                 (0.98L + random.bounded(0.04)),
                             random.bounded(1.0) + 1e-3);
    }
    const TuningAnalysis analysis = TuningAnalysis::analyse(request, tuning, 6);
    const ReferenceErrors reference = referenceErrors(request, tuning);
    QCOMPARE(analysis.intervals().size(), reference.errors.size());
    for (std::size_t k = 0; k < reference.errors.size(); ++k)
        QVERIFY(std::fabs(analysis.intervals()[k].errorCents - reference.errors[k]) < 1e-9);
    QVERIFY(std::fabs(analysis.summary().weightedRmsCents - reference.weightedRms) < 1e-9);
    // The row the summary points to must be the one that holds the largest magnitude, whatever its
    // sign.
    QCOMPARE(std::fabs(analysis.intervals()[*analysis.summary().largest].errorCents),
             analysis.largestErrorCents());
    QVERIFY(std::fabs(analysis.largestErrorCents() - reference.largest) < 1e-9);
    // Table notes 1, 3, 5, 7, ... (from 0): 7 is a period of 6 notes above 1, at position 3.
    QCOMPARE(analysis.summary().period, std::optional<std::size_t>(analysis.intervalIndex(0, 3)));
}

void tst_TuningAnalysis::noteLookupAndMirroredErrors()
{
    TuningRequest request = threeNoteRequest();
    // Numbers with gaps between them, so that a lookup can miss between two notes as well as
    // outside them.
    request.notes = {2, 5, 9};
    const TuningAnalysis analysis =
        TuningAnalysis::analyse(request, equalTemperedThirdAndFifth(), 12);
    QCOMPARE(analysis.positionOf(5), std::optional<int>(1));
    // 3 lies between two tuned notes, 10 above the last and -1 below the first; no neighbour is
    // offered instead.
    QCOMPARE(analysis.positionOf(3), std::nullopt);
    QCOMPARE(analysis.positionOf(10), std::nullopt);
    QCOMPARE(analysis.positionOf(-1), std::nullopt);
    QCOMPARE(analysis.errorBetweenNotes(5, 9), analysis.intervals()[2].errorCents);
    // Asked from the upper note down, the error changes its sign: row 1, notes 2 and 9, holds
    // -1.955, so the answer is +1.955.
    QCOMPARE(analysis.errorBetweenNotes(9, 2), -analysis.intervals()[1].errorCents);
    QCOMPARE(analysis.errorBetweenNotes(5, 5), std::nullopt);
    QCOMPARE(analysis.errorBetweenNotes(5, 6), std::nullopt);
    // The weight threshold leaves only the interval of weight 2.
    QVERIFY(std::fabs(analysis.largestErrorCents(1.5) - 15.641287000553) < 1e-9);
    // No interval has a weight of 3, and the largest error of none is 0.
    QCOMPARE(analysis.largestErrorCents(3), 0.0);
}

void tst_TuningAnalysis::mismatchedInputGivesEmptyAnalysis_data()
{
    // Each row breaks the agreement between notes, pattern and tuning in one place. A length of 3
    // is the full tuning.
    QTest::addColumn<int>("tuningLength");
    QTest::addColumn<bool>("dropPatternRow");
    QTest::newRow("tuning one note short") << 2 << false;
    QTest::newRow("empty tuning") << 0 << false;
    QTest::newRow("pattern a row short") << 3 << true;
}

void tst_TuningAnalysis::mismatchedInputGivesEmptyAnalysis()
{
    QFETCH(int, tuningLength);
    QFETCH(bool, dropPatternRow);
    TuningRequest request = threeNoteRequest();
    if (dropPatternRow)
        request.pattern.pop_back();
    std::vector<long double> tuning = equalTemperedThirdAndFifth();
    // Cuts from the end: a length of 2 keeps the ratios of the first two notes.
    tuning.resize(std::size_t(tuningLength));
    const TuningAnalysis analysis = TuningAnalysis::analyse(request, tuning, 12);
    QVERIFY(analysis.isEmpty());
    QVERIFY(analysis.intervals().empty());
    QVERIFY(summaryLines(analysis).isEmpty());
    QCOMPARE(analysis.errorBetweenNotes(0, 1), std::nullopt);
}

void tst_TuningAnalysis::nearestFraction_data()
{
    QTest::addColumn<double>("cents");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("denominators");
    QTest::addColumn<std::optional<Fraction>>("expected");
    const auto of = [](std::int64_t p, std::int64_t q) {
        return std::optional<Fraction>({p, q});
    };
    const std::optional<Fraction> none;
    QTest::newRow("equal fifth") << 700.0 << 5.0 << 16 << of(3, 2);
    QTest::newRow("equal fourth") << 500.0 << 5.0 << 16 << of(4, 3);
    // 17/16 is 104.955 cents, just within 5 of 100. 18/17, at 98.955, is closer but has the larger
    // denominator and so loses.
    QTest::newRow("smallest denominator beats a closer fit") << 100.0 << 5.0 << 16 << of(17, 16);
    QTest::newRow("tighter tolerance finds the closer one") << 100.0 << 2.0 << 32 << of(18, 17);
    QTest::newRow("tighter tolerance, limit too low") << 100.0 << 2.0 << 16 << none;
    QTest::newRow("equal third: 5/4 is 13.7 cents away") << 400.0 << 5.0 << 16 << none;
    // 24/19 is 404.442 cents, 4.442 away from 400, and comes into reach once 19 is allowed as a
    // denominator.
    QTest::newRow("equal third, denominators to 19") << 400.0 << 5.0 << 19 << of(24, 19);
    // 1200 cents gives exactly 2, so the fraction is hit without rounding and the tolerance of 0
    // has to include its own limit.
    QTest::newRow("octave") << 1200.0 << 0.0 << 16 << of(2, 1);
    QTest::newRow("unison") << 0.0 << 0.0 << 16 << of(1, 1);
    QTest::newRow("below unison") << -701.955000865387 << 0.001 << 16 << of(2, 3);
    QTest::newRow("lowest terms, never 6/4") << 701.955000865387 << 1e-6 << 16 << of(3, 2);
    QTest::newRow("just inside the tolerance") << 701.955000865387 + 4.999 << 5.0 << 16 << of(3, 2);
    QTest::newRow("just outside the tolerance") << 701.955000865387 + 5.001 << 5.0 << 16 << none;
    QTest::newRow("negative tolerance") << 700.0 << -1.0 << 16 << none;
    QTest::newRow("no denominator allowed") << 700.0 << 5.0 << 0 << none;
    // Sixty octaves make the ratio 2^60.
    QTest::newRow("ratio too large for a numerator") << 1200.0 * 60 << 5.0 << 16 << none;
}

void tst_TuningAnalysis::nearestFraction()
{
    QFETCH(double, cents);
    QFETCH(double, tolerance);
    QFETCH(int, denominators);
    QFETCH(std::optional<Fraction>, expected);
    const long double ratio = exp2l((long double)cents / 1200);
    QCOMPARE(nearestSimpleFraction(ratio, tolerance, denominators), expected);
}

// The two texts differ in the plus sign alone; a minus is kept in both.
void tst_TuningAnalysis::texts_data()
{
    QTest::addColumn<double>("cents");
    QTest::addColumn<QString>("signedText");
    QTest::addColumn<QString>("plainText");
    QTest::newRow("sharp") << 1.9550008 << "+1.955"
                           << "1.955";
    QTest::newRow("flat") << -13.6862861 << "-13.686"
                          << "-13.686";
    // A value that rounds to zero shows no sign, so neither "-0.000" nor "+0.000" may appear.
    QTest::newRow("rounds to zero from below") << -0.0001 << "0.000"
                                               << "0.000";
    QTest::newRow("rounds to zero from above") << 0.0004 << "0.000"
                                               << "0.000";
    QTest::newRow("large") << 701.955 << "+701.955"
                           << "701.955";
}

void tst_TuningAnalysis::texts()
{
    QFETCH(double, cents);
    QFETCH(QString, signedText);
    QFETCH(QString, plainText);
    QCOMPARE(signedCentsText(cents), signedText);
    QCOMPARE(centsText(cents), plainText);
}

// The class is defined in a .cpp file, so the moc output for its Q_OBJECT is included at the end,
// after the definition it refers to.
CORVANTH_TEST_CLASS(tst_TuningAnalysis)
#include "tst_analysis.moc"
