/*
 * Checks with Qt Test how Interval limits its values and how ScaleSpace stores, edits and reads a
 * triangular pattern of sizes. Row i of that pattern holds the sizes from note i up to each higher
 * note and then to the repetition, so n notes give rows of n, n-1, down to 1 entries. A slot with
 * a _data twin runs once per table row and fetches its columns by name. The tests share no space,
 * so their order does not matter; they compare stored patterns, sizes read back and signals
 * recorded by QSignalSpy.
 */
#include "model/interval.h"
#include "model/scalespace.h"
#include "support/testsuite.h"
#include "support/testsupport.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using Row = std::vector<long double>;

namespace {

const long double step = powl(2.0L, 1.0L / 12);

// "12edo" tuned as its name says: sizes 2^(k/12).
ScaleSpace *equalTwelve()
{
    // The caller owns the returned space. The tests put it in a QScopedPointer, which frees it
    // even when a failed check returns early.
    return new ScaleSpace(QStringLiteral("12edo"), testsupport::equalDivision(12));
}

long double stepPower(int k)
{
    // Without the cast, 7 / 12 would be integer division and give 0, so the result would be 1. One
    // powl call also avoids the rounding that repeated multiplication by step would gather.
    return powl(2.0L, static_cast<long double>(k) / 12);
}

bool closeTo(long double a, long double b)
{
    // The tolerance is relative to b for sizes above 1 and absolute below: an expected 8 may be
    // off by 8e-15, an expected 0.25 by 1e-15. Pass the expected value as b. A NaN fails, since
    // comparing with it is false.
    return std::fabs(a - b) <= 1e-15L * std::fmax(1.0L, std::fabs(b));
}

} // namespace

// Qt Test finds the tests among the private slots and pairs each with its table by the _data
// suffix, so both names must change together. Q_OBJECT in a .cpp file also needs the moc output
// included at the end.
class tst_ScaleSpace : public QObject
{
    Q_OBJECT

private slots:
    void intervalClamps_data();
    void intervalClamps();

    void shapeRules_data();
    void shapeRules();
    void constructorRefusesIllShapedPattern();

    void intervalSize_data();
    void intervalSize();
    void intervalSizeIsReciprocalAndPeriodic();
    void baseNote_data();
    void baseNote();
    void repetitionIntervalSize();
    void setIntervalSize_data();
    void setIntervalSize();

    void addNote_data();
    void addNote();
    void addNoteWithSizes();
    void removeNote_data();
    void removeNote();
    void removeNoteZeroRebuildsFromNoteOne();
    void smallSpaceSignals();

    void subSizePattern_data();
    void subSizePattern();

    void emptySpaceIsHarmless();
};

void tst_ScaleSpace::intervalClamps_data()
{
    QTest::addColumn<long double>("input");
    QTest::addColumn<long double>("stored");
    // For a floating type min() is the smallest positive normal value, not the most negative one.
    // Zero, negative and subnormal input all rise to it, so what is stored stays above zero.
    const long double lowest = std::numeric_limits<long double>::min();
    const long double highest = std::numeric_limits<long double>::max();
    const long double infinity = std::numeric_limits<long double>::infinity();
    QTest::newRow("zero") << 0.0L << lowest;
    QTest::newRow("negative") << -3.0L << lowest;
    QTest::newRow("subnormal") << lowest / 4 << lowest;
    QTest::newRow("minus infinity") << -infinity << lowest;
    QTest::newRow("infinity") << infinity << highest;
    QTest::newRow("smallest normal") << lowest << lowest;
    QTest::newRow("largest finite") << highest << highest;
    QTest::newRow("fifth") << 1.5L << 1.5L;
}

