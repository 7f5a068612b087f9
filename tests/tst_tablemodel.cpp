/*
 * Drives the scale space table model through its public calls and checks number texts, how entries
 * are read, and which cells, pattern entries and signals a step touches. A data function supplies
 * rows and the test of the same name applies each to a fresh Table. Typically a test takes a
 * snapshot of the cell cache, attaches signal spies, performs the step, then compares the cells
 * with the snapshot or with cells that testsupport computes from the scale space. Spies and
 * snapshots have to come after the preparation and before the step, or they would record the wrong
 * changes.
 */
#include "support/testsuite.h"
#include "table/scalespacemodel.h"

#include "model/numbertext.h"
#include "model/scalespace.h"
#include "model/weights.h"
#include "support/referencetable.h"
#include "support/testsupport.h"

#include <QAbstractItemModelTester>
#include <QPoint>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <locale.h>
#include <random>
#include <stdexcept>
#include <thread>

using CellCache = ScaleSpaceModel::CellCache;
// A table cell as QPoint(row, column).
using Cells = QList<QPoint>;
using Step = std::function<void(ScaleSpace &, ScaleSpaceModel &)>;

// QTest stores column values in a QVariant, which needs these types declared as metatypes at
// global scope and before their first use in a data function.
Q_DECLARE_METATYPE(long double)
Q_DECLARE_METATYPE(std::vector<long double>)
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(testsupport::TableSettings)

namespace {

// A table over a built-in scale space, as the window makes it.
struct Table
{
    explicit Table(const SizePattern &pattern = testsupport::builtInPattern("12edo"))
        : space(QStringLiteral("table"), pattern), model(&space)
    {
    }

    // A point's x is the row and its y the column, the reverse of screen coordinates: QPoint(0, 7)
    // is row 0, column 7, the interval from note 0 to note 7.
    QModelIndex at(int row, int col) const { return model.index(row, col); }
    QModelIndex at(const QPoint &cell) const { return model.index(cell.x(), cell.y()); }

    // Declared before model, which is built with this address and is destroyed first.
    ScaleSpace space;
    ScaleSpaceModel model;
};

// Twelve equal steps: unlike the built-in "12edo", no interval is a simple ratio already, so
// every edit changes something.
SizePattern twelveEqual()
{
    return testsupport::equalDivision(12);
}

// a^b computed when the test runs, as the model computes it: for constant arguments the
// compiler would round more carefully than the C library does.
long double powAtRunTime(long double a, long double b)
{
    // Reading the exponent back from a volatile keeps its value unknown to the compiler, so powl
    // is really called.
    volatile long double exponent = b;
    return powl(a, exponent);
}

// 22 significant digits tell every long double apart, and show well in a failure.
QString exact(long double value)
{
    return QString::fromStdString(exactLongDoubleText(value));
}

std::function<long double(long double)> benedetti()
{
    // Picks the function by its position in the list, so reordering that list changes what every
    // test using it computes.
    return populateWeightFunctionsMap()[1].second;
}

std::function<long double(long double)> constantWeight(long double weight)
{
    // The weight is captured by value, because the model keeps calling the function long after
    // this one has returned.
    return [weight](long double) {
        return weight;
    };
}

// Copies the cells row by row, so later edits of the model leave the copy alone. Cell (r, c) lies
// at r * range + c: at range 13, cell (1, 3) is element 16.
std::vector<CellCache> snapshot(const ScaleSpaceModel &model)
{
    std::vector<CellCache> cells;
    for (int r = 0; r < model.getRange(); ++r) {
        for (int c = 0; c < model.getRange(); ++c)
            cells.push_back(model.cellCache(r, c));
    }
    return cells;
}

bool sameCell(const CellCache &a, const CellCache &b)
{
    // Comparing texts instead of numbers makes a NaN equal to itself and tells 0 from -0, both of
    // which == would get the other way round.
    return exact(a.interval.size) == exact(b.interval.size) &&
           exact(a.interval.weight) == exact(b.interval.weight) && a.sizeText == b.sizeText &&
           a.weightText == b.weightText;
}

// The cells that differ from the snapshot, in row order.
Cells changedCells(const std::vector<CellCache> &before, const ScaleSpaceModel &model)
{
    // The snapshot must come from the same range as the model has now, since its elements are
    // located with the current range.
    Cells changed;
    const int range = model.getRange();
    for (int r = 0; r < range; ++r) {
        for (int c = 0; c < range; ++c) {
            if (!sameCell(before[std::size_t(r) * range + c], model.cellCache(r, c)))
                changed.append(QPoint(r, c));
        }
    }
    return changed;
}

// The pattern entries that differ, as QPoint(row, entry).
Cells changedEntries(const SizePattern &before, const SizePattern &after)
{
    // Expects both patterns to have the same shape; it walks the first and reads the second at the
    // same places.
    Cells changed;
    for (std::size_t r = 0; r < before.size(); ++r) {
        for (std::size_t k = 0; k < before[r].size(); ++k) {
            if (exact(before[r][k]) != exact(after[r][k]))
                changed.append(QPoint(int(r), int(k)));
        }
    }
    return changed;
}

// Works on its own copy and orders by row, then column, the order in which changedCells reports,
// so a list in signal order can be compared with it.
Cells sorted(Cells cells)
{
    std::sort(cells.begin(), cells.end(), [](const QPoint &a, const QPoint &b) {
        return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
    });
    return cells;
}

// Data columns carry QList<int>, which QTest can print and store, while the model takes and
// returns std::vector<int>.
std::vector<int> toVector(const QList<int> &list)
{
    return std::vector<int>(list.begin(), list.end());
}

// Numbers across the whole exponent range, subnormals included, and the values whose text has
// a form of its own.
std::vector<long double> printfProbeValues()
{
    using limits = std::numeric_limits<long double>;
    std::vector<long double> values{0.0L,
                                    -0.0L,
                                    limits::min(),
                                    -limits::min(),
                                    limits::max(),
                                    -limits::max(),
                                    limits::denorm_min(),
                                    limits::infinity(),
                                    -limits::infinity(),
                                    limits::quiet_NaN(),
                                    -limits::quiet_NaN(),
                                    1.0L,
                                    0.125L,
                                    2.5L,
                                    9.5L,
                                    0.95L,
                                    99999.5L,
                                    1e-5L,
                                    123456789.0L};
    // A constant seed gives the same values on every run, so a mismatch can be reproduced.
    std::mt19937_64 random(20240611);
    // With a 64-bit significand the lower end is -16381 - 64 = -16445, the exponent of the
    // smallest subnormal; the upper end is the exponent of the largest finite value.
    std::uniform_int_distribution<int> exponent(limits::min_exponent - limits::digits,
                                                limits::max_exponent - 1);
    for (int i = 0; i < 100000; ++i) {
        // Setting the top bit puts the mantissa between 2^63 and 2^64, so scaling by exponent - 63
        // gives a value from 2^exponent up to twice that. Exponent 0 gives values from 1 to just
        // under 2.
        const std::uint64_t mantissa = random() | (std::uint64_t(1) << 63);
        const long double value = ldexpl(static_cast<long double>(mantissa), exponent(random) - 63);
        values.push_back(random() & 1 ? -value : value);
    }
    return values;
}

// The first value (of those this worker takes) on which ldtqs or a fresh string stream differ
// from the C library's printf in the C locale, or an empty text.
std::string printfMismatch(const std::vector<long double> &values, std::size_t first,
                           std::size_t stride)
{
    // uselocale changes the locale of the calling thread alone, so the workers can run side by
    // side and the process keeps its own. Without it snprintf would write a decimal comma in a
    // decimal-comma run and every fraction would mismatch.
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const locale_t previous = uselocale(cLocale);
    std::string mismatch;
    // Ample: the longest scientific text here has a sign, a digit, the point, 21 digits and an
    // exponent such as e-4932, 30 characters in all.
    char expected[128];
    // Worker first of stride takes elements first, first + stride and so on, so the workers share
    // out the list without overlap. The loop ends after the value that mismatched, but the inner
    // loops finish, so the message names the last differing form of that value.
    for (std::size_t i = first; i < values.size() && mismatch.empty(); i += stride) {
        // Twenty-two precisions in two forms make 44 texts per value. Precision 0 is included
        // because printf treats it as 1 in the %Lg form.
        for (int precision = 0; precision <= 21; ++precision) {
            for (const bool scientific : {false, true}) {
                std::snprintf(expected, sizeof expected, scientific ? "%.*Le" : "%.*Lg", precision,
                              values[i]);
                const QString ours = ldtqs(values[i], precision, scientific);
                const QString streamed = testsupport::streamText(values[i], precision, scientific);
                if (ours != QLatin1StringView(expected) || streamed != QLatin1StringView(expected))
                    mismatch = "printf " + std::string(expected) + ", ldtqs " + ours.toStdString() +
                               ", stream " + streamed.toStdString() + ", precision " +
                               std::to_string(precision);
            }
        }
    }
    // The thread has to leave the locale before it is freed; freeing one still in use is
    // undefined.
    uselocale(previous);
    freelocale(cLocale);
    return mismatch;
}

using LongDoubles = std::vector<long double>;

// The values the file's fast text takes, and those just outside: random sizes from 2^-66 to
// 2^65, exact ties at the 22nd digit (m / 2^k: 2^-32 is 2.3283064365386962890625e-10),
// values on either side of a power of ten and of a text that rounds up to the next decade.
LongDoubles fastTextRange()
{
    LongDoubles values;
    std::mt19937_64 random(20261221);
    // Drawn evenly over the exponents rather than over the values; an even draw of values would
    // almost never give a small one.
    std::uniform_int_distribution<int> exponent(-66, 65);
    for (int i = 0; i < 60000; ++i) {
        const std::uint64_t mantissa = random() | (std::uint64_t(1) << 63);
        values.push_back(ldexpl(static_cast<long double>(mantissa), exponent(random) - 63));
    }
    return values;
}

LongDoubles exactTies()
{
    LongDoubles values;
    for (int k = 0; k <= 130; ++k) {
        // A whole number over a power of two has a finite decimal expansion, and once that needs
        // exactly 23 significant digits its last digit is a 5 that lies halfway. Small odd
        // numbers, and their multiples of 5, over many powers give such cases.
        for (std::uint64_t odd = 1; odd < 600; odd += 2) {
            values.push_back(ldexpl(static_cast<long double>(odd), -k));
            values.push_back(ldexpl(static_cast<long double>(odd * 5), -k));
        }
        // The widest mantissas: their last bit decides a tie.
        values.push_back(ldexpl(static_cast<long double>(~std::uint64_t(0)), -k));
        // 2^64 - 2, the neighbour of the value above: the two differ in the lowest mantissa bit
        // alone.
        values.push_back(ldexpl(static_cast<long double>(~std::uint64_t(0) - 1), -k));
    }
    return values;
}

LongDoubles decadeEdges()
{
    LongDoubles values;
    for (int p = -24; p <= 24; ++p) {
        const long double decade = powl(10.0L, p);
        // 9.9999999999999999999995e(p-1) and its neighbours round to 1.0e+p or just below it.
        const long double nines = decade * (1 - 5e-22L);
        for (const long double around : {decade, nines}) {
            long double value = around;
            // After eight steps down, the sixteen values stored next run from eight neighbours
            // below the starting value to seven above it, with the value itself in ninth place.
            for (int step = 0; step < 8; ++step)
                value = nextafterl(value, 0.0L);
            for (int step = 0; step < 16; ++step) {
                values.push_back(value);
                value = nextafterl(value, std::numeric_limits<long double>::infinity());
            }
        }
    }
    // Covers the powers of two around both ends of the range drawn above: the value just below,
    // the power itself, the one just above, and the negated power.
    for (const int power : {-66, -65, -64, 63, 64, 65}) {
        const long double edge = ldexpl(1.0L, power);
        values.insert(values.end(),
                      {nextafterl(edge, 0.0L), edge, nextafterl(edge, 2 * edge), -edge});
    }
    return values;
}

} // namespace

