/*
 * Compares the cells an IntervalTable keeps, through sameBits and so without a tolerance, with
 * sizes and weights worked out afresh from the ScaleSpace it points to. After setters such as
 * setRange and setAttenuation, the tests bring the cells up to date with rebuild, refreshWeights
 * or computeCellsFrom, in different orders. The later tests cover what survives such calls:
 * arbitrary weights, fixed notes, saved states, and the cells that a size edit, which changes the
 * scale space itself, must leave alone.
 */
#include "model/intervaltable.h"
#include "model/numbertext.h"
#include "model/scalespace.h"
#include "model/weights.h"
#include "support/testsuite.h"
#include "support/testsupport.h"

#include <QTest>

#include <cmath>
#include <cstring>

// Lets std::vector<int> be used as a data column of fixedNotes, which QTest handles as a meta
// type. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

using testsupport::sameBits;

// Sizes come from the data rows as text, so that 4.0401 is read as a long double instead of first
// being rounded to a double.
long double parseDecimal(const QString &text)
{
    return readLongDouble(QStringView(text)).value;
}

// The plain formulas: the size the scale space gives, the weight f(s)^(10^(1 - a / 50)),
// both clamped as an Interval stores them.
long double referenceWeight(int weightFunction, long double size, int attenuation)
{
    // At attenuation 50 the exponent is 10^0 = 1 and the weight is f itself; 0 gives the exponent
    // 10 and 100 gives 0.1, so f = 0.5 becomes about 0.00098 or 0.933. The cast keeps 30 / 50 from
    // becoming 0 in integer division. Function 0 is uniform: 1 stays 1 under any of these
    // exponents.
    const long double f = weightFunction == 0 ? 1 : inverseBenedettiHeight(size);
    return powl(f, powl(10, 1 - static_cast<long double>(attenuation) / 50));
}

// The first cell of the table that differs from the reference, or an empty text.
QString firstDifference(const IntervalTable &table, const ScaleSpace &space, int weightFunction,
                        int attenuation)
{
    for (int from = 0; from < table.range(); ++from) {
        for (int to = 0; to < table.range(); ++to) {
            // The scale space takes the target note first, the table the starting note first; with
            // the arguments swapped, the interval would be read in the opposite direction.
            const long double size = space.getIntervalSize(to, from);
            const Interval expected(size, referenceWeight(weightFunction, size, attenuation));
            const Interval &cell = table.cell(from, to);
            if (!sameBits(cell.size, expected.size) || !sameBits(cell.weight, expected.weight))
                return QStringLiteral("(%1, %2)").arg(from).arg(to);
        }
    }
    return {};
}

IntervalTable::WeightFunction weightFunctionAt(int index)
{
    // The index must mean the same here as in referenceWeight: 0 is uniform, 1 the inverse
    // Benedetti height.
    return populateWeightFunctionsMap().at(std::size_t(index)).second;
}

} // namespace

class tst_IntervalTable : public QObject
{
    Q_OBJECT

private slots:
    void functionWeights_data();
    void functionWeights();
    void outsideTheRange();
    void arbitraryWeightsFollowTheAttenuation();
    void growingKeepsTheSquare();
    void fixedNotes_data();
    void fixedNotes();
    void stateRestoresEverything();
    void stateWithoutItsCells();
    void sizeEdits_data();
    void sizeEdits();
};

void tst_IntervalTable::functionWeights_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("weightFunction");
    QTest::addColumn<int>("attenuation");

    QTest::newRow("12edo as loaded, uniform") << "12edo" << 13 << 0 << 50;
    QTest::newRow("12edo, Benedetti") << "12edo" << 13 << 1 << 50;
    // 58 is 3 × 19 + 1, three repetitions and their closing note. A table starts out with one
    // repetition and its closing note, 13 notes for 12edo.
    QTest::newRow("19edo over three repetitions, Benedetti sharpened") << "19edo" << 58 << 1 << 0;
    QTest::newRow("5edo, Benedetti flattened") << "5edo" << 6 << 1 << 100;
    QTest::newRow("7edo, range below one repetition") << "7edo" << 4 << 1 << 35;
}