void tst_ScaleSpace::intervalClamps()
{
    QFETCH(long double, input);
    QFETCH(long double, stored);

    const Interval constructed(input, input);
    QCOMPARE(constructed.size, stored);
    QCOMPARE(constructed.weight, stored);

    Interval set;
    set.setSize(input);
    set.setWeight(input);
    QCOMPARE(set.size, stored);
    QCOMPARE(set.weight, stored);

    Interval both;
    // The weight is in range here while the size may not be, which shows that the two arguments
    // are limited separately.
    both.setInterval(input, 2);
    QCOMPARE(both.size, stored);
    QCOMPARE(both.weight, 2.0L);
}

void tst_ScaleSpace::shapeRules_data()
{
    QTest::addColumn<SizePattern>("pattern");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << SizePattern{} << true;
    QTest::newRow("one row") << SizePattern{{2}} << true;
    QTest::newRow("three rows") << SizePattern{{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}} << true;
    // Three rows need 3, 2 and 1 entries; these have 3, 1 and 1.
    QTest::newRow("row 1 one entry short")
        << SizePattern{{1.25L, 1.5L, 2}, {1.2L}, {1.3L}} << false;
    QTest::newRow("row 1 one entry long")
        << SizePattern{{1.25L, 1.5L, 2}, {1.2L, 1.6L, 1.7L}, {1.3L}} << false;
    QTest::newRow("square") << SizePattern{{1.5L, 2}, {1.5L, 2}} << false;
    // One row needs one entry, so a pattern holding an empty row is refused although a pattern
    // without rows is accepted.
    QTest::newRow("empty row") << SizePattern{{}} << false;
}

void tst_ScaleSpace::shapeRules()
{
    QFETCH(SizePattern, pattern);
    QFETCH(bool, accepted);

    QScopedPointer<ScaleSpace> space(equalTwelve());
    const SizePattern before = space->getSizePattern();
    QSignalSpy sizeChanged(space.get(), &ScaleSpace::sizeChanged);
    QVERIFY(sizeChanged.isValid());

    space->setSizePattern(pattern);

    QCOMPARE(space->getSizePattern(), accepted ? pattern : before);
    // The signal comes once even when the pattern is refused and nothing changes. It carries the
    // note count plus one: 4 for the three-row pattern, 1 for the empty one, 13 after a refusal.
    QCOMPARE(sizeChanged.count(), 1);
    QCOMPARE(sizeChanged.at(0).at(0).toInt(), (accepted ? int(pattern.size()) : 12) + 1);
}

void tst_ScaleSpace::constructorRefusesIllShapedPattern()
{
    const ScaleSpace space(QStringLiteral("odd"), SizePattern{{1.5L, 2}, {1.5L, 2}});
    QCOMPARE(space.getName(), QStringLiteral("odd"));
    // A refused pattern leaves a new space without notes, as there is no earlier pattern to keep.
    // The name is still taken.
    QVERIFY(space.getSizePattern().empty());
}

void tst_ScaleSpace::intervalSize_data()
{
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("from");
    QTest::addColumn<long double>("expected");
    QTest::newRow("unison") << 5 << 5 << 1.0L;
    QTest::newRow("octave") << 12 << 0 << 2.0L;
    QTest::newRow("octave down") << 0 << 12 << 0.5L;
    QTest::newRow("octave and a step") << 13 << 0 << 2 * step;
    // Note -1 is note 11 one octave down: 2^(11/12) / 2 = 1 / step.
    QTest::newRow("step below note 0") << -1 << 0 << 1 / step;
    QTest::newRow("step in the next octave") << 14 << 13 << step;
    QTest::newRow("fifth") << 7 << 0 << stepPower(7);
    QTest::newRow("fifth across the octave") << 14 << 7 << stepPower(7);
    QTest::newRow("descending fourth") << 0 << 5 << 1 / stepPower(5);
    QTest::newRow("two octaves below") << -24 << 0 << 0.25L;
    QTest::newRow("octave between negative notes") << -5 << -17 << 2.0L;
    // Note -5 is note 7 one octave down and note -15 is note 9 two octaves down, ten steps apart
    // in all.
    QTest::newRow("negative notes") << -5 << -15 << stepPower(10);
    QTest::newRow("far apart") << 100 << -100 << powl(2, 200.0L / 12);
}

