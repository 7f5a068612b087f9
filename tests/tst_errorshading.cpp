/*
 * Checks how the interval table is tinted by tuning error: first the rounding of the largest error
 * up to a scale, then the colour of one error on that scale, then the choice between error colour,
 * light-weight colour and no colour for a pair of notes. The last test runs a real analysis, so
 * its expected errors come from known ratios.
 */
#include "model/tuninganalysis.h"
#include "support/testsuite.h"
#include "table/errorshading.h"

#include <QTest>

#include <limits>

class tst_ErrorShading : public QObject
{
    Q_OBJECT

private slots:
    void roundedScale_data();
    void roundedScale();
    void coloursAreSymmetric();
    void cellsOfTheTable();
};

void tst_ErrorShading::roundedScale_data()
{
    QTest::addColumn<double>("largest");
    QTest::addColumn<double>("scale");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    QTest::newRow("a 12-EDO third's error") << 13.7 << 20.0;
    QTest::newRow("below a cent") << 0.2 << 1.0;
    QTest::newRow("exactly a step") << 20.0 << 20.0;
    // The scales expected here go 1, 20, 50, 100, and an error takes the next one up: 20.0 stays
    // at 20, while 20.001 already needs 50. The lowest is 1, which zero, NaN and infinity get as
    // well.
    QTest::newRow("just past a step") << 20.001 << 50.0;
    QTest::newRow("into the next decade") << 50.1 << 100.0;
    QTest::newRow("no error") << 0.0 << 1.0;
    QTest::newRow("not a number") << nan << 1.0;
    QTest::newRow("infinite") << infinity << 1.0;
}

void tst_ErrorShading::roundedScale()
{
    QFETCH(double, largest);
    QFETCH(double, scale);
    QCOMPARE(ErrorShading::roundedScale(largest), scale);
}

void tst_ErrorShading::coloursAreSymmetric()
{
    const QColor neutral = ErrorShading::errorColour(0, 10);
    const QColor flat = ErrorShading::errorColour(-10, 10);
    const QColor sharp = ErrorShading::errorColour(10, 10);
    QVERIFY(flat.blue() > flat.red());
    QVERIFY(sharp.red() > sharp.blue());
    // Beyond the scale, the end colours; half way, half as far from the neutral colour.
    QCOMPARE(ErrorShading::errorColour(-400, 10), flat);
    QCOMPARE(ErrorShading::errorColour(400, 10), sharp);
    const QColor halfSharp = ErrorShading::errorColour(5, 10);
    // Colour channels are compared as whole numbers, so half of an odd difference cannot be met
    // exactly: for a full drop of 101, a half drop of 50 or 51 passes, doubled to 100 or 102.
    QVERIFY(std::abs(2 * (neutral.green() - halfSharp.green()) -
                     (neutral.green() - sharp.green())) <= 1);
    const QColor halfFlat = ErrorShading::errorColour(-5, 10);
    QVERIFY(std::abs(2 * (neutral.red() - halfFlat.red()) - (neutral.red() - flat.red())) <= 1);
    QCOMPARE(ErrorShading::errorColour(std::numeric_limits<double>::quiet_NaN(), 10), neutral);
}

void tst_ErrorShading::cellsOfTheTable()
{
    // Notes 1, 3 and 4 of a table, the upper two 10 cents sharp of 6/5 with a tiny weight.
    TuningRequest request;
    request.notes = {0, 2, 3};
    request.pattern = {{Interval(1.25L, 1), Interval(1.5L, 1)}, {Interval(1.2L, 1e-9L)}};
    const long double sharpThird = 1.2L * exp2l(10.0L / 1200);
    const auto analysis = std::make_shared<const TuningAnalysis>(
        TuningAnalysis::analyse(request, {1, 1.25L, 1.25L * sharpThird}, 12));
    const ErrorShading shading(analysis, 10, 1e-6L);
    QCOMPARE(shading.colourBetweenNotes(0, 2), ErrorShading::errorColour(0, 10));
    // The weight 1e-9 lies below the limit 1e-6, so the light-weight colour replaces the error
    // colour. With the limit 0, the same cell shows its +10 cents, and -10 when read from the
    // upper note down.
    QCOMPARE(shading.colourBetweenNotes(2, 3), ErrorShading::lightWeightColour());
    QCOMPARE(ErrorShading(analysis, 10, 0).colourBetweenNotes(2, 3),
             ErrorShading::errorColour(10, 10));
    QCOMPARE(ErrorShading(analysis, 10, 0).colourBetweenNotes(3, 2),
             ErrorShading::errorColour(-10, 10));
    // Untuned notes, the diagonal, and no analysis at all: the table's own colours.
    QCOMPARE(shading.colourBetweenNotes(0, 1), std::nullopt);
    QCOMPARE(shading.colourBetweenNotes(3, 3), std::nullopt);
    QCOMPARE(shading.colourBetweenNotes(0, 40), std::nullopt);
    QCOMPARE(ErrorShading().colourBetweenNotes(0, 2), std::nullopt);
}

CORVANTH_TEST_CLASS(tst_ErrorShading)
#include "tst_errorshading.moc"