void tst_IntervalTable::functionWeights()
{
    QFETCH(QString, pattern);
    QFETCH(int, range);
    QFETCH(int, weightFunction);
    QFETCH(int, attenuation);
    ScaleSpace space(pattern, testsupport::builtInPattern(pattern));

    // In the order the command-line tuner sets it up, then once more the other way round.
    IntervalTable table(&space);
    table.setRange(range);
    table.setAttenuation(attenuation);
    table.setWeightFunction(weightFunctionAt(weightFunction));
    table.rebuild();
    QCOMPARE(table.range(), range);
    QCOMPARE(firstDifference(table, space, weightFunction, attenuation), QString());

    // This table keeps the cells it was constructed with. After the change of range only notes
    // from noteCount() + 1 on are computed: 20 to 57 for 19edo, none for 7edo at range 4. The last
    // refresh then has to bring old and new cells alike to the new attenuation.
    IntervalTable refreshed(&space);
    refreshed.setWeightFunction(weightFunctionAt(weightFunction));
    refreshed.refreshWeights();
    refreshed.setRange(range);
    refreshed.computeCellsFrom(space.noteCount() + 1);
    refreshed.setAttenuation(attenuation);
    refreshed.refreshWeights();
    QCOMPARE(firstDifference(refreshed, space, weightFunction, attenuation), QString());
}

void tst_IntervalTable::outsideTheRange()
{
    ScaleSpace space(QStringLiteral("12edo"), testsupport::builtInPattern("12edo"));
    IntervalTable table(&space);
    table.setWeightFunction(weightFunctionAt(1));
    table.setAttenuation(30);
    const long double size = space.getIntervalSize(40, 3);
    // Note 40 lies beyond the default range of 13, so there is no cell to read. interval() has to
    // work out size and weight on request, at the attenuation 30 that was set without a refresh.
    QVERIFY(sameBits(table.interval(3, 40).size, size));
    QVERIFY(sameBits(table.interval(3, 40).weight, referenceWeight(1, size, 30)));
    // Arbitrary weights exist only for the cells of the range.
    table.setWeightMode(Arbitrary);
    QVERIFY(sameBits(table.interval(3, 40).weight, 1));
}

void tst_IntervalTable::arbitraryWeightsFollowTheAttenuation()
{
    ScaleSpace space(QStringLiteral("7edo"), testsupport::builtInPattern("7edo"));
    IntervalTable table(&space);
    table.setWeightMode(Arbitrary);
    table.setCellWeight(1, 3, 0.25L);
    table.setCellWeight(3, 1, 0.25L);

    // Each change takes the old exponent off and puts the new one on.
    table.setAttenuation(20);
    table.refreshWeights();
    table.setAttenuation(80);
    table.refreshWeights();
    // The exponent goes from 1 to 10^0.6, about 3.98, and then to 10^-0.6, about 0.251, so 0.25
    // becomes about 0.0040 and then 0.706. The reference takes the same two steps as the table,
    // since raising 0.25 straight to the last power could round to other bits.
    const long double at20 =
        powl(powl(0.25L, 1 / powl(10, 1 - 50.0L / 50)), powl(10, 1 - 20.0L / 50));
    const long double at80 =
        powl(powl(at20, 1 / powl(10, 1 - 20.0L / 50)), powl(10, 1 - 80.0L / 50));
    QVERIFY(sameBits(table.cell(1, 3).weight, at80));
    QVERIFY(sameBits(table.cell(3, 1).weight, at80));
    QVERIFY(sameBits(table.cell(0, 1).weight, 1));

    // A rebuild forgets them; the weight function brings the function weights back.
    table.rebuild();
    QVERIFY(sameBits(table.cell(1, 3).weight, 1));
    QCOMPARE(table.weightMode(), Arbitrary);
    // Choosing a weight function also takes the table out of Arbitrary mode, without a call of
    // setWeightMode. The attenuation stays at 80, which the reference below uses.
    table.setWeightFunction(weightFunctionAt(1));
    table.refreshWeights();
    QCOMPARE(table.weightMode(), Function);
    QCOMPARE(firstDifference(table, space, 1, 80), QString());
}

