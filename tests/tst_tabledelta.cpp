// What a TableDelta keeps of a change, and both sides made again from the other, bit for bit:
// the pattern, the table's settings and the weights of every side whose weights are the
// user's. Each row changes a table on a small scale space in one way.
#include "model/intervaltable.h"
#include "model/scalespace.h"
#include "model/tabledelta.h"
#include "model/weights.h"
#include "support/testsuite.h"
#include "support/testsupport.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using testsupport::sameBits;

// One table over its own scale space, with a fresh pair for each test row, so a change in one row
// cannot reach another.
struct Fixture
{
    Fixture()
        : space(QStringLiteral("12edo"), testsupport::builtInPattern(QStringLiteral("12edo"))),
          table(&space)
    {
    }
    // Both halves are taken in one call, so a pattern and the state computed from it belong to the
    // same moment.
    TableDelta::Table now() const { return {space.getSizePattern(), table.state()}; }
    // Puts the table into Arbitrary mode with one pair of weights of its own. Both (1, 3) and (3,
    // 1) are set, because setCellWeight names one cell and the table is kept symmetric.
    void arbitrary()
    {
        table.setWeightMode(Arbitrary);
        table.setCellWeight(1, 3, 0.5L);
        table.setCellWeight(3, 1, 0.5L);
    }

    // Must stay declared before table, which is constructed with this address; members are built
    // in this order and destroyed in reverse.
    ScaleSpace space;
    IntervalTable table;
};

using Change = std::function<void(Fixture &)>;

// The first difference between a side and what the delta made of it, or an empty text.
QString difference(const TableDelta::Table &expected, const SizePattern &pattern,
                   const IntervalTable::State &state)
{
    // The loops below index the expected pattern with the sizes of the made one, so the row counts
    // have to agree first.
    if (pattern.size() != expected.pattern.size())
        return QStringLiteral("pattern shape");
    for (std::size_t row = 0; row < pattern.size(); ++row) {
        for (std::size_t k = 0; k < pattern[row].size(); ++k) {
            if (!sameBits(pattern[row][k], expected.pattern[row][k]))
                return QStringLiteral("pattern %1,%2").arg(row).arg(k);
        }
    }
    const IntervalTable::State &want = expected.state;
    if (state.range != want.range || state.attenuation != want.attenuation ||
        state.previousAttenuation != want.previousAttenuation ||
        state.weightMode != want.weightMode || state.fixedNotes != want.fixedNotes)
        return QStringLiteral("settings");
    if (state.cells.size() != want.cells.size())
        return QStringLiteral("cell count");
    // Function weights are computed again from the sizes; only the user's are the delta's.
    if (want.weightMode != Arbitrary)
        return {};
    // Weights are compared as bits, so one that is merely close counts as lost. The equal cell
    // counts checked above make the index valid on both sides.
    for (std::size_t at = 0; at < want.cells.size(); ++at) {
        if (!sameBits(state.cells[at].weight, want.cells[at].weight))
            return QStringLiteral("weight of cell %1").arg(at);
    }
    return {};
}

} // namespace

// Lets a Change travel in a test data column. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Change)

class tst_TableDelta : public QObject
{
    Q_OBJECT

private slots:
    void bothSidesAgain_data();
    void bothSidesAgain();
    void sameTableIsNoChange();
};