void tst_ScaleSpace::intervalSize()
{
    QFETCH(int, to);
    QFETCH(int, from);
    QFETCH(long double, expected);
    QScopedPointer<ScaleSpace> space(equalTwelve());
    QVERIFY2(closeTo(space->getIntervalSize(to, from), expected),
             qPrintable(QString::number(double(space->getIntervalSize(to, from)), 'g', 18)));
}

void tst_ScaleSpace::intervalSizeIsReciprocalAndPeriodic()
{
    // A just scale, so that sizes are not all powers of one step.
    const ScaleSpace space(QStringLiteral("just"), testsupport::builtInPattern("12edo"));
    // The range runs from base note 10 two octaves down to base note 2 two octaves up, so pairs
    // meet within an octave, across octaves and across zero, in both directions.
    for (int from = -14; from <= 26; ++from) {
        for (int to = -14; to <= 26; ++to) {
            const long double size = space.getIntervalSize(to, from);
            QVERIFY(closeTo(size * space.getIntervalSize(from, to), 1));
            QVERIFY(closeTo(space.getIntervalSize(to + 12, from + 12), size));
            QVERIFY(closeTo(space.getIntervalSize(to - 36, from - 36), size));
        }
    }
}

void tst_ScaleSpace::baseNote_data()
{
    QTest::addColumn<int>("note");
    QTest::addColumn<int>("base");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("11") << 11 << 11;
    QTest::newRow("12") << 12 << 0;
    QTest::newRow("25") << 25 << 1;
    // The % operator of C++ gives -1 for -1 % 12, so a plain remainder would fail here; the base
    // note has to stay within 0 to 11.
    QTest::newRow("-1") << -1 << 11;
    QTest::newRow("-12") << -12 << 0;
    QTest::newRow("-13") << -13 << 11;
}

void tst_ScaleSpace::baseNote()
{
    QFETCH(int, note);
    QFETCH(int, base);
    QScopedPointer<ScaleSpace> space(equalTwelve());
    QCOMPARE(space->getBaseNote(note), base);
}

void tst_ScaleSpace::repetitionIntervalSize()
{
    QScopedPointer<ScaleSpace> space(equalTwelve());
    QCOMPARE(space->repetitionIntervalSize(0), 1.0L);
    QCOMPARE(space->repetitionIntervalSize(-1), 0.5L);
    QCOMPARE(space->repetitionIntervalSize(3), 8.0L);
    const ScaleSpace empty(QStringLiteral("none"), {});
    // With no repetition interval to raise to a power, the result is 0, whereas getIntervalSize on
    // an empty space gives 1.
    QCOMPARE(empty.repetitionIntervalSize(1), 0.0L);
}

void tst_ScaleSpace::setIntervalSize_data()
{
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("changes");
    QTest::newRow("repetition interval") << 12 << 0 << true;
    QTest::newRow("fifth") << 7 << 0 << true;
    QTest::newRow("last row") << 12 << 11 << true;
    // Row 0 ends with the size to note 12. Note 13 would need index 13 - 0 - 1 = 12, one past its
    // twelve entries.
    QTest::newRow("beyond the repetition") << 13 << 0 << false;
    QTest::newRow("downwards") << 0 << 7 << false;
    QTest::newRow("unison") << 3 << 3 << false;
    // The pair is not folded back to 2 over 0: the lower note must itself be a row of the pattern,
    // 0 to 11.
    QTest::newRow("from past the pattern") << 14 << 12 << false;
    QTest::newRow("negative from") << 2 << -1 << false;
}