class tst_TableModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void ldtqsExamples_data();
    void ldtqsExamples();
    void ldtqsMatchesPrintf();
    void exactTextIsLdtqs_data();
    void exactTextIsLdtqs();

    void parseFractionValues_data();
    void parseFractionValues();
    void parseFractionErrors_data();
    void parseFractionErrors();

    void entryReading_data();
    void entryReading();
    void entryVariants_data();
    void entryVariants();

    void twelveEdoTable();
    void defaultText_data();
    void defaultText();
    void cacheMatchesPerCellComputation_data();
    void cacheMatchesPerCellComputation();
    void settersThatChangeNothing_data();
    void settersThatChangeNothing();
    void weightFunctionAlwaysResets();
    void weightsUnderAttenuation_data();
    void weightsUnderAttenuation();

    void sizeEditChangesOnePatternEntry_data();
    void sizeEditChangesOnePatternEntry();
    void sizeEditRecoversFromZeroAndInfinity_data();
    void sizeEditRecoversFromZeroAndInfinity();
    void repetitionIntervalEdit_data();
    void repetitionIntervalEdit();
    void weightEdit_data();
    void weightEdit();
    void zeroWeightAfterPrecisionChange();
    void weightModeArbitraryEmittedOnce();

    void rangeKeepsTheOldSquare();
    void fixedNotes_data();
    void fixedNotes();
    void fixedNotesFollowTheRange();
    void flags_data();
    void flags();

    void itemModelContract();
};

void tst_TableModel::initTestCase()
{
    // An ordinary run checks nothing here. In a run meant for a decimal comma, a locale that
    // failed to load would let the whole class pass without having tried the comma.
    if (testsupport::decimalCommaRunExpected()) {
        QVERIFY2(testsupport::decimalCommaLocaleIsActive(),
                 "the decimal-comma locale did not take; this run would test nothing");
        // The locale really bites: the C library alone would read 1.5 as 1.
        QCOMPARE(double(std::strtold("1.5", nullptr)), 1.0);
    }
}

void tst_TableModel::ldtqsExamples_data()
{
    // Precision has two meanings, as in printf: significant digits in the plain form, digits after
    // the point in the scientific one. So precision 4 gives 1.059 for 1.0594630943 but 1.5000e+00
    // for 1.5.
    QTest::addColumn<long double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<bool>("scientific");
    QTest::addColumn<QString>("text");

    using limits = std::numeric_limits<long double>;
    QTest::newRow("fifth") << 1.5L << 4 << false << "1.5";
    QTest::newRow("fifth, scientific") << 1.5L << 4 << true << "1.5000e+00";
    QTest::newRow("octave") << 2.0L << 4 << false << "2";
    QTest::newRow("rounded to four digits") << 1.0594630943L << 4 << false << "1.059";
    // The plain form turns to an exponent once the decimal exponent reaches the precision: 1200
    // has exponent 3, below 4, and stays; 12000 has exponent 4 and becomes 1.2e+04.
    QTest::newRow("four digits before the point") << 1200.0L << 4 << false << "1200";
    QTest::newRow("five digits before the point") << 12000.0L << 4 << false << "1.2e+04";
    // Exponents below -4 also get the exponent form, and trailing zeros are dropped.
    QTest::newRow("small") << 0.00001L << 4 << false << "1e-05";
    QTest::newRow("zero, scientific") << 0.0L << 4 << true << "0.0000e+00";
    QTest::newRow("negative zero") << -0.0L << 4 << false << "-0";
    QTest::newRow("unison, scientific") << 1.0L << 4 << true << "1.0000e+00";
    QTest::newRow("cents of a fifth") << 701.955L << 4 << true << "7.0196e+02";
    QTest::newRow("quarter, scientific") << 0.25L << 4 << true << "2.5000e-01";
    // With a single digit 1.5 lies halfway between 1 and 2, and goes to the even one.
    QTest::newRow("precision 0 counts as 1") << 1.5L << 0 << false << "2";
    QTest::newRow("precision 0, scientific") << 1.5L << 0 << true << "2e+00";
    QTest::newRow("smallest normal") << limits::min() << 4 << true << "3.3621e-4932";
    QTest::newRow("largest") << limits::max() << 4 << false << "1.19e+4932";
    QTest::newRow("infinity") << limits::infinity() << 4 << false << "inf";
    QTest::newRow("minus infinity") << -limits::infinity() << 4 << true << "-inf";
    QTest::newRow("nan") << limits::quiet_NaN() << 4 << true << "nan";
    QTest::newRow("clipboard form") << 1.5L << 21 << true << "1.500000000000000000000e+00";
}

void tst_TableModel::ldtqsExamples()
{
    QFETCH(long double, value);
    QFETCH(int, precision);
    QFETCH(bool, scientific);
    QFETCH(QString, text);
    QCOMPARE(ldtqs(value, precision, scientific), text);
}

// Spreads the values over several threads and compares ldtqs with the C library at every precision
// and form, so it also shows that ldtqs can be called from several threads at once.
void tst_TableModel::ldtqsMatchesPrintf()
{
    const std::vector<long double> values = printfProbeValues();
    // hardware_concurrency may return 0 when the count is unknown, and at least one worker is
    // needed; two keep the calls concurrent.
    const std::size_t workers = std::max(2u, std::thread::hardware_concurrency());
    // Every worker writes to its own element and the vector is not resized while they run, so no
    // lock is needed.
    std::vector<std::string> mismatches(workers);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w)
        threads.emplace_back([&, w] { mismatches[w] = printfMismatch(values, w, workers); });
    // All threads are joined before the first check: a failing QVERIFY leaves the function, and
    // destroying a thread that is still joinable ends the program.
    for (auto &thread : threads)
        thread.join();
    for (const auto &mismatch : mismatches)
        QVERIFY2(mismatch.empty(), mismatch.c_str());
}

// The text a file stores comes from its own fast formatter; it must be ldtqs's, byte for byte.
void tst_TableModel::exactTextIsLdtqs_data()
{
    QTest::addColumn<LongDoubles>("values");
    QTest::newRow("whole exponent range, specials") << printfProbeValues();
    QTest::newRow("sizes of the fast way and just beyond") << fastTextRange();
    QTest::newRow("exact ties at the last digit") << exactTies();
    QTest::newRow("powers of ten, decades rounding up, edges") << decadeEdges();
}