void tst_TableDelta::bothSidesAgain_data()
{
    QTest::addColumn<Change>("setup");
    QTest::addColumn<Change>("change");
    // What the delta may hold at most: a change of few cells holds no table.
    QTest::addColumn<int>("maxBytes");
    // Spelled as Change, not auto: QTest matches the type streamed into a row with the column's
    // type, and a bare lambda has a type of its own.
    const Change none = [](Fixture &) {
    };
    const Change arbitrary = [](Fixture &f) {
        f.arbitrary();
    };
    const int small = 1024;
    // Comes to 338 * 10 + 1024 = 4404 bytes for the 13 x 13 table, against 1024 for a change of
    // few cells.
    const int table = 13 * 13 * 2 * 10 + 1024;

    QTest::newRow("one pattern entry")
        << none << Change([](Fixture &f) { f.table.computeCellsOf(f.table.setSize(0, 7, 1.4L)); })
        << small;
    QTest::newRow("one arbitrary weight pair") << arbitrary << Change([](Fixture &f) {
        f.table.setCellWeight(2, 5, 0.25L);
        f.table.setCellWeight(5, 2, 0.25L);
    }) << small;
    QTest::newRow("first arbitrary weight over function weights")
        << none << Change([](Fixture &f) { f.arbitrary(); }) << small;
    QTest::newRow("every arbitrary weight divided") << arbitrary << Change([](Fixture &f) {
        for (int from = 0; from < f.table.range(); ++from) {
            for (int to = 0; to < f.table.range(); ++to)
                f.table.setCellWeight(from, to, f.table.cell(from, to).weight / 3);
        }
    }) << table;
    QTest::newRow("back to function weights") << arbitrary << Change([](Fixture &f) {
        f.table.setWeightFunction(inverseBenedettiHeight);
        f.table.refreshWeights();
    }) << table;
    QTest::newRow("range grown over arbitrary weights") << arbitrary << Change([](Fixture &f) {
        // Read before setRange, since afterwards range() is 20 and computeCellsFrom would no
        // longer know where the new cells start.
        const int old = f.table.range();
        f.table.setRange(20);
        f.table.computeCellsFrom(old);
    }) << 20 * 20 * 10 + 1024;
    QTest::newRow("range shrunk past a fixed note") << Change([](Fixture &f) {
        f.arbitrary();
        f.table.setFixedNotes({4, 11});
    }) << Change([](Fixture &f) { f.table.setRange(8); })
                                                    << table;
    // The pattern itself gets another shape here, so undoing has to bring back the old row count
    // as well as the sizes. The limit is 210 * 16 + 2048 = 5408 bytes.
    QTest::newRow("note inserted") << none << Change([](Fixture &f) {
        f.space.addNote(5, {});
        f.table.setRange(14);
        f.table.rebuild();
    }) << 2 * 14 * 15 / 2 * 16 + 2048;
    QTest::newRow("attenuation over function weights") << none << Change([](Fixture &f) {
        f.table.setAttenuation(80);
        f.table.refreshWeights();
    }) << small;
    // 0.0 and -0.0 are equal under ==, so this row fails unless sizes are compared by their bits.
    QTest::newRow("negative zero in the pattern is a change")
        << Change([](Fixture &f) { f.space.setIntervalSize(7, 0, 0.0L); })
        << Change([](Fixture &f) { f.space.setIntervalSize(7, 0, -0.0L); }) << small;
}

void tst_TableDelta::bothSidesAgain()
{
    QFETCH(Change, setup);
    QFETCH(Change, change);
    QFETCH(int, maxBytes);
    Fixture f;
    setup(f);
    const TableDelta::Table before = f.now();
    change(f);
    const TableDelta::Table after = f.now();

    const TableDelta delta(before, after);
    QVERIFY(!delta.isEmpty());
    QVERIFY2(delta.bytes() <= std::size_t(maxBytes), qPrintable(QString::number(delta.bytes())));
    // Undo starts from the later table and redo from the earlier one; the delta alone has to
    // supply what the given side lacks.
    const QString undone = difference(before, delta.pattern(TableDelta::Before, after.pattern),
                                      delta.state(TableDelta::Before, after.state));
    QVERIFY2(undone.isEmpty(), qPrintable(undone));
    const QString redone = difference(after, delta.pattern(TableDelta::After, before.pattern),
                                      delta.state(TableDelta::After, before.state));
    QVERIFY2(redone.isEmpty(), qPrintable(redone));
}

void tst_TableDelta::sameTableIsNoChange()
{
    Fixture f;
    f.arbitrary();
    // A NaN entry is the same NaN on both sides, and note 0 in the fixed list fixes nothing.
    f.space.setIntervalSize(7, 0, std::numeric_limits<long double>::quiet_NaN());
    const TableDelta::Table before = f.now();
    f.table.setFixedNotes({});
    const TableDelta delta(before, f.now());
    QVERIFY(delta.isEmpty());
    QVERIFY(!delta.changesPattern());
}

CORVANTH_TEST_CLASS(tst_TableDelta)
#include "tst_tabledelta.moc"