void tst_ScaleSpace::setIntervalSize()
{
    QFETCH(int, to);
    QFETCH(int, from);
    QFETCH(bool, changes);

    QScopedPointer<ScaleSpace> space(equalTwelve());
    const SizePattern before = space->getSizePattern();
    QSignalSpy sizeChanged(space.get(), &ScaleSpace::sizeChanged);

    // 2.01 is larger than any size in the equal pattern, so a write to a wrong entry would show in
    // the comparison.
    space->setIntervalSize(to, from, 2.01L);

    SizePattern expected = before;
    if (changes)
        expected[from][to - from - 1] = 2.01L;
    QCOMPARE(space->getSizePattern(), expected);
    // Changing a size leaves the number of notes alone, so no signal is due.
    QCOMPARE(sizeChanged.count(), 0);
}

void tst_ScaleSpace::addNote_data()
{
    QTest::addColumn<int>("note");
    QTest::addColumn<int>("position");
    QTest::newRow("inside") << 5 << 5;
    QTest::newRow("inside, next octave") << 17 << 5;
    QTest::newRow("at the start") << 0 << 0;
    // Notes 0 and 12 share a base note but insert at different ends: 0 goes before the first note,
    // while a positive multiple of 12 goes after the last.
    QTest::newRow("at the end") << 12 << 12;
    QTest::newRow("at the end, two octaves up") << 24 << 12;
}

void tst_ScaleSpace::addNote()
{
    QFETCH(int, note);
    QFETCH(int, position);

    QScopedPointer<ScaleSpace> space(equalTwelve());
    // addNote changes the space in place, so a second space keeps the old pattern for comparing
    // intervals afterwards.
    const ScaleSpace before(QString(), space->getSizePattern());
    QSignalSpy sizeChanged(space.get(), &ScaleSpace::sizeChanged);
    QSignalSpy tooSmall(space.get(), &ScaleSpace::spaceTooSmall);

    space->addNote(note, {});

    QCOMPARE(space->noteCount(), 13);
    QVERIFY(isTriangular(space->getSizePattern()));
    QCOMPARE(sizeChanged.count(), 1);
    QCOMPARE(sizeChanged.at(0).at(0).toInt(), 14);
    QCOMPARE(tooSmall.count(), 0);
    // The repetition moves from note 12 to note 13 and keeps its size, wherever the note went in.
    QCOMPARE(space->getIntervalSize(13, 0), 2.0L);

    // The old notes keep their intervals under their new numbers, and the new note is a unison
    // with every other note until the user enters its sizes.
    // Old note 12 is old note 0 one octave up, which is new note 13 only when note 0 stays.
    auto renumbered = [position](int old) {
        // With position 5, old 4 stays 4, old 5 becomes 6 and old 12 becomes 13. With position 0,
        // old 0 becomes 1 and old 12 becomes 14.
        const int base = old % 12;
        return (base < position ? base : base + 1) + 13 * (old / 12);
    };
    for (int i = 0; i <= 12; ++i) {
        for (int j = i + 1; j <= 12; ++j)
            QCOMPARE(space->getIntervalSize(renumbered(j), renumbered(i)),
                     before.getIntervalSize(j, i));
    }
    for (int k = 0; k < 13; ++k)
        QCOMPARE(space->getIntervalSize(k, position), 1.0L);
}

void tst_ScaleSpace::addNoteWithSizes()
{
    // A fourth note between 5/4 and 3/2: sizes from it to notes 0, 1, 2 and the repetition.
    ScaleSpace space(QStringLiteral("triad"), {{1.25L, 1.5L, 2}, {1.2L, 1.6L}, {4.0L / 3}});
    // The list needs one size per old note plus one for the repetition, so four for three notes.
    // Each is measured from the new note, which lies at 1.4 above note 0; the sizes to the lower
    // notes are therefore below 1.
    space.addNote(2, {1 / 1.4L, 1.25L / 1.4L, 1.5L / 1.4L, 2 / 1.4L});
    // Rows only hold upward sizes, so those to notes 0 and 1 are stored inverted in rows 0 and 1,
    // while the other two form the new row 2. The double division is kept because the comparison
    // is exact and 1.4L might differ in the last bit.
    const SizePattern expected = {{1.25L, 1 / (1 / 1.4L), 1.5L, 2},
                                  {1 / (1.25L / 1.4L), 1.2L, 1.6L},
                                  {1.5L / 1.4L, 2 / 1.4L},
                                  {4.0L / 3}};
    QCOMPARE(space.getSizePattern(), expected);

    // A list of the wrong length is filled with unisons, the repetition kept at position 0.
    space.addNote(0, {3});
    // Four notes call for five sizes, but one is given: 3 stays as the size to the old note 0,
    // three unisons follow, and the last entry remains 2.
    QCOMPARE(space.getSizePattern().front(), (Row{3, 1, 1, 1, 2}));
}