// Writes each value and its negative with the file's formatter and compares both with the 22-digit
// scientific text of ldtqs.
void tst_TableModel::exactTextIsLdtqs()
{
    QFETCH(LongDoubles, values);
    char text[maxExactLongDoubleTextLength];
    for (const long double value : values) {
        const QString expected = ldtqs(value, 21, true);
        // The view takes its length from the return value, so no terminating zero is relied on. It
        // looks into the shared buffer, which the negative value overwrites further down, so it
        // must be used before that.
        const QLatin1StringView written(text, writeExactLongDoubleText(value, text));
        if (written != expected)
            QFAIL(qPrintable(QStringLiteral("%1 written as %2").arg(expected, written)));
        // Negative sizes never reach a file, but the text is printf's for them as well.
        const QLatin1StringView negative(text, writeExactLongDoubleText(-value, text));
        if (negative != ldtqs(-value, 21, true))
            QFAIL(qPrintable(QStringLiteral("-(%1) written as %2").arg(expected, negative)));
    }
    // The full expansion ends in ...2890625, one digit more than is kept. The dropped 5 is an
    // exact tie, so the even digit 2 stays and the result is ...289062, not ...289063.
    QCOMPARE(QString::fromStdString(exactLongDoubleText(ldexpl(1.0L, -32))),
             QStringLiteral("2.328306436538696289062e-10"));
}

void tst_TableModel::parseFractionValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<long double>("value");

    QTest::newRow("integer") << "3" << 3.0L;
    QTest::newRow("negative integer") << "-7" << -7.0L;
    QTest::newRow("fraction with blanks around") << "  3/2 " << 1.5L;
    QTest::newRow("mixed number") << "1 1/2" << 1.5L;
    QTest::newRow("mixed number with tab") << "1\t1/2" << 1.5L;
    // The sign covers the whole number: -1 1/2 is -(1 + 1/2), not -1 + 1/2.
    QTest::newRow("negative mixed number") << "-1 1/2" << -1.5L;
    // The sign comes from the value of the whole part, and -0 read as an integer is plain 0, so
    // the minus is lost.
    QTest::newRow("minus zero whole part counts as positive") << "-0 1/2" << 0.5L;
    QTest::newRow("improper fraction") << "7/4" << 1.75L;
    QTest::newRow("leading zeros") << "007/004" << 1.75L;
    // A part that does not fit 32 bits counts as 0 instead of failing. That is why the next row
    // gives 1 + 0/2 = 1.
    QTest::newRow("whole part beyond 32 bits reads as 0") << "3000000000" << 0.0L;
    QTest::newRow("numerator beyond 32 bits reads as 0") << "1 3000000000/2" << 1.0L;
    // The parts fit 32 bits, but the improper numerator 2147483647 * 2147483647 + 2147483646 =
    // 4611686016279904255 does not; it has to be formed in 64 bits.
    QTest::newRow("largest parts, numerator beyond 32 bits")
        << "2147483647 2147483646/2147483647"
        << static_cast<long double>(std::int64_t(2147483647) * 2147483647 + 2147483646) /
               2147483647.0L;
    // -2147483648 has no positive counterpart in 32 bits, so taking its magnitude needs a wider
    // type before the half is added.
    QTest::newRow("smallest whole part, numerator beyond 32 bits")
        << "-2147483648 1/2" << -2147483648.5L;
}

void tst_TableModel::parseFractionValues()
{
    QFETCH(QString, text);
    QFETCH(long double, value);
    QCOMPARE(exact(parseFraction(text)), exact(value));
}

void tst_TableModel::parseFractionErrors_data()
{
    // The flag tells which of the two exceptions is due: runtime_error for a zero denominator,
    // invalid_argument for a text of the wrong form.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("zeroDenominator");

    QTest::newRow("zero denominator") << "1/0" << true;
    QTest::newRow("mixed number, zero denominator") << "2 1/0" << true;
    // The oversized denominator reads as 0, like other parts beyond 32 bits, and so ends as a
    // division by zero and not as a format error.
    QTest::newRow("denominator beyond 32 bits") << "1/99999999999" << true;
    QTest::newRow("decimal") << "1.5" << false;
    QTest::newRow("blanks around the slash") << "1 / 2" << false;
    QTest::newRow("two slashes") << "1/2/3" << false;
    QTest::newRow("signed denominator") << "3/-2" << false;
    QTest::newRow("plus sign") << "+3" << false;
    QTest::newRow("empty") << "" << false;
    // Unicode classes these characters as digits too, yet a fraction takes ASCII digits alone.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0663/\u0662") << false;
}

void tst_TableModel::parseFractionErrors()
{
    QFETCH(QString, text);
    QFETCH(bool, zeroDenominator);
    // The two exception types are unrelated below std::exception, so the order of the handlers
    // does not matter and each one confirms that its kind was expected.
    try {
        parseFraction(text);
        QFAIL("no exception");
    } catch (const std::invalid_argument &error) {
        QVERIFY(!zeroDenominator);
        QCOMPARE(QString(error.what()), "Invalid fraction format");
    } catch (const std::runtime_error &error) {
        QVERIFY(zeroDenominator);
        QCOMPARE(QString(error.what()), "Denominator cannot be zero");
    }
}

void tst_TableModel::entryReading_data()
{
    QTest::addColumn<int>("intervalMode");
    QTest::addColumn<int>("displayMode");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<long double>("value");
    // What the status bar is told; empty for an entry taken, or for none at all.
    QTest::addColumn<QString>("refusal");

    const QString notANumber = QStringLiteral("not a number");
    const QString zeroDenominator = QStringLiteral("zero denominator");
    const QString notPositive = QStringLiteral("a ratio must be above 0");
    const QString notFinite = QStringLiteral("not a finite number");
    // Builds one row and the full refusal text from the bare reason: the entry without its outer
    // blanks, in quotes, then a colon and the reason. The entry 1,5 gives "1,5": not a number. An
    // empty reason means that no message is due.
    const auto row = [](const char *name, IntervalMode interval, DisplayMode display,
                        const char *entry, bool accepted, long double value,
                        const QString &reason) {
        const QString text = QString::fromUtf8(entry);
        QTest::newRow(name) << int(interval) << int(display) << text << accepted << value
                            << (reason.isEmpty() ? QString()
                                                 : u'"' + text.trimmed() + "\": " + reason);
    };
    const auto ratio = [&row](const char *name, const char *entry, bool accepted, long double value,
                              const QString &reason = {}) {
        row(name, Size, Decimal, entry, accepted, value, reason);
    };
    ratio("decimal", "1.5", true, 1.5L);
    ratio("decimal with blanks", " \t1.5  ", true, 1.5L);
    // 1 + 1e-19 rounds to the long double next above 1, while a double would give exactly 1;
    // reading through a double would therefore fail here.
    ratio("decimal keeps long double digits", "1.0000000000000000001", true,
          1.0000000000000000001L);
    ratio("leading plus is a decimal", "+3", true, 3.0L);
    ratio("exponent", "2e3", true, 2000.0L);
    ratio("leading point", ".5", true, 0.5L);
    ratio("simple fraction", "3/2", true, 1.5L);
    ratio("mixed number", "1 1/2", true, 1.5L);
    // The spelling matters: inf in lower case is refused, but Inf goes through the number reader
    // and arrives as infinity.
    ratio("only the exact text inf is refused", "Inf", true,
          std::numeric_limits<long double>::infinity());
    // For a refused entry the value column holds 1, which is what makeDataValue returns along with
    // ok set to false.
    ratio("negative decimal", "-3", false, 1.0L, notPositive);
    ratio("negative mixed number", "-2 3/4", false, 1.0L, notPositive);
    // Digits alone are taken as a fraction without a slash, so the 32-bit rule applies and the
    // entry becomes 0. Written as a decimal, a large number does not take that way.
    ratio("whole part beyond 32 bits reads as 0", "3000000000", false, 1.0L, notPositive);
    ratio("fraction of zero", "0/5", false, 1.0L, notPositive);
    ratio("inf", "inf", false, 1.0L, notFinite);
    ratio("nan", "nan", false, 1.0L, notANumber);
    ratio("NaN", "NaN", false, 1.0L, notANumber);
    ratio("zero", "0", false, 1.0L, notPositive);
    ratio("decimal zero", "0.0", false, 1.0L, notPositive);
    ratio("negative zero", "-0", false, 1.0L, notPositive);
    ratio("zero denominator", "1/0", false, 1.0L, zeroDenominator);
    ratio("mixed number, zero denominator", "2 1/0", false, 1.0L, zeroDenominator);
    ratio("denominator beyond 32 bits", "1/99999999999", false, 1.0L, zeroDenominator);
    ratio("blanks around the slash", "1 / 2", false, 1.0L, notANumber);
    ratio("signed denominator", "3/-2", false, 1.0L, notANumber);
    ratio("two slashes", "1/2/3", false, 1.0L, notANumber);
    ratio("decimal comma", "1,5", false, 1.0L, notANumber);
    // Well inside the long double range, which reaches about 1.19e4932, but beyond the 1.8e308 of
    // a double, and refused for that.
    ratio("beyond a double", "1e400", false, 1.0L, notANumber);
    // Refused without a message, so the user who clears the editor is not told off; the test then
    // expects no entryRefused signal.
    ratio("empty is no entry", "", false, 1.0L);
    ratio("blank is no entry", "   ", false, 1.0L);
    ratio("words", "fifth", false, 1.0L, notANumber);

    // Cents are turned into a ratio as 2^(cents / 1200), so 0 and negative entries are valid here:
    // 0 gives 1 and -1200 gives 0.5. The rule that a ratio must be above 0 applies to Decimal
    // entries.
    const auto cents = [&row](const char *name, const char *entry, bool accepted, long double value,
                              const QString &reason = {}) {
        row(name, Size, Cents, entry, accepted, value, reason);
    };
    cents("cents, zero is a unison", "0", true, 1.0L);
    cents("cents, integer", "700", true, powAtRunTime(2, 700.0L / 1200));
    cents("cents, decimal", "701.955", true, powAtRunTime(2, 701.955L / 1200));
    cents("cents, fraction", "1 1/2", true, powAtRunTime(2, 1.5L / 1200));
    cents("cents, octave down", "-1200", true, 0.5L);
    cents("cents, negative mixed number", "-2 3/4", true, powAtRunTime(2, -2.75L / 1200));
    cents("cents, inf", "inf", false, 1.0L, notFinite);
    cents("cents, nan", "nan", false, 1.0L, notANumber);
    cents("cents, zero denominator", "1/0", false, 1.0L, zeroDenominator);

    // Takes the display mode as an argument to show that weights ignore it: 0.5 stays 0.5 in Cents
    // and is not read as half a cent.
    const auto weight = [&row](const char *name, DisplayMode display, const char *entry,
                               bool accepted, long double value, const QString &reason = {}) {
        row(name, Weight, display, entry, accepted, value, reason);
    };
    weight("weight, zero", Decimal, "0", true, 0.0L);
    weight("weight, decimal zero", Decimal, "0.0", true, 0.0L);
    weight("weight, not turned into cents", Cents, "0.5", true, 0.5L);
    // Reading keeps the sign. Only storing replaces a negative weight, as the rows of weightEdit
    // show.
    weight("weight, negative", Decimal, "-0.25", true, -0.25L);
    weight("weight, fraction", Cents, "1/8", true, 0.125L);
    weight("weight, nan", Decimal, "nan", false, 1.0L, notANumber);
    weight("weight, inf", Decimal, "inf", false, 1.0L, notFinite);
}