void tst_IntervalTable::growingKeepsTheSquare()
{
    ScaleSpace space(QStringLiteral("12edo"), testsupport::builtInPattern("12edo"));
    IntervalTable table(&space);
    table.setWeightMode(Arbitrary);
    table.setCellWeight(2, 5, 0.5L);
    table.setRange(15);
    // The first 13 × 13 cells are kept, so only the rows and columns of notes 13 and 14 need
    // computing. That is why the pair 2 and 14 is checked in both directions.
    table.computeCellsFrom(13);
    QVERIFY(sameBits(table.cell(2, 5).weight, 0.5L));
    QVERIFY(sameBits(table.cell(2, 14).weight, 1));
    QVERIFY(sameBits(table.cell(2, 14).size, space.getIntervalSize(14, 2)));
    QVERIFY(sameBits(table.cell(14, 2).size, space.getIntervalSize(2, 14)));
    table.setRange(4);
    // The cells are kept as range × range in one sequence, so a new range changes where a cell
    // such as (2, 3) lies. It is inside the 4 × 4 square and must keep its size through both
    // changes.
    QCOMPARE(table.state().cells.size(), std::size_t(16));
    table.setRange(13);
    QVERIFY(sameBits(table.cell(2, 3).size, space.getIntervalSize(3, 2)));
    // Cells the shrunken table dropped come back as default intervals until computed.
    QVERIFY(sameBits(table.cell(2, 5).weight, 1));
    QVERIFY(sameBits(table.cell(2, 5).size, 1));
}

void tst_IntervalTable::fixedNotes_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<std::vector<int>>("given");
    QTest::addColumn<bool>("fixAll");
    QTest::addColumn<int>("rangeAfter");
    QTest::addColumn<std::vector<int>>("expected");

    QTest::newRow("note 0 and notes beyond the range dropped, duplicates kept")
        << 13 << std::vector<int>{0, 4, 4, 20} << false << 13 << std::vector<int>{4, 4};
    QTest::newRow("order kept") << 13 << std::vector<int>{9, 2, 5} << false << 13
                                << std::vector<int>{9, 2, 5};
    // The notes kept run from 1 to range - 1: at range 10, note 12 goes and note 3 stays.
    QTest::newRow("shrinking drops the notes beyond")
        << 13 << std::vector<int>{3, 12} << false << 10 << std::vector<int>{3};
    QTest::newRow("fix all at 13") << 13 << std::vector<int>{} << true << 13
                                   << std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    QTest::newRow("fix all at range 1 changes nothing")
        << 1 << std::vector<int>{} << true << 1 << std::vector<int>{};
}

void tst_IntervalTable::fixedNotes()
{
    QFETCH(int, range);
    QFETCH(std::vector<int>, given);
    QFETCH(bool, fixAll);
    QFETCH(int, rangeAfter);
    QFETCH(std::vector<int>, expected);
    ScaleSpace space(QStringLiteral("12edo"), testsupport::builtInPattern("12edo"));
    IntervalTable table(&space);
    QCOMPARE(table.fixedNotes(), std::vector<int>{0});
    table.setRange(range);
    // A new table holds {0}, but setting a list replaces that and drops note 0. The row at range 1
    // therefore expects an empty list after fixAllNotes, not {0}.
    table.setFixedNotes(given);
    if (fixAll)
        table.fixAllNotes();
    table.setRange(rangeAfter);
    QCOMPARE(table.fixedNotes(), expected);
}

void tst_IntervalTable::stateRestoresEverything()
{
    ScaleSpace space(QStringLiteral("12edo"), testsupport::builtInPattern("12edo"));
    IntervalTable table(&space);
    table.setWeightFunction(weightFunctionAt(1));
    table.setAttenuation(30);
    table.refreshWeights();
    table.setWeightMode(Arbitrary);
    table.setCellWeight(1, 2, 0.125L);
    table.setFixedNotes({3, 7});
    // The state has to be independent of the table: the calls up to restore() change range,
    // attenuation, weight function and fixed notes, and the refresh replaces the arbitrary weight
    // 0.125 in cell (1, 2).
    const IntervalTable::State saved = table.state();

    table.setRange(20);
    table.computeCellsFrom(13);
    table.setAttenuation(90);
    table.setWeightFunction(weightFunctionAt(0));
    table.refreshWeights();
    table.setFixedNotes({5});

    table.restore(saved);
    QCOMPARE(table.range(), 13);
    QCOMPARE(table.attenuation(), 30);
    // The value before 30 was the default 50. It must come back as saved, not as the 90 in force
    // just before the restore.
    QCOMPARE(table.previousAttenuation(), 50);
    QCOMPARE(table.weightMode(), Arbitrary);
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
    QCOMPARE(table.fixedNotes(), (std::vector<int>{3, 7}));
    QVERIFY(sameBits(table.cell(1, 2).weight, 0.125L));
    // The weight function came back with the rest: Benedetti again, not uniform.
    table.setWeightMode(Function);
    table.refreshWeights();
    QCOMPARE(firstDifference(table, space, 1, 30), QString());
}