void tst_ScaleSpace::removeNote_data()
{
    QTest::addColumn<int>("note");
    QTest::newRow("5") << 5;
    QTest::newRow("17, the same note an octave up") << 17;
}

void tst_ScaleSpace::removeNote()
{
    QFETCH(int, note);
    QScopedPointer<ScaleSpace> space(equalTwelve());
    QSignalSpy sizeChanged(space.get(), &ScaleSpace::sizeChanged);

    space->removeNote(note);

    QCOMPARE(space->noteCount(), 11);
    QVERIFY(isTriangular(space->getSizePattern()));
    // Old note 6 has moved down to number 5, whereas note 4, below the gap, keeps both its number
    // and its size.
    QVERIFY(closeTo(space->getIntervalSize(5, 0), stepPower(6)));
    QVERIFY(closeTo(space->getIntervalSize(4, 0), stepPower(4)));
    QCOMPARE(space->getIntervalSize(11, 0), 2.0L);
    QCOMPARE(sizeChanged.count(), 1);
    QCOMPARE(sizeChanged.at(0).at(0).toInt(), 12);
}

void tst_ScaleSpace::removeNoteZeroRebuildsFromNoteOne()
{
    // For removal 12 means the same as 0, unlike in addNote, where it means the end.
    for (const int note : {0, 12}) {
        QScopedPointer<ScaleSpace> space(equalTwelve());
        QSignalSpy sizeChanged(space.get(), &ScaleSpace::sizeChanged);
        space->removeNote(note);

        const SizePattern pattern = space->getSizePattern();
        QCOMPARE(pattern.size(), std::size_t(11));
        QCOMPARE(pattern[0].size(), std::size_t(11));
        // Old note 1 is the new note 0, so entry k is the size from old note 1 to old note k + 2,
        // that is k + 1 steps.
        for (int k = 0; k < 10; ++k)
            QVERIFY(closeTo(pattern[0][k], stepPower(k + 1)));
        // The old row 1 ended at note 12, only 11 steps up. The new first row must end with the
        // full repetition of 2 instead.
        QVERIFY(closeTo(pattern[0][10], 2));
        // Removing note 0 signals twice, both times with the final count of 11 plus one; removing
        // another note signals once.
        QCOMPARE(sizeChanged.count(), 2);
        QCOMPARE(sizeChanged.at(0).at(0).toInt(), 12);
        QCOMPARE(sizeChanged.at(1).at(0).toInt(), 12);
    }
}

void tst_ScaleSpace::smallSpaceSignals()
{
    ScaleSpace space(QStringLiteral("two"), {{1.5L, 2}, {4.0L / 3}});
    QSignalSpy tooSmall(&space, &ScaleSpace::spaceTooSmall);
    QSignalSpy sizeChanged(&space, &ScaleSpace::sizeChanged);
    QVERIFY(tooSmall.isValid());

    // Going from two notes to one emits spaceTooSmall(true), and going back to two emits it with
    // false.
    space.removeNote(1);
    QCOMPARE(space.getSizePattern(), (SizePattern{{2}}));
    QCOMPARE(tooSmall.count(), 1);
    QCOMPARE(tooSmall.at(0).at(0).toBool(), true);
    QCOMPARE(sizeChanged.takeLast().at(0).toInt(), 2);

    space.addNote(1, {});
    QCOMPARE(tooSmall.count(), 2);
    QCOMPARE(tooSmall.at(1).at(0).toBool(), false);
    QCOMPARE(sizeChanged.takeLast().at(0).toInt(), 3);

    // Growing a space of several notes says nothing about its size.
    space.addNote(1, {});
    QCOMPARE(tooSmall.count(), 2);
}