// Tries the entry twice: makeDataValue shows what it is read as, then setData shows whether it is
// taken and announced.
void tst_TableModel::entryReading()
{
    QFETCH(int, intervalMode);
    QFETCH(int, displayMode);
    QFETCH(QString, entry);
    QFETCH(bool, accepted);
    QFETCH(long double, value);
    QFETCH(QString, refusal);

    Table table;
    table.model.setWeightFunction(benedetti());
    table.model.setIntervalMode(IntervalMode(intervalMode));
    table.model.setDisplayMode(DisplayMode(displayMode));

    // Starts as the opposite of the expected answer, so the check fails if makeDataValue leaves it
    // untouched.
    bool ok = !accepted;
    const long double read = table.model.makeDataValue(table.at(0, 7), entry, Qt::EditRole, ok);
    QCOMPARE(ok, accepted);
    QCOMPARE(exact(read), exact(value));
    QCOMPARE(table.model.lastRefusal(), refusal);

    const std::vector<CellCache> before = snapshot(table.model);
    const SizePattern pattern = table.space.getSizePattern();
    QSignalSpy changed(&table.model, &QAbstractItemModel::dataChanged);
    QSignalSpy arbitrary(&table.model, &ScaleSpaceModel::weightModeArbitrary);
    QSignalSpy refused(&table.model, &ScaleSpaceModel::entryRefused);
    // A spy that could not connect would count 0 signals and let the checks for silence pass.
    QVERIFY(changed.isValid() && arbitrary.isValid() && refused.isValid());
    QCOMPARE(table.model.setData(table.at(0, 7), entry), accepted);
    QCOMPARE(refused.count(), refusal.isEmpty() ? 0 : 1);
    if (!refusal.isEmpty())
        QCOMPARE(refused.at(0).at(0).toString(), refusal);
    if (accepted)
        return;
    // A refused entry must leave no trace: the same cells, the same pattern, the weight mode still
    // Function and no signal but the refusal.
    QCOMPARE(testsupport::firstDifference(table.model, before), QString());
    QVERIFY(changedEntries(pattern, table.space.getSizePattern()).isEmpty());
    QCOMPARE(table.model.getWeightMode(), Function);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(arbitrary.count(), 0);
}

void tst_TableModel::entryVariants_data()
{
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("accepted");

    // The built-in table already holds 1.5 in this cell, so an entry that equals the present value
    // still counts as taken.
    QTest::newRow("text") << QPoint(0, 7) << QVariant("1.5") << int(Qt::EditRole) << true;
    QTest::newRow("integer") << QPoint(0, 7) << QVariant(3) << int(Qt::EditRole) << true;
    // Only EditRole writes; the same text under DisplayRole is turned down.
    QTest::newRow("display role") << QPoint(0, 7) << QVariant("1.5") << int(Qt::DisplayRole)
                                  << false;
    QTest::newRow("diagonal") << QPoint(4, 4) << QVariant("1.5") << int(Qt::EditRole) << false;
    // At range 13 the last row is 12, so this asks for the first row beyond the table.
    QTest::newRow("outside the table")
        << QPoint(13, 0) << QVariant("1.5") << int(Qt::EditRole) << false;
    // A QPointF has no conversion to text, unlike the integer above, which is taken by way of its
    // text.
    QTest::newRow("not text-like")
        << QPoint(0, 7) << QVariant(QPointF(1, 2)) << int(Qt::EditRole) << false;
    QTest::newRow("no value") << QPoint(0, 7) << QVariant() << int(Qt::EditRole) << false;
}

void tst_TableModel::entryVariants()
{
    QFETCH(QPoint, cell);
    QFETCH(QVariant, value);
    QFETCH(int, role);
    QFETCH(bool, accepted);

    Table table;
    const std::vector<CellCache> before = snapshot(table.model);
    QCOMPARE(table.model.setData(table.at(cell), value, role), accepted);
    if (!accepted)
        QCOMPARE(testsupport::firstDifference(table.model, before), QString());
}

void tst_TableModel::twelveEdoTable()
{
    Table table;
    ScaleSpaceModel &model = table.model;
    QCOMPARE(model.rowCount(), 13);
    QCOMPARE(model.columnCount(), 13);
    // A valid parent has no rows or columns: the model is a flat table, and views would otherwise
    // look for children in its cells.
    QCOMPARE(model.rowCount(table.at(0, 1)), 0);
    QCOMPARE(model.columnCount(table.at(0, 1)), 0);

    QCOMPARE(model.data(table.at(0, 12)), QVariant("2"));
    QCOMPARE(model.data(table.at(12, 0)), QVariant("0.5"));
    QCOMPARE(model.data(table.at(0, 7)), QVariant("1.5"));
    QCOMPARE(model.data(table.at(0, 1)), QVariant("1.067"));
    // Editors do not get their text from data() under EditRole; the answer is an empty QVariant.
    QCOMPARE(model.data(table.at(0, 12), Qt::EditRole), QVariant());
    QCOMPARE(model.data(QModelIndex()), QVariant());
    for (int note = 0; note < 13; ++note)
        QCOMPARE(model.data(table.at(note, note)), QVariant("1"));

    model.setDisplayMode(Cents);
    // Cents appear in scientific form with four digits after the point, ratios in the plain form
    // with four significant digits, so the octave is 1.2000e+03 here and 2 above.
    QCOMPARE(model.data(table.at(0, 12)), QVariant("1.2000e+03"));
    QCOMPARE(model.data(table.at(12, 0)), QVariant("-1.2000e+03"));
    // sizeValue answers in the unit of the display mode, here 1200 * log2(2), while
    // interval().size stays a ratio.
    QCOMPARE(exact(model.sizeValue(0, 12)), exact(1200));
    for (int note = 0; note < 13; ++note)
        QCOMPARE(model.data(table.at(note, note)), QVariant("0.0000e+00"));

    model.setIntervalMode(Weight);
    QCOMPARE(model.data(table.at(3, 5)), QVariant("1.0000e+00"));
    QCOMPARE(exact(model.currentValue(3, 5)), exact(1));

    // Outside the range the scale space answers, with the function weight.
    model.setWeightFunction(constantWeight(0.25L));
    model.setIntervalMode(Size);
    model.setDisplayMode(Decimal);
    // The scale space takes the target note first: getIntervalSize(20, 0) is the interval that the
    // model calls row 0, column 20.
    QCOMPARE(exact(model.interval(0, 20).size), exact(table.space.getIntervalSize(20, 0)));
    QCOMPARE(exact(model.interval(0, 20).weight), exact(0.25L));
    QCOMPARE(exact(model.weightValue(-1, 3)), exact(0.25L));
    QCOMPARE(model.makeValue(0, 24), QString("4"));
    model.setIntervalMode(Weight);
    QCOMPARE(model.makeValue(0, 24), QString("2.5000e-01"));
    // In Arbitrary mode a cell beyond the range has no stored weight, so it counts as 1 and the
    // function is not asked.
    model.setWeightMode(Arbitrary);
    QCOMPARE(model.makeValue(0, 24), QString("1.0000e+00"));

    // The conversion follows the display mode: a ratio passes unchanged in Decimal, and in Cents
    // -1200 becomes 2^-1 = 0.5.
    QCOMPARE(exact(model.forceEditValueRatio(1.5L)), exact(1.5L));
    model.setDisplayMode(Cents);
    QCOMPARE(exact(model.forceEditValueRatio(-1200)), exact(0.5L));
}