void tst_IntervalTable::stateWithoutItsCells()
{
    // A state put together by hand, its cells missing: growing keeps nothing, a rebuild fills
    // the range, and nothing is read past the end.
    ScaleSpace space(QStringLiteral("12edo"), testsupport::builtInPattern("12edo"));
    IntervalTable table(&space);
    IntervalTable::State state;
    state.range = 13;
    table.restore(state);
    table.setRange(20);
    // From 0 and not from 13, as the state claims 13 notes but brings no cells for them.
    table.computeCellsFrom(0);
    QCOMPARE(firstDifference(table, space, 0, 50), QString());
    state.range = 9;
    table.restore(state);
    table.rebuild();
    QCOMPARE(table.state().cells.size(), std::size_t(81));
    QCOMPARE(firstDifference(table, space, 0, 50), QString());
}

void tst_IntervalTable::sizeEdits_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");

    using Edit = IntervalTable::SizeEdit;
    QTest::newRow("a fifth within the first repetition")
        << 0 << 7 << "1.5" << int(Edit::Entry) << 0 << 7;
    // 19 is 12 + 7 and 24 is 2 × 12, so the base notes are 7 and 0. The edit meets the same entry
    // as the row above, reported with the lower base first whichever note the interval starts
    // from.
    QTest::newRow("the same bases two repetitions on, downward")
        << 19 << 24 << "0.8" << int(Edit::Entry) << 0 << 7;
    // 4.0401 is 2.01 squared, so over two repetitions each one has to become 2.01. In the next
    // row, 0.5 from note 12 down to 0 means a repetition of 2.
    QTest::newRow("two whole repetitions")
        << 0 << 24 << "4.0401" << int(Edit::Repetition) << 0 << 0;
    QTest::newRow("a whole repetition downward")
        << 12 << 0 << "0.5" << int(Edit::Repetition) << 0 << 0;
    QTest::newRow("the same note") << 3 << 3 << "2" << int(Edit::Nothing) << 0 << 0;
}

void tst_IntervalTable::sizeEdits()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, size);
    QFETCH(int, kind);
    QFETCH(int, low);
    QFETCH(int, high);
    const long double ratio = parseDecimal(size);
    ScaleSpace space(QStringLiteral("12edo"), testsupport::builtInPattern("12edo"));
    // setSize changes the scale space behind the table, so the pattern is copied first. A second
    // space built from the copy gives the sizes as they were before the edit.
    const SizePattern before = space.getSizePattern();
    IntervalTable table(&space);
    table.setRange(30);
    table.computeCellsFrom(13);
    table.setWeightMode(Arbitrary);
    table.setCellWeight(1, 2, 0.5L);

    const IntervalTable::SizeEdit edit = table.setSize(from, to, ratio);
    QCOMPARE(int(edit.kind), kind);
    QCOMPARE(edit.low, low);
    QCOMPARE(edit.high, high);
    // The returned edit tells computeCellsOf which cells to bring up to date. The loop below
    // checks both kinds, those that must have changed and those that must not.
    table.computeCellsOf(edit);

    if (kind == IntervalTable::SizeEdit::Nothing) {
        QCOMPARE(space.getSizePattern(), before);
        return;
    }
    const ScaleSpace original(QStringLiteral("12edo"), before);
    // The edited cell has the size asked for, as the scale space now gives it.
    QVERIFY(qAbs(table.cell(from, to).size / ratio - 1) < 1e-17L);
    for (int r = 0; r < table.range(); ++r) {
        for (int c = 0; c < table.range(); ++c) {
            // An entry edit shows in every repetition and in both directions: with low 0 and high
            // 7, the cells (0, 7), (7, 0), (12, 19) and (19, 24) are among those that change.
            const bool changed = kind == IntervalTable::SizeEdit::Repetition ||
                                 (space.getBaseNote(r) == low && space.getBaseNote(c) == high) ||
                                 (space.getBaseNote(r) == high && space.getBaseNote(c) == low);
            const long double expected =
                changed ? space.getIntervalSize(c, r) : original.getIntervalSize(c, r);
            QVERIFY2(sameBits(table.cell(r, c).size, expected),
                     qPrintable(QStringLiteral("(%1, %2)").arg(r).arg(c)));
        }
    }
    // Recomputed cells keep arbitrary weights; a repetition edit builds every cell afresh.
    const long double kept = kind == IntervalTable::SizeEdit::Repetition ? 1 : 0.5L;
    QVERIFY(sameBits(table.cell(1, 2).weight, kept));
}

CORVANTH_TEST_CLASS(tst_IntervalTable)
#include "tst_intervaltable.moc"