void tst_ScaleSpace::subSizePattern_data()
{
    QTest::addColumn<std::vector<int>>("notes");
    QTest::addColumn<SizePattern>("expected");
    const SizePattern whole = testsupport::equalDivision(12);
    // The notes are sorted first, so 7, 0, 4 is read as 0, 4, 7. The top note gets no row: row 0
    // has the sizes to 4 and 7, row 1 the size from 4 to 7.
    QTest::newRow("unordered triad")
        << std::vector<int>{7, 0, 4} << SizePattern{{stepPower(4), stepPower(7)}, {stepPower(3)}};
    QTest::newRow("triad with its octave")
        << std::vector<int>{0, 4, 7, 12}
        << SizePattern{
               {stepPower(4), stepPower(7), 2}, {stepPower(3), stepPower(8)}, {stepPower(5)}};
    QTest::newRow("no notes: the whole pattern") << std::vector<int>{} << whole;
    // A single note has no pair to measure and gives an empty pattern, unlike an empty list, which
    // stands for the whole pattern.
    QTest::newRow("one note") << std::vector<int>{3} << SizePattern{};
    QTest::newRow("below note 0") << std::vector<int>{-1, 0} << SizePattern{{step}};
    QTest::newRow("duplicates stay") << std::vector<int>{2, 2} << SizePattern{{1}};
}

void tst_ScaleSpace::subSizePattern()
{
    QFETCH(std::vector<int>, notes);
    QFETCH(SizePattern, expected);
    QScopedPointer<ScaleSpace> space(equalTwelve());
    const SizePattern sub = space->makeSubSizePattern(notes);
    // A failed QCOMPARE returns from the test, so checking the lengths first keeps the loops from
    // indexing past the end of expected.
    QCOMPARE(sub.size(), expected.size());
    for (std::size_t i = 0; i < sub.size(); ++i) {
        QCOMPARE(sub[i].size(), expected[i].size());
        for (std::size_t k = 0; k < sub[i].size(); ++k)
            QVERIFY(closeTo(sub[i][k], expected[i][k]));
    }
}

void tst_ScaleSpace::emptySpaceIsHarmless()
{
    ScaleSpace space(QStringLiteral("none"), {});
    QCOMPARE(space.getIntervalSize(7, -3), 1.0L);
    QCOMPARE(space.getBaseNote(-5), 0);
    space.setIntervalSize(1, 0, 3);
    space.removeNote(0);
    QVERIFY(space.getSizePattern().empty());
    // Without a pattern each pair of notes counts as a unison, yet the result still has the usual
    // triangular shape.
    QCOMPARE(space.makeSubSizePattern({0, 1, 2}), (SizePattern{{1, 1}, {1}}));

    QSignalSpy tooSmall(&space, &ScaleSpace::spaceTooSmall);
    space.addNote(4, {});
    // The first note of an empty space brings a repetition interval of 2, whatever note number was
    // asked for.
    QCOMPARE(space.getSizePattern(), (SizePattern{{2}}));
    QCOMPARE(tooSmall.count(), 1);
    // With one note per repetition, three notes up is three repetitions: 2 * 2 * 2 = 8.
    QCOMPARE(space.getIntervalSize(3, 0), 8.0L);

    // Removing the last note leaves an empty space, not a broken one.
    space.removeNote(0);
    QVERIFY(space.getSizePattern().empty());
}

CORVANTH_TEST_CLASS(tst_ScaleSpace)
#include "tst_scalespace.moc"