void tst_TableModel::defaultText_data()
{
    QTest::addColumn<int>("intervalMode");
    QTest::addColumn<int>("displayMode");
    QTest::addColumn<QString>("text");

    // The text stands for a unison in the unit shown: ratio 1 or 0 cents. A weight has no unit, so
    // its text is 1 in both modes.
    QTest::newRow("size as ratio") << int(Size) << int(Decimal) << "1";
    QTest::newRow("size in cents") << int(Size) << int(Cents) << "0";
    QTest::newRow("weight") << int(Weight) << int(Decimal) << "1";
    QTest::newRow("weight in cents display") << int(Weight) << int(Cents) << "1";
}

void tst_TableModel::defaultText()
{
    QFETCH(int, intervalMode);
    QFETCH(int, displayMode);
    QFETCH(QString, text);

    Table table;
    table.model.setIntervalMode(IntervalMode(intervalMode));
    table.model.setDisplayMode(DisplayMode(displayMode));
    QCOMPARE(table.model.defaultText(), text);
}

void tst_TableModel::cacheMatchesPerCellComputation_data()
{
    QTest::addColumn<Step>("steps");
    QTest::addColumn<testsupport::TableSettings>("settings");

    using Settings = testsupport::TableSettings;
    // The settings list range, precision, display mode, weight function and attenuation as they
    // must stand after the steps; the untouched ones are the defaults, as in {40, 4, Decimal,
    // benedetti(), 50}.
    QTest::newRow("constructed") << Step([](ScaleSpace &, ScaleSpaceModel &) {}) << Settings{};
    QTest::newRow("Benedetti, grown to 40") << Step([](ScaleSpace &, ScaleSpaceModel &model) {
        model.setWeightFunction(benedetti());
        model.setRange(40);
    }) << Settings{40, 4, Decimal, benedetti(), 50};
    // Grows by one note, by a few and by many before shrinking, so cells from four different
    // passes have to agree with a table computed in one go.
    QTest::newRow("grown to 40 in steps, then shrunk to 29")
        << Step([](ScaleSpace &, ScaleSpaceModel &model) {
               model.setWeightFunction(benedetti());
               for (const int range : {14, 20, 40, 29})
                   model.setRange(range);
           })
        << Settings{29, 4, Decimal, benedetti(), 50};
    // Passing through 0 must leave nothing behind: the weights have to equal those of a table that
    // went straight to 83.
    QTest::newRow("cents, precision 15, attenuation 0 then 83")
        << Step([](ScaleSpace &, ScaleSpaceModel &model) {
               model.setWeightFunction(benedetti());
               model.setRange(30);
               model.setDisplayMode(Cents);
               model.setPrecision(15);
               model.setAttenuation(0);
               model.setAttenuation(83);
           })
        << Settings{30, 15, Cents, benedetti(), 83};
    QTest::newRow("back to decimal at precision 1")
        << Step([](ScaleSpace &, ScaleSpaceModel &model) {
               model.setWeightFunction(benedetti());
               model.setDisplayMode(Cents);
               model.setPrecision(1);
               model.setDisplayMode(Decimal);
           })
        << Settings{13, 1, Decimal, benedetti(), 50};
    // An attenuation set early must still apply to a function set later and to the cells that a
    // larger range adds.
    QTest::newRow("attenuation before the weight function")
        << Step([](ScaleSpace &, ScaleSpaceModel &model) {
               model.setAttenuation(100);
               model.setWeightFunction(benedetti());
               model.setRange(25);
           })
        << Settings{25, 4, Decimal, benedetti(), 100};
    // The three edits take different ways: a plain entry of the pattern, an interval from the
    // second repetition down into the first (16 is 12 + 4), and the repetition interval itself.
    QTest::newRow("after size edits") << Step([](ScaleSpace &, ScaleSpaceModel &model) {
        model.setWeightFunction(benedetti());
        model.setRange(27);
        model.setData(model.index(0, 7), "3/2");
        model.setData(model.index(16, 2), "4/5");
        model.setData(model.index(0, 12), "2.01");
    }) << Settings{27, 4, Decimal, benedetti(), 50};
    QTest::newRow("reset after loading 19edo")
        << Step([](ScaleSpace &space, ScaleSpaceModel &model) {
               // The pattern is replaced behind the model's back, so reset() is needed for the
               // cells to follow. The range stays 13 although the new pattern has more notes.
               model.setWeightFunction(benedetti());
               space.setSizePattern(testsupport::builtInPattern("19edo"));
               model.reset();
           })
        << Settings{13, 4, Decimal, benedetti(), 50};
    // 160,801 cells that share nothing: more than a refresh remembers.
    QTest::newRow("400 notes, every cell distinct")
        << Step([](ScaleSpace &space, ScaleSpaceModel &model) {
               model.setWeightFunction(benedetti());
               space.setSizePattern(testsupport::equalDivision(400));
               model.reset();
               model.setRange(401);
               model.setDisplayMode(Cents);
           })
        << Settings{401, 4, Cents, benedetti(), 50};
}

// Reaches the final table by steps and compares every cell with one computed directly from the
// resulting scale space, so a shortcut that leaves a stale cell shows up.
void tst_TableModel::cacheMatchesPerCellComputation()
{
    QFETCH(Step, steps);
    QFETCH(testsupport::TableSettings, settings);

    Table table;
    steps(table.space, table.model);
    QCOMPARE(testsupport::firstDifference(table.model,
                                          testsupport::referenceCells(table.space, settings)),
             QString());
}

void tst_TableModel::settersThatChangeNothing_data()
{
    QTest::addColumn<Step>("step");

    // The values in these rows are the defaults of a new model, except for the range of -1, which
    // is ignored.
    QTest::newRow("same display mode")
        << Step([](ScaleSpace &, ScaleSpaceModel &model) { model.setDisplayMode(Decimal); });
    QTest::newRow("same interval mode")
        << Step([](ScaleSpace &, ScaleSpaceModel &model) { model.setIntervalMode(Size); });
    QTest::newRow("same precision")
        << Step([](ScaleSpace &, ScaleSpaceModel &model) { model.setPrecision(4); });
    QTest::newRow("same attenuation")
        << Step([](ScaleSpace &, ScaleSpaceModel &model) { model.setAttenuation(50); });
    QTest::newRow("same range") << Step(
        [](ScaleSpace &, ScaleSpaceModel &model) { model.setRange(13); });
    QTest::newRow("same weight mode")
        << Step([](ScaleSpace &, ScaleSpaceModel &model) { model.setWeightMode(Function); });
    QTest::newRow("negative range")
        << Step([](ScaleSpace &, ScaleSpaceModel &model) { model.setRange(-1); });
}

