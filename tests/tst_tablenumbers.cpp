/*
 * Runs a change on a freshly built ScaleSpaceModel over a 12edo scale space, then checks that the
 * IntervalTable it hands out and the intervals cached for its cells hold the same numbers. Each
 * data row carries its change as a function taking the model and its scale space. The comparison
 * goes from the settings to the cells, bit by bit, then to one interval beyond the range, and ends
 * with tuning requests built from either side. Agreement is what counts: no row says which values
 * an edit should give.
 */
#include "model/intervaltable.h"
#include "model/scalespace.h"
#include "model/tuningrequest.h"
#include "model/weights.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "table/scalespacemodel.h"

#include <QTest>

#include <cstring>
#include <functional>

using TableChange = std::function<void(ScaleSpaceModel &, ScaleSpace &)>;
// Qt Test keeps data columns by meta-type, so the column and its QFETCH rely on TableChange being
// known under this name.
Q_DECLARE_METATYPE(TableChange)

namespace {

// Compares bytes instead of values, so 0 and -0 count as different and a NaN matches an identical
// NaN. An 80-bit long double holds its value in 10 bytes; the padding after them need not agree
// between equal numbers.
bool sameBits(const Interval &a, const Interval &b)
{
    return std::memcmp(&a.size, &b.size, 10) == 0 && std::memcmp(&a.weight, &b.weight, 10) == 0;
}

// A failed QVERIFY returns from this helper alone and the calling change runs on, so the test
// looks at currentTestFailed() once the change is done.
void enter(ScaleSpaceModel &model, int row, int col, const QString &text)
{
    QVERIFY(model.setData(model.index(row, col), text, Qt::EditRole));
}

// A function, not a constant: the weight-function table reads constants of another file.
IntervalTable::WeightFunction benedetti()
{
    // Picked by position: reordering the list would give the rows below another function.
    return populateWeightFunctionsMap().at(1).second;
}

} // namespace

// The table model shows an IntervalTable: whatever the user does to the table, the numbers
// it holds are the ones its cells show, and a tuning built from them is the one built from
// the cells.
class tst_TableNumbers : public QObject
{
    Q_OBJECT

private slots:
    void numbersAreTheCellsNumbers_data();
    void numbersAreTheCellsNumbers();
};

void tst_TableNumbers::numbersAreTheCellsNumbers_data()
{
    QTest::addColumn<TableChange>("change");

    // The baseline, with nothing done to the model. The lambdas are wrapped in TableChange because
    // a value must have exactly the type of its column.
    QTest::newRow("as constructed") << TableChange([](ScaleSpaceModel &, ScaleSpace &) {});
    QTest::newRow("grown, Benedetti, sharpened")
        << TableChange([](ScaleSpaceModel &m, ScaleSpace &) {
               m.setRange(30);
               m.setWeightFunction(benedetti());
               m.setAttenuation(20);
           });
    QTest::newRow("arbitrary weights, then the attenuation")
        << TableChange([](ScaleSpaceModel &m, ScaleSpace &) {
               m.setWeightFunction(benedetti());
               m.setIntervalMode(Weight);
               enter(m, 1, 3, "0.5");
               enter(m, 2, 7, "4");
               m.setAttenuation(70);
               m.setAttenuation(10);
           });
    QTest::newRow("a batch of sizes and weights")
        << TableChange([](ScaleSpaceModel &m, ScaleSpace &) {
               m.setRange(25);
               m.beginEditBatch();
               enter(m, 0, 7, "3/2");
               m.setIntervalMode(Weight);
               enter(m, 4, 9, "0.25");
               enter(m, 3, 20, "8");
               // Second entry for this cell while the batch is still open, after 0.25 and an edit
               // elsewhere.
               enter(m, 4, 9, "2");
               m.setIntervalMode(Size);
               enter(m, 1, 5, "1.3");
               m.endEditBatch();
           });
    QTest::newRow("a whole repetition edited with arbitrary weights")
        << TableChange([](ScaleSpaceModel &m, ScaleSpace &) {
               m.setWeightMode(Arbitrary);
               m.setRange(20);
               enter(m, 0, 12, "2.01");
           });
    QTest::newRow("a size edit, shrunk and grown again")
        << TableChange([](ScaleSpaceModel &m, ScaleSpace &) {
               m.setWeightFunction(benedetti());
               enter(m, 2, 9, "1.49");
               // Column 9 is outside a range of 5 and inside one of 18, so the cell edited above
               // leaves the table and comes back.
               m.setRange(5);
               m.setRange(18);
               m.setFixedNotes({3, 12});
           });
    QTest::newRow("weights of 0, below 0 and huge, precision and cents")
        << TableChange([](ScaleSpaceModel &m, ScaleSpace &) {
               m.setIntervalMode(Weight);
               enter(m, 1, 2, "0");
               enter(m, 3, 4, "-3");
               enter(m, 5, 6, "1e300");
               m.setPrecision(7);
               m.setDisplayMode(Cents);
           });
    QTest::newRow("reset after a change to the scale space")
        << TableChange([](ScaleSpaceModel &m, ScaleSpace &space) {
               m.setWeightMode(Arbitrary);
               // Goes straight to the scale space, not through the model, which is why a reset
               // follows.
               space.setIntervalSize(5, 2, 1.2L);
               m.reset();
           });
    QTest::newRow("another scale space") << TableChange([](ScaleSpaceModel &m, ScaleSpace &) {
        // Static because the model is still read through this scale space after the lambda has
        // returned.
        static ScaleSpace other(QStringLiteral("19edo"), testsupport::builtInPattern("19edo"));
        m.setWeightFunction(benedetti());
        m.setScaleSpace(&other);
    });
}