void tst_TableModel::settersThatChangeNothing()
{
    QFETCH(Step, step);

    Table table;
    // Called before the spies are attached, because setting a weight function resets the model
    // even when nothing changes.
    table.model.setWeightFunction(benedetti());
    const std::vector<CellCache> before = snapshot(table.model);
    QSignalSpy resets(&table.model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy changed(&table.model, &QAbstractItemModel::dataChanged);
    QSignalSpy arbitrary(&table.model, &ScaleSpaceModel::weightModeArbitrary);
    QVERIFY(resets.isValid() && changed.isValid() && arbitrary.isValid());
    step(table.space, table.model);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(arbitrary.count(), 0);
    // Silence alone is not enough: a cell changed without a signal would leave the views out of
    // date.
    QCOMPARE(testsupport::firstDifference(table.model, before), QString());
}

void tst_TableModel::weightFunctionAlwaysResets()
{
    Table table;
    table.model.setWeightMode(Arbitrary);
    table.model.setData(table.at(1, 3), "0.5");
    QSignalSpy resets(&table.model, &QAbstractItemModel::modelReset);
    QSignalSpy arbitrary(&table.model, &ScaleSpaceModel::weightModeArbitrary);
    QVERIFY(resets.isValid() && arbitrary.isValid());

    // The same function as before still resets and brings the function's weights back.
    table.model.setWeightFunction(constantWeight(1));
    QCOMPARE(resets.count(), 1);
    // weightModeArbitrary announces the way into Arbitrary; falling back to Function by way of a
    // weight function makes no sound.
    QCOMPARE(arbitrary.count(), 0);
    QCOMPARE(table.model.getWeightMode(), Function);
    QCOMPARE(table.model.cellCache(1, 3).weightText, QString("1.0000e+00"));
    table.model.setWeightFunction(constantWeight(1));
    QCOMPARE(resets.count(), 2);
}

// The expected weights follow weight^(10^(1 - a / 50)): the exponent is 10 at attenuation 0, 1 at
// 50 and 0.1 at 100. A weight of 0.25 becomes about 9.5e-7 at 0 and about 0.87 at 100.
void tst_TableModel::weightsUnderAttenuation_data()
{
    QTest::addColumn<bool>("arbitrary");
    QTest::addColumn<int>("entryAttenuation");
    QTest::addColumn<QList<int>>("attenuations");
    QTest::addColumn<long double>("weight");

    QTest::newRow("function, flattened at 100")
        << false << 50 << QList<int>{100} << powl(0.25L, 0.1L);
    QTest::newRow("function, sharpened at 0") << false << 50 << QList<int>{0} << powl(0.25L, 10);
    // Function weights are computed from the function again at every attenuation, so the detour
    // over 0 must not show in the result.
    QTest::newRow("function, 0 then 100 starts from the function")
        << false << 50 << QList<int>{0, 100} << powl(0.25L, 0.1L);
    QTest::newRow("arbitrary, 50 to 100") << true << 50 << QList<int>{100} << powl(0.25L, 0.1L);
    QTest::newRow("arbitrary, back to 50") << true << 50 << QList<int>{100, 50} << 0.25L;
    QTest::newRow("arbitrary, 0, 100 and 50 compose")
        << true << 50 << QList<int>{0, 100, 50} << 0.25L;
    // Arbitrary weights have no function to start from and are raised from one attenuation to the
    // next. The steps multiply up: exponent 10 at 0, and at 25 it is 10^0.5, the square root of
    // 10.
    QTest::newRow("arbitrary, 0 then 25")
        << true << 50 << QList<int>{0, 25} << powl(0.25L, sqrtl(10));
    // The entered weight belongs to the attenuation in force at that moment. Going from exponent
    // 0.1 to 1 raises it to the power 1 / 0.1 = 10.
    QTest::newRow("arbitrary, entered at 100, shown at 50")
        << true << 100 << QList<int>{50} << powl(0.25L, 10);
}

void tst_TableModel::weightsUnderAttenuation()
{
    QFETCH(bool, arbitrary);
    QFETCH(int, entryAttenuation);
    QFETCH(QList<int>, attenuations);
    QFETCH(long double, weight);

    Table table;
    if (arbitrary) {
        // Set before the weight is entered; afterwards it would change the weight instead of being
        // the attenuation it was entered at.
        table.model.setAttenuation(entryAttenuation);
        table.model.setIntervalMode(Weight);
        QVERIFY(table.model.setData(table.at(1, 3), "0.25"));
    } else {
        table.model.setWeightFunction(constantWeight(0.25L));
    }
    for (const int attenuation : attenuations)
        table.model.setAttenuation(attenuation);

    for (const QPoint &cell : {QPoint(1, 3), QPoint(3, 1)}) {
        const CellCache &cached = table.model.cellCache(cell.x(), cell.y());
        // Compared loosely, as doubles, because several powers one after another gather rounding
        // errors that a single power does not have.
        QVERIFY2(qFuzzyCompare(double(cached.interval.weight), double(weight)),
                 qPrintable(exact(cached.interval.weight)));
        QCOMPARE(cached.weightText, ldtqs(cached.interval.weight, 4, true));
    }
}

// Notes 12 apart share a pattern entry, so one edit moves every cell whose two notes repeat the
// edited ones within the range. The notified lists are in signal order, each cell followed by its
// mirror.
void tst_TableModel::sizeEditChangesOnePatternEntry_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("displayMode");
    QTest::addColumn<bool>("arbitrary");
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QPoint>("patternEntry");
    QTest::addColumn<Cells>("notified");
    QTest::addColumn<QStringList>("texts");

    const Cells fifths13{{0, 7}, {7, 0}, {12, 7}, {7, 12}};
    // At range 20 note 0 returns as 12 and note 7 as 19: two notes on each side and both
    // directions make 8 cells. At range 13 there is no 19, which leaves 4.
    const Cells fifths20{{0, 7}, {7, 0}, {0, 19}, {19, 0}, {12, 7}, {7, 12}, {12, 19}, {19, 12}};
    const Cells tones25{{3, 5}, {5, 3}, {3, 17}, {17, 3}, {15, 5}, {5, 15}, {15, 17}, {17, 15}};
    // Pattern entry (0, 6) is row 0, entry 6, the interval seven steps up: entry k reaches k + 1
    // steps. With a fifth of 1.5 and an octave of 2, cell (12, 7) is 1.5 / 2 = 0.75 and (7, 12) is
    // 1.333.
    QTest::newRow("fifth at range 13")
        << 13 << int(Decimal) << false << QPoint(0, 7) << "3/2" << QPoint(0, 6) << fifths13
        << QStringList{"1.5", "0.6667", "0.75", "1.333"};
    QTest::newRow("fifth at range 20")
        << 20 << int(Decimal) << false << QPoint(0, 7) << "3/2" << QPoint(0, 6) << fifths20
        << QStringList{"1.5", "0.6667", "3", "0.3333", "0.75", "1.333", "1.5", "0.6667"};
    QTest::newRow("fifth entered in its mirror cell")
        << 13 << int(Decimal) << false << QPoint(7, 0) << "2/3" << QPoint(0, 6) << fifths13
        << QStringList{"1.5", "0.6667", "0.75", "1.333"};
    QTest::newRow("fifth entered in the second repetition")
        << 20 << int(Decimal) << false << QPoint(12, 19) << "1.5" << QPoint(0, 6) << fifths20
        << QStringList{"1.5", "0.6667", "3", "0.3333", "0.75", "1.333", "1.5", "0.6667"};
    // An octave less is 702 - 1200 = -498 cents.
    QTest::newRow("fifth in cents")
        << 13 << int(Cents) << false << QPoint(0, 7) << "702" << QPoint(0, 6) << fifths13
        << QStringList{"7.0200e+02", "-7.0200e+02", "-4.9800e+02", "4.9800e+02"};
    QTest::newRow("between inner notes") << 25 << int(Decimal) << false << QPoint(3, 5) << "1.1"
                                         << QPoint(3, 1) << tones25 << QStringList{"1.1", "0.9091"};
    // Note 17 is note 5 one octave up. An entry of 0.5 downwards means 2 upwards from 3 to 17;
    // without the octave the pattern entry from 3 to 5 becomes 2 / 2 = 1.
    QTest::newRow("descending across repetitions")
        << 25 << int(Decimal) << false << QPoint(17, 3) << "0.5" << QPoint(3, 1) << tones25
        << QStringList{"1", "1", "2", "0.5"};
    QTest::newRow("fifth, arbitrary weights kept")
        << 20 << int(Decimal) << true << QPoint(0, 7) << "3/2" << QPoint(0, 6) << fifths20
        << QStringList{"1.5", "0.6667"};
}

// Checks one size edit from three sides: the pattern, the signals and the cells. Equal steps as
// the starting point make sure that the edit really changes something.
void tst_TableModel::sizeEditChangesOnePatternEntry()
{
    QFETCH(int, range);
    QFETCH(int, displayMode);
    QFETCH(bool, arbitrary);
    QFETCH(QPoint, cell);
    QFETCH(QString, entry);
    QFETCH(QPoint, patternEntry);
    QFETCH(Cells, notified);
    QFETCH(QStringList, texts);

    Table table(twelveEqual());
    ScaleSpaceModel &model = table.model;
    model.setWeightFunction(benedetti());
    model.setRange(range);
    model.setDisplayMode(DisplayMode(displayMode));
    if (arbitrary)
        model.setWeightMode(Arbitrary);
    const std::vector<CellCache> before = snapshot(model);
    const SizePattern pattern = table.space.getSizePattern();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QVERIFY(changed.isValid() && resets.isValid());

    QVERIFY(model.setData(table.at(cell), entry));

    QCOMPARE(changedEntries(pattern, table.space.getSizePattern()), Cells{patternEntry});
    QCOMPARE(resets.count(), 0);
    // One signal per cell, with the same index at both ends of its range, so a view repaints
    // nothing else.
    QCOMPARE(changed.count(), notified.size());
    for (int i = 0; i < notified.size(); ++i) {
        const QList<QVariant> &arguments = changed.at(i);
        QCOMPARE(arguments.at(0).toModelIndex(), table.at(notified[i]));
        QCOMPARE(arguments.at(1).toModelIndex(), table.at(notified[i]));
        QCOMPARE(arguments.at(2).value<QList<int>>(), (QList<int>{Qt::DisplayRole, Qt::EditRole}));
    }
    // Together with the signal checks this works both ways: no cell changes unannounced and none
    // is announced that did not change.
    QCOMPARE(changedCells(before, model), sorted(notified));
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(model.data(table.at(notified[i])).toString(), texts[i]);

    // In Arbitrary mode a new size must not touch the weight in its cell. In Function mode the
    // weights follow the sizes, which the comparison with the reference covers.
    if (arbitrary) {
        for (const QPoint &c : notified)
            QCOMPARE(model.cellCache(c.x(), c.y()).weightText,
                     before[std::size_t(c.x()) * range + c.y()].weightText);
    } else {
        const testsupport::TableSettings settings{range, 4, DisplayMode(displayMode), benedetti(),
                                                  50};
        QCOMPARE(
            testsupport::firstDifference(model, testsupport::referenceCells(table.space, settings)),
            QString());
    }
}