void tst_TableNumbers::numbersAreTheCellsNumbers()
{
    QFETCH(TableChange, change);
    ScaleSpace space(QStringLiteral("12edo"), testsupport::builtInPattern("12edo"));
    ScaleSpaceModel model(&space);
    change(model, space);
    if (QTest::currentTestFailed())
        return;

    const IntervalTable &table = model.intervalTable();
    const int range = model.getRange();
    QCOMPARE(table.range(), range);
    QCOMPARE(table.weightMode(), model.getWeightMode());
    QCOMPARE(table.fixedNotes(), model.getFixedNotes());
    for (int r = 0; r < range; ++r) {
        for (int c = 0; c < range; ++c) {
            if (!sameBits(table.cell(r, c), model.cellCache(r, c).interval))
                QFAIL(qPrintable(QStringLiteral("cell (%1, %2) differs").arg(r).arg(c)));
        }
    }
    // Beyond the range both answer from the scale space alike.
    QVERIFY(sameBits(table.interval(1, range + 6), model.interval(1, range + 6)));

    // Takes every second note below the range: a range of 5 gives 0, 2 and 4.
    std::vector<int> notes;
    for (int note = 0; note < range; note += 2)
        notes.push_back(note);
    const TuningRequest fromTable = makeTuningRequest(notes, table, 1e-6L, false);
    // The same request by the other route: intervals come one at a time from the model, and the
    // fixed notes are passed separately.
    const TuningRequest fromCells = makeTuningRequest(
        notes, [&model](int from, int to) { return model.interval(from, to); },
        model.getFixedNotes(), 1e-6L, false);
    QCOMPARE(fromTable.fixedPositions, fromCells.fixedPositions);
    // Must hold before the loop, which indexes both patterns by the row count of the first.
    QCOMPARE(fromTable.pattern.size(), fromCells.pattern.size());
    for (std::size_t r = 0; r < fromTable.pattern.size(); ++r) {
        for (std::size_t k = 0; k < fromTable.pattern[r].size(); ++k)
            QVERIFY(sameBits(fromTable.pattern[r][k], fromCells.pattern[r][k]));
    }
}

// The .moc file is included below because the Q_OBJECT class is defined in this source file, not
// in a header.
CORVANTH_TEST_CLASS(tst_TableNumbers)
#include "tst_tablenumbers.moc"