void tst_TableModel::sizeEditRecoversFromZeroAndInfinity_data()
{
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<int>("displayMode");
    QTest::addColumn<QString>("stuck");

    // Ratios of 0 and below are refused in Decimal; cents far enough down still reach 0.
    QTest::newRow("zero from cents below the smallest ratio")
        << QPoint(0, 7) << int(Cents) << "-1e30";
    // The remaining rows reach infinity by name or by 2^(1e30 / 1200), which overflows, and 0 by a
    // power that underflows.
    QTest::newRow("infinity") << QPoint(0, 7) << int(Decimal) << "Inf";
    QTest::newRow("infinity from cents") << QPoint(0, 7) << int(Cents) << "1e30";
    QTest::newRow("zero, entered below the diagonal") << QPoint(7, 0) << int(Cents) << "-1e30";
    QTest::newRow("zero across repetitions") << QPoint(19, 5) << int(Cents) << "-1e30";
    QTest::newRow("infinity across repetitions") << QPoint(5, 19) << int(Decimal) << "Inf";
}

// Once a cell holds 0 or infinity, no factor makes it anything else: the next entry still has
// to take.
void tst_TableModel::sizeEditRecoversFromZeroAndInfinity()
{
    QFETCH(QPoint, cell);
    QFETCH(int, displayMode);
    QFETCH(QString, stuck);

    Table table(twelveEqual());
    table.model.setRange(25);
    table.model.setDisplayMode(DisplayMode(displayMode));
    QVERIFY(table.model.setData(table.at(cell), stuck));
    // Needed before the next entry: in Cents, 3/2 would be read as one and a half cents.
    table.model.setDisplayMode(Decimal);
    QVERIFY(table.model.setData(table.at(cell), "3/2"));
    QCOMPARE(table.model.data(table.at(cell)), QVariant("1.5"));
    QCOMPARE(table.model.data(table.at(cell.y(), cell.x())), QVariant("0.6667"));
    // The whole table is compared, since a 0 or an infinity left in a repeated cell would not show
    // in the edited pair.
    const testsupport::TableSettings settings{25, 4, Decimal, constantWeight(1), 50};
    QCOMPARE(testsupport::firstDifference(table.model,
                                          testsupport::referenceCells(table.space, settings)),
             QString());
}

// Notes a whole number of repetitions apart depend on the repetition interval alone, so editing
// such a cell changes that interval, in entry (0, 11) of the pattern.
void tst_TableModel::repetitionIntervalEdit_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<long double>("period");

    QTest::newRow("octave cell") << 13 << QPoint(0, 12) << "2.01" << 2.01L;
    // Entered downwards, so the reciprocal counts: 1 / 0.25 = 4.
    QTest::newRow("below the diagonal") << 13 << QPoint(12, 0) << "0.25" << 4.0L;
    // Notes 0 and 24 are two repetitions apart, so the entry is the square of the period: the root
    // of 4.0401 is 2.01.
    QTest::newRow("two repetitions")
        << 25 << QPoint(0, 24) << "4.0401" << powAtRunTime(4.0401L, 0.5L);
    // From 17 down to 5 is 12 notes, one repetition, so 1/4 makes the period 4 although neither
    // note is a multiple of 12.
    QTest::newRow("two repetitions down between inner notes")
        << 25 << QPoint(17, 5) << "1/4" << 4.0L;
}

void tst_TableModel::repetitionIntervalEdit()
{
    QFETCH(int, range);
    QFETCH(QPoint, cell);
    QFETCH(QString, entry);
    QFETCH(long double, period);

    Table table(twelveEqual());
    ScaleSpaceModel &model = table.model;
    model.setWeightFunction(benedetti());
    model.setRange(range);
    model.setWeightMode(Arbitrary);
    const SizePattern pattern = table.space.getSizePattern();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(changed.isValid());

    QVERIFY(model.setData(table.at(cell), entry));

    QCOMPARE(changedEntries(pattern, table.space.getSizePattern()), Cells{QPoint(0, 11)});
    QCOMPARE(exact(table.space.getSizePattern()[0][11]), exact(period));
    // One signal spans the table here, where an ordinary size edit sends one for each cell.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), table.at(0, 0));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), table.at(range - 1, range - 1));
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), (QList<int>{Qt::DisplayRole, Qt::EditRole}));
    // Every cell is built afresh: sizes from the new period, arbitrary weights back to 1.
    const testsupport::TableSettings settings{range, 4, Decimal, benedetti(), 50};
    QCOMPARE(testsupport::firstDifference(model, testsupport::referenceCells(table.space, settings),
                                          false),
             QString());
    // The reference settings name a weight function while the table holds arbitrary weights, so
    // the weights are checked here on their own.
    for (int r = 0; r < range; ++r) {
        for (int c = 0; c < range; ++c)
            QCOMPARE(model.cellCache(r, c).weightText, QString("1.0000e+00"));
    }
    QCOMPARE(model.getWeightMode(), Arbitrary);
}

// The entered pair can hold at most 1. An entry of 1 or more becomes 1 and the other weights are
// divided by it, which keeps their proportions to the pair; a smaller entry changes the pair
// alone.
void tst_TableModel::weightEdit_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<long double>("pairWeight");
    QTest::addColumn<QString>("pairText");
    QTest::addColumn<long double>("divisor"); // 0: the other cells keep their weights

    const long double smallest = std::numeric_limits<long double>::min();
    QTest::newRow("below one") << "0.5" << 0.5L << "5.0000e-01" << 0.0L;
    QTest::newRow("fraction below one") << "1/8" << 0.125L << "1.2500e-01" << 0.0L;
    // Zero is shown as zero but stored as the smallest normal number, and a negative entry ends
    // the same way.
    QTest::newRow("zero") << "0" << smallest << "0.0000e+00" << 0.0L;
    QTest::newRow("negative is stored as zero") << "-2" << smallest << "0.0000e+00" << 0.0L;
    // Dividing by 1 changes nothing, yet this entry takes the way of the larger ones and is
    // announced for the whole table.
    QTest::newRow("one") << "1" << 1.0L << "1.0000e+00" << 1.0L;
    QTest::newRow("four") << "4" << 1.0L << "1.0000e+00" << 4.0L;
    QTest::newRow("mixed number") << "2 1/2" << 1.0L << "1.0000e+00" << 2.5L;
}

void tst_TableModel::weightEdit()
{
    QFETCH(QString, entry);
    QFETCH(long double, pairWeight);
    QFETCH(QString, pairText);
    QFETCH(long double, divisor);

    Table table(twelveEqual());
    ScaleSpaceModel &model = table.model;
    model.setWeightFunction(benedetti());
    model.setIntervalMode(Weight);
    const std::vector<CellCache> before = snapshot(model);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy arbitrary(&model, &ScaleSpaceModel::weightModeArbitrary);
    QVERIFY(changed.isValid() && arbitrary.isValid());

    // The model is still in Function mode, so this edit also turns the present function weights
    // into arbitrary ones.
    QVERIFY(model.setData(table.at(1, 3), entry));

    QCOMPARE(model.getWeightMode(), Arbitrary);
    QCOMPARE(arbitrary.count(), 1);
    const QList<int> roles{Qt::DisplayRole, Qt::EditRole};
    // Below 1 the two cells of the pair are announced one after the other; from 1 on a single
    // signal covers all 13 rows and columns.
    if (divisor == 0) {
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), table.at(1, 3));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), table.at(1, 3));
        QCOMPARE(changed.at(1).at(0).toModelIndex(), table.at(3, 1));
        QCOMPARE(changed.at(1).at(1).toModelIndex(), table.at(3, 1));
        QCOMPARE(changed.at(1).at(2).value<QList<int>>(), roles);
    } else {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), table.at(0, 0));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), table.at(12, 12));
    }
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), roles);

    for (int r = 0; r < 13; ++r) {
        for (int c = 0; c < 13; ++c) {
            const CellCache &was = before[std::size_t(r) * 13 + c];
            const CellCache &now = model.cellCache(r, c);
            QCOMPARE(now.sizeText, was.sizeText);
            QCOMPARE(exact(now.interval.size), exact(was.interval.size));
            // The pair has the entered weight, the diagonal stays as it was, and the other cells
            // are divided or left alone depending on the divisor.
            if ((r == 1 && c == 3) || (r == 3 && c == 1)) {
                QCOMPARE(exact(now.interval.weight), exact(pairWeight));
                QCOMPARE(now.weightText, pairText);
            } else if (divisor == 0 || r == c) {
                QVERIFY(sameCell(now, was));
            } else {
                // The expected weight is made by the same single division, so it can be compared
                // to the last digit: after an entry of 4, a weight w becomes w / 4.
                const long double weight = was.interval.weight / divisor;
                QCOMPARE(exact(now.interval.weight), exact(weight));
                QCOMPARE(now.weightText, ldtqs(weight, 4, true));
            }
        }
    }
}

void tst_TableModel::zeroWeightAfterPrecisionChange()
{
    Table table;
    table.model.setIntervalMode(Weight);
    // The text of this cell is not made from the stored weight, so the two differ until something
    // formats the cell again.
    QVERIFY(table.model.setData(table.at(1, 3), "0"));
    QCOMPARE(table.model.data(table.at(1, 3)), QVariant("0.0000e+00"));
    // A precision change formats what is stored: the smallest normal value.
    table.model.setPrecision(5);
    QCOMPARE(table.model.data(table.at(1, 3)), QVariant("3.36210e-4932"));
}

void tst_TableModel::weightModeArbitraryEmittedOnce()
{
    Table table;
    ScaleSpaceModel &model = table.model;
    QSignalSpy arbitrary(&model, &ScaleSpaceModel::weightModeArbitrary);
    QVERIFY(arbitrary.isValid());
    model.setIntervalMode(Weight);
    // The first weight edit switches the mode and emits. The second edit, the refused one and the
    // explicit setWeightMode find the mode already Arbitrary.
    QVERIFY(model.setData(table.at(1, 3), "0.5"));
    QVERIFY(model.setData(table.at(2, 5), "3"));
    QVERIFY(!model.setData(table.at(2, 5), "nan"));
    model.setWeightMode(Arbitrary);
    QCOMPARE(arbitrary.count(), 1);
    QCOMPARE(arbitrary.at(0).count(), 0);

    // Back to Function without a signal; the next change to Arbitrary emits again.
    model.setWeightMode(Function);
    QCOMPARE(arbitrary.count(), 1);
    model.setWeightMode(Arbitrary);
    QCOMPARE(arbitrary.count(), 2);
}

void tst_TableModel::rangeKeepsTheOldSquare()
{
    Table table;
    ScaleSpaceModel &model = table.model;
    model.setWeightFunction(benedetti());
    model.setIntervalMode(Weight);
    QVERIFY(model.setData(table.at(1, 3), "0.5"));
    model.setRange(15);
    // Lies in the part that shrinking to 13 cuts off, so it can show whether a dropped weight
    // comes back.
    QVERIFY(model.setData(table.at(2, 14), "0.25"));
    // Taken at range 15, so its rows are 15 long: cell (1, 3) is element 18, not 16.
    const std::vector<CellCache> at15 = snapshot(model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QVERIFY(resets.isValid());

    // Shrinking drops rows and columns and recomputes nothing.
    model.setRange(13);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.rowCount(), 13);
    for (int r = 0; r < 13; ++r) {
        for (int c = 0; c < 13; ++c)
            QVERIFY(sameCell(model.cellCache(r, c), at15[std::size_t(r) * 15 + c]));
    }
    QCOMPARE(model.cellCache(1, 3).weightText, QString("5.0000e-01"));

    // Growing again keeps the 13 x 13 square and builds rows and columns 13 and 14 afresh:
    // their arbitrary weights are 1 again.
    const std::vector<CellCache> at13 = snapshot(model);
    model.setRange(15);
    QCOMPARE(resets.count(), 2);
    const testsupport::TableSettings settings{15, 4, Decimal, benedetti(), 50};
    // The reference takes the inner 13 x 13 cells from the snapshot and computes the rest, since
    // the edited weight cannot be had from the scale space.
    QCOMPARE(testsupport::firstDifference(
                 model, testsupport::referenceCells(table.space, settings, at13, 13), false),
             QString());
    QCOMPARE(model.cellCache(1, 3).weightText, QString("5.0000e-01"));
    QCOMPARE(model.cellCache(2, 14).weightText, QString("1.0000e+00"));
    QCOMPARE(model.cellCache(14, 2).weightText, QString("1.0000e+00"));
}

void tst_TableModel::fixedNotes_data()
{
    QTest::addColumn<QList<int>>("notes");
    QTest::addColumn<QList<int>>("kept");

    // Note 0 and notes at or beyond the range are dropped, but a repeated note stays repeated. At
    // range 13 the last note kept is 12.
    QTest::newRow("note 0, duplicates and beyond the range")
        << QList<int>{0, 4, 4, 20} << QList<int>{4, 4};
    QTest::newRow("order kept") << QList<int>{9, 2, 12, 13} << QList<int>{9, 2, 12};
    QTest::newRow("negative notes are not filtered") << QList<int>{-2, 5} << QList<int>{-2, 5};
    QTest::newRow("empty") << QList<int>{} << QList<int>{};
}

void tst_TableModel::fixedNotes()
{
    QFETCH(QList<int>, notes);
    QFETCH(QList<int>, kept);

    Table table;
    QSignalSpy resets(&table.model, &QAbstractItemModel::modelReset);
    QVERIFY(resets.isValid());
    table.model.setFixedNotes(toVector(notes));
    QCOMPARE(table.model.getFixedNotes(), toVector(kept));
    // Setting the list resets the model once, even for an empty list.
    QCOMPARE(resets.count(), 1);
}

void tst_TableModel::fixedNotesFollowTheRange()
{
    Table table;
    ScaleSpaceModel &model = table.model;
    // A new model lists note 0, which setFixedNotes would filter out. It has no effect on editing.
    QCOMPARE(model.getFixedNotes(), std::vector<int>{0});

    model.setFixedNotes({3, 12});
    // Shrinking removes the notes that fall outside, here 12.
    model.setRange(10);
    QCOMPARE(model.getFixedNotes(), std::vector<int>{3});

    model.setRange(13);
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(resets.isValid() && changed.isValid());
    // Lists the notes from 1 to range - 1, leaving out 0, and unlike setFixedNotes it sends no
    // reset.
    model.fixAllNotes();
    QCOMPARE(model.getFixedNotes(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    QCOMPARE(resets.count(), 0);
    QCOMPARE(changed.count(), 0);

    // At range 1 there is nothing to fix, and the list stays as it was.
    Table single;
    single.model.setRange(1);
    single.model.fixAllNotes();
    QCOMPARE(single.model.getFixedNotes(), std::vector<int>{0});
}

// A cell is locked when one of its notes is fixed, unless the other is note 0: the interval from
// note 0 to a fixed note stays open to editing, in both directions. The diagonal is locked in any
// case.
void tst_TableModel::flags_data()
{
    QTest::addColumn<bool>("setFixed");
    QTest::addColumn<QList<int>>("fixed");
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<bool>("editable");

    QTest::newRow("fresh model") << false << QList<int>{} << QPoint(2, 3) << true;
    QTest::newRow("diagonal") << false << QList<int>{} << QPoint(3, 3) << false;
    QTest::newRow("no fixed notes") << true << QList<int>{} << QPoint(2, 3) << true;
    QTest::newRow("to a fixed note") << true << QList<int>{3} << QPoint(2, 3) << false;
    QTest::newRow("from a fixed note") << true << QList<int>{3} << QPoint(3, 2) << false;
    QTest::newRow("from note 0 to a fixed note") << true << QList<int>{3} << QPoint(0, 3) << true;
    QTest::newRow("from a fixed note to note 0") << true << QList<int>{3} << QPoint(3, 0) << true;
    QTest::newRow("neither note fixed") << true << QList<int>{3} << QPoint(2, 4) << true;
    QTest::newRow("fixed note in a later repetition")
        << true << QList<int>{15} << QPoint(3, 15) << false;
}

void tst_TableModel::flags()
{
    QFETCH(bool, setFixed);
    QFETCH(QList<int>, fixed);
    QFETCH(QPoint, cell);
    QFETCH(bool, editable);

    Table table;
    // Must come before setFixedNotes, which drops notes at or beyond the range; at the initial 13,
    // note 15 would be lost.
    table.model.setRange(20);
    if (setFixed)
        table.model.setFixedNotes(toVector(fixed));
    const Qt::ItemFlags flags = table.model.flags(table.at(cell));
    QCOMPARE(flags.testFlag(Qt::ItemIsEditable), editable);
    // A locked cell is disabled as well as read-only, but it can still be selected.
    QCOMPARE(flags.testFlag(Qt::ItemIsEnabled), editable);
    QVERIFY(flags.testFlag(Qt::ItemIsSelectable));
}

void tst_TableModel::itemModelContract()
{
    Table table;
    ScaleSpaceModel &model = table.model;
    // Attached before the first step, so it follows every reset and data change and aborts at the
    // first broken rule of the item model interface. The steps below mainly serve to make the
    // model send its signals in many states.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    model.setRange(20);
    model.setWeightFunction(benedetti());
    model.setDisplayMode(Cents);
    model.setPrecision(7);
    model.setAttenuation(20);
    QVERIFY(model.setData(model.index(0, 7), "701.955"));
    QVERIFY(model.setData(model.index(19, 7), "-1200"));
    model.setIntervalMode(Weight);
    QVERIFY(model.setData(model.index(2, 9), "0.5"));
    // Above 1, so this takes the whole-table way of a weight edit, where the entry before it
    // touched one pair.
    QVERIFY(model.setData(model.index(2, 9), "8"));
    model.setAttenuation(90);
    model.setRange(5);
    model.setFixedNotes({2, 4});
    model.fixAllNotes();
    model.setRange(30);
    model.setWeightFunction(constantWeight(1));
    model.setDisplayMode(Decimal);
    model.setIntervalMode(Size);
    QVERIFY(model.setData(model.index(0, 24), "4"));
    table.space.setSizePattern(testsupport::builtInPattern("7edo"));
    // Tells the model and its views about the new pattern, which the scale space does not announce
    // here.
    model.reset();
    ScaleSpace other("5edo", testsupport::builtInPattern("5edo"));
    model.setScaleSpace(&other);
    // The new scale has five notes to the octave, so column 5 is its octave, 2. The range of 30 is
    // kept across the switch.
    QCOMPARE(model.data(model.index(0, 5)), QVariant("2"));
    model.setRange(2);
    QCOMPARE(model.rowCount(), 2);
}

CORVANTH_TEST_CLASS(tst_TableModel)
#include "tst_tablemodel.moc"
