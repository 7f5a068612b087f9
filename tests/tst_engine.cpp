/*
 * Checks the tuning engine from its weight functions and interval patterns up to whole tunings,
 * cancellation, progress and memory settings. The common path is a pattern put into a Scale, the
 * controls set on it, the tuning made by one or more of the engine's tuners, and the result held
 * against LiteralScale, which works the same recursion out plainly. That oracle takes its cutoff
 * and fixed notes from the Scale, so the Scale has to be set up completely before literalTuning is
 * called. Random inputs come from fixed seeds, so a case can be rebuilt from its number alone: the
 * data functions use this to name rows and the bodies to run them. Where threads take part, the
 * flag, counters and budgets are declared ahead of the tuner and the cancelling thread, so that
 * they outlive both.
 */
#include "model/basepowers.h"
#include "model/bytebudget.h"
#include "model/chunksource.h"
#include "model/notetuner.h"
#include "model/numbertext.h"
#include "model/pathmemo.h"
#include "model/pathweightbounds.h"
#include "model/powercache.h"
#include "model/scale.h"
#include "model/scalespace.h"
#include "model/setleveltuner.h"
#include "model/tuningmemory.h"
#include "model/weights.h"
#include "support/literalscale.h"
#include "support/testsuite.h"
#include "support/testsupport.h"

#include <QMetaMethod>
#include <QRandomGenerator>
#include <QSettings>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

using Matrix = std::vector<std::vector<long double>>;
using Tuning = std::vector<long double>;

// QTest::addColumn and QFETCH carry values through QVariant, so each type used as a column below
// has to be known to the meta-type system. The aliases are declared first because a type with a
// comma or nested template is awkward as a macro argument.
Q_DECLARE_METATYPE(Matrix)
Q_DECLARE_METATYPE(Tuning)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(IntervalsPattern)

namespace {

// For a floating-point type min() is the smallest positive normal value, not the most negative
// one. The engine stores it in place of a weight or size of 0, as intervalsPatternEdges and
// acceptedMatrices check.
constexpr long double lowest = std::numeric_limits<long double>::min();
constexpr long double notANumber = std::numeric_limits<long double>::quiet_NaN();
constexpr long double infinity = std::numeric_limits<long double>::infinity();

// The cutoff the window's "Maker Precision" dial gives for K notes at dial position v of 1000.
long double dialCutoff(int notes, int v)
{
    // For 13 notes e is 20 * (1011/1024)^20, about 15.49. Dial 500 then gives 0.5^15.49 / 13,
    // about 1.67e-6; dial 0 gives 1/13, and dial 1000 raises 0 to a positive power, which is a
    // cutoff of exactly 0. More notes make e smaller, so the curve falls less steeply.
    const long double k = notes;
    const long double m = 1000;
    const long double e = 20 * powl((1024 - k) / 1024, 20);
    return powl((m - v) / m, e) / k;
}

// A pattern from a sizes matrix and a weights matrix of the same triangular shape.
IntervalsPattern patternOf(const Matrix &sizes, const Matrix &weights)
{
    // Row i holds the intervals that start at note i, and its entry k leads to note i + k + 1. A
    // pattern of R rows therefore describes R + 1 notes, with row lengths R, R - 1, ... 1. The
    // weights are indexed by the shape of the sizes without a check, so both matrices must have
    // the same shape.
    IntervalsPattern pattern;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto &row = pattern.emplace_back();
        for (std::size_t k = 0; k < sizes[i].size(); ++k)
            row.emplace_back(sizes[i][k], weights[i][k]);
    }
    return pattern;
}

// Finds the weight function by its display name and lets makeIntervalsPattern fill the given
// number of rows. A name that is not in the table gives an empty pattern, which the engine tunes
// as a single note.
IntervalsPattern patternOf(const ScaleSpace &space, const QString &weightFunction, int rows)
{
    for (const auto &[name, function] : populateWeightFunctionsMap()) {
        if (name == weightFunction)
            return makeIntervalsPattern(space, function, rows);
    }
    return {};
}

// The same for a built-in scale space given by name. The count is of rows, so 12 rows of "12edo"
// make 13 notes, the octave included.
IntervalsPattern patternOf(const QString &builtIn, const QString &weightFunction, int rows)
{
    return patternOf(ScaleSpace(builtIn, testsupport::builtInPattern(builtIn)), weightFunction,
                     rows);
}

// Three notes: 1.25, 1.25 and 1.5 above each other, all weights 1.
IntervalsPattern threeNotes()
{
    // The sizes contradict each other on purpose: 1.25 * 1.25 is 1.5625, not 1.5. Without such a
    // conflict each path would agree with the direct interval and the tuning would show nothing of
    // how paths are averaged.
    return patternOf({{1.25L, 1.5L}, {1.25L}}, {{1, 1}, {1}});
}

// Four notes with the "Benedetti" weights of their sizes.
IntervalsPattern fourNotes()
{
    // A ratio n/d weighs 1/(n * d): 5/4 gives 1/20, 3/2 gives 1/6, 8/5 gives 1/40 and 4/3 gives
    // 1/12. The sizes agree on some paths (1.25 * 1.6 = 2) and disagree on others (1.25 * 1.25
    // against 1.5), so the cutoff decides which disagreements still count.
    return patternOf({{1.25L, 1.5L, 2}, {1.25L, 1.6L}, {4.0L / 3}},
                     {{1.0L / 20, 1.0L / 6, 1.0L / 2}, {1.0L / 20, 1.0L / 40}, {1.0L / 12}});
}

// Two NaNs count as equal, since a NaN input may rightly give a NaN on both sides, and == alone
// would report a difference. Zeros of either sign count as equal too, which testsupport::sameBits
// would tell apart.
bool sameValue(long double a, long double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Empty when the tunings agree bit for bit, else where they first differ.
QString firstDifference(const Tuning &actual, const Tuning &expected)
{
    // The lengths are compared first because the loop indexes both tunings by the length of the
    // first one.
    if (actual.size() != expected.size())
        return QStringLiteral("%1 values instead of %2").arg(actual.size()).arg(expected.size());
    for (std::size_t t = 0; t < actual.size(); ++t) {
        if (!sameValue(actual[t], expected[t])) {
            return QStringLiteral("note %1: %2 instead of %3")
                .arg(t)
                .arg(QString::fromStdString(exactLongDoubleText(actual[t])),
                     QString::fromStdString(exactLongDoubleText(expected[t])));
        }
    }
    return {};
}

// Runs the tuning with a flag nobody sets and a callback that drops the reports, for tests that
// look at the values alone.
Tuning tuneWith(const Scale &scale)
{
    std::atomic_bool cancel = false;
    return scale.tuneScale(cancel, [](int) {});
}

// The oracle's tuning of the engine's set-up.
Tuning literalTuning(const IntervalsPattern &pattern, const Scale &scale)
{
    // The cutoff and the fixed notes are read back from the scale because LiteralScale expects
    // them already clamped and filtered. The pattern, on the other hand, is the one the test
    // built, so the oracle sees the sizes and weights as they were given.
    std::atomic_bool cancel = false;
    const testsupport::LiteralScale literal(pattern, scale.getFixedNotes(),
                                            scale.getWeightCutoff());
    return literal.tuneScale(cancel, scale.unweighted(), [](int) {});
}

// A random pattern of the given note count: sizes from 0.5 to 4; weights all 1 or spread
// over 1e-12 ... 1.
IntervalsPattern randomPattern(QRandomGenerator &random, int notes, bool equalWeights)
{
    // Row i gets notes - 1 - i entries, so 2 notes give a single row with a single interval. The
    // size is drawn before the weight, and no weight is drawn when they are all 1, so the same
    // seed gives different sizes for equal and for spread weights.
    IntervalsPattern pattern;
    for (int i = 0; i + 1 < notes; ++i) {
        auto &row = pattern.emplace_back();
        for (int k = i + 1; k < notes; ++k) {
            const long double size = 0.5L + 3.5L * random.generateDouble();
            const long double weight =
                equalWeights ? 1
                             : powl(10, -12 * static_cast<long double>(random.generateDouble()));
            row.emplace_back(size, weight);
        }
    }
    return pattern;
}

// One input for the engine. The fixed notes are kept as drawn, before the Scale drops those out of
// range, so the description counts the invalid ones as well.
struct RandomCase
{
    IntervalsPattern pattern;
    std::vector<int> fixedNotes;
    long double cutoff;
    QString description;
};

// Case number n: 2 to 9 notes, every third one with equal weights, some with fixed notes (valid
// or not), the cutoff at a dial position, at 0 or 1, or anywhere in between.
RandomCase randomCase(int n)
{
    // The seed depends on n alone, so the data function and the test body get the same case from
    // two separate calls. Changing the number or order of the draws below changes what follows
    // them in each case.
    QRandomGenerator random(quint32(7919 * n + 17));
    const int notes = 2 + n % 8;
    const bool equalWeights = n % 3 == 0;
    RandomCase c{randomPattern(random, notes, equalWeights), {}, 0, {}};
    // The upper bounds are exclusive: one or two notes are drawn from -1 to the note count. With 5
    // notes that is -1 ... 5, of which 1 ... 4 are valid, so the filter gets something to drop at
    // either end; the same note may come twice.
    if (random.bounded(3) == 0) {
        for (int f = random.bounded(1, 3); f > 0; --f)
            c.fixedNotes.push_back(random.bounded(-1, notes + 1));
    }
    // Values 0 and 6 pick one of the five dial positions 0, 250, 500, 750 and 1000; 6 uses the
    // curve for 13 notes whatever the real count, so the cutoff does not fit the pattern. Value 1
    // takes an arbitrary dial position, 2 and 3 a cutoff without the dial, spread evenly or by
    // magnitude, and the remaining two go to the default branch.
    switch (random.bounded(7)) {
    case 0:
        c.cutoff = dialCutoff(notes, 250 * random.bounded(5));
        break;
    case 6:
        c.cutoff = dialCutoff(13, 250 * random.bounded(5));
        break;
    case 1:
        c.cutoff = dialCutoff(notes, random.bounded(1001));
        break;
    case 2:
        c.cutoff = random.generateDouble();
        break;
    case 3:
        c.cutoff = powl(10, -12 * static_cast<long double>(random.generateDouble()));
        break;
    default:
        // Without a cutoff the oracle needs R! paths a note: keep those to smaller patterns.
        c.cutoff = notes <= 7 ? (random.bounded(2) == 0 ? 0 : 1) : dialCutoff(notes, 500);
        break;
    }
    // Used as the name of the data row. The leading case number keeps the names distinct and is
    // what to pass to randomCase to rebuild a failing case by hand.
    c.description = QStringLiteral("case %1: %2 notes, %3 weights, cutoff %4, %5 fixed")
                        .arg(n)
                        .arg(notes)
                        .arg(equalWeights ? "equal" : "spread")
                        .arg(double(c.cutoff), 0, 'e', 6)
                        .arg(c.fixedNotes.size());
    return c;
}

// Rounds of the engine's stress test: CORVANTH_ENGINE_STRESS_ROUNDS, so that a sanitizer build,
// many times slower, can run fewer and a hunt for a rare fault many more.
int stressRounds()
{
    // An unset variable, a text that is no number, zero and negative numbers all lead to 60
    // rounds.
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("CORVANTH_ENGINE_STRESS_ROUNDS", &ok);
    return ok && rounds > 0 ? rounds : 60;
}

// Records progress reports and the threads they came from.
struct ProgressLog
{
    // The two lists grow together, one entry a report, and have no lock: the engine reports from
    // the thread that runs the tuning, which progress() checks through the recorded ids. A lock
    // would be needed here if that rule were ever given up.
    QList<int> values;
    std::vector<std::thread::id> threads;

    // The callback holds a pointer to this log, so the log must stay in place for as long as the
    // tuning may report.
    std::function<void(int)> callback()
    {
        return [this](int p) {
            values.append(p);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls the slot ending in
// _data first to fill the rows of its namesake. The tests go from the building of patterns through
// the set-up of Scale and the tuned values to the memo, the powers, the level tuner, the memory
// settings, and progress and cancellation.
class tst_Engine : public QObject
{
    Q_OBJECT

private slots:
    void benedettiWeights_data();
    void benedettiWeights();
    void uniformWeights();
    void weightFunctionTable();
    void intervalsPatternOf12edo();
    void intervalsPatternEdges();

    void slotsAsDeclared();
    void cutoffClamping_data();
    void cutoffClamping();
    void fixedNoteFiltering();
    void refusedShapes_data();
    void refusedShapes();
    void acceptedMatrices();
    void normalising();
    void expanding_data();
    void expanding();
    void applyingWeightFunctions();
    void illShapedConstructorPattern();

    void dialCutoffs_data();
    void dialCutoffs();
    void examples_data();
    void examples();
    void consistentPatternTunesToItself_data();
    void consistentPatternTunesToItself();
    void matchesLiteralRecursion_data();
    void matchesLiteralRecursion();
    void matchesLiteralRecursionOnBuiltIns_data();
    void matchesLiteralRecursionOnBuiltIns();
    void extremeInputs_data();
    void extremeInputs();
    void nextPathWeights_data();
    void nextPathWeights();
    void followThresholds_data();
    void followThresholds();
    void branchRanges();
    void basePowersGivePowlBits_data();
    void basePowersGivePowlBits();
    void powersOfBasesMetOnceGivePowlBits();
    void powerCacheGivesPowlBits_data();
    void powerCacheGivesPowlBits();
    void powerCacheSharedByThreads();
    void powerCacheGrows_data();
    void powerCacheGrows();
    void powerCacheGrowsUnderThreads();
    void memoThroughAGrowingCache();
    void memoWithinTinyLimits_data();
    void memoWithinTinyLimits();
    void freshMemosWhenCrowded_data();
    void freshMemosWhenCrowded();
    void crowdedMemosUnderStress();
    void plainMembersKeepTheirMeaning();
    void matchesLiteralRecursionAcrossBudgets_data();
    void matchesLiteralRecursionAcrossBudgets();
    void setTableGrowsWithTheSets();
    void levelsMatchLiteralRecursion_data();
    void levelsMatchLiteralRecursion();
    void levelsOnlyWhereNothingIsCut_data();
    void levelsOnlyWhereNothingIsCut();
    void levelsCancelledWhileRunning();

    void memorySizes_data();
    void memorySizes();
    void memoryLimits_data();
    void memoryLimits();
    void memorySettingIsRemembered();

    void progress_data();
    void progress();
    void cancelledBeforeStart_data();
    void cancelledBeforeStart();
    void cancelledAtFirstReport_data();
    void cancelledAtFirstReport();
    void cancelledWhileRunning_data();
    void cancelledWhileRunning();
};

// The weight of n/d in lowest terms is 1/(n * d), so a ratio and its inverse weigh the same: 2 and
// 0.5 both give 1/2. The sign is ignored. Zero, NaN and sizes from 2^63 up weigh 0; 2^63 - 1024 is
// the nearest double below that bound and still gets its proper weight. The tempered sizes have no
// small ratio, so the rows pin the fraction at which the approximation stops.
void tst_Engine::benedettiWeights_data()
{
    QTest::addColumn<long double>("size");
    QTest::addColumn<long double>("weight");

    QTest::newRow("unison") << 1.0L << 1.0L;
    QTest::newRow("octave") << 2.0L << 0.5L;
    QTest::newRow("octave down") << 0.5L << 0.5L;
    QTest::newRow("fifth") << 1.5L << 1 / 6.0L;
    QTest::newRow("major third") << 1.25L << 1 / 20.0L;
    QTest::newRow("twelfth") << 3.0L << 1 / 3.0L;
    QTest::newRow("negative octave") << -2.0L << 0.5L;
    QTest::newRow("zero") << 0.0L << 0.0L;
    QTest::newRow("2^63") << ldexpl(1, 63) << 0.0L;
    QTest::newRow("just below 2^63") << ldexpl(1, 63) - 1024 << 1 / (ldexpl(1, 63) - 1024);
    QTest::newRow("infinity") << infinity << 0.0L;
    QTest::newRow("NaN") << notANumber << 0.0L;
    QTest::newRow("tempered semitone, denominator limit")
        << powl(2, 1.0L / 12) << 1 / (720009.0L * 679598.0L);
    QTest::newRow("tempered fifth, denominator limit")
        << powl(2, 7.0L / 12) << 1 / (1175335.0L * 784442.0L);
}

void tst_Engine::benedettiWeights()
{
    QFETCH(long double, size);
    QFETCH(long double, weight);
    QCOMPARE(inverseBenedettiHeight(size), weight);
}

void tst_Engine::uniformWeights()
{
    // Taken by position from the table, so this relies on weightFunctionTable's check that the
    // first entry is "Uniform". The result must not depend on the size, not even for NaN or
    // infinity.
    const SizeToWeightFunction uniform = populateWeightFunctionsMap()[0].second;
    for (long double size : {0.0L, 1.0L, 1.5L, powl(2, 1.0L / 12), -3.0L, infinity, notANumber})
        QCOMPARE(uniform(size), 1.0L);
}

void tst_Engine::weightFunctionTable()
{
    // The positions matter as much as the names: tunercontrols::Settings also counts 0 as
    // "Uniform" and 1 as "Benedetti".
    const WeightFunctionTable table = populateWeightFunctionsMap();
    QCOMPARE(table[0].first, QStringLiteral("Uniform"));
    QCOMPARE(table[1].first, QStringLiteral("Benedetti"));
    QCOMPARE(table[1].second(1.5L), 1 / 6.0L);
}

void tst_Engine::intervalsPatternOf12edo()
{
    // Thirteen rows mean fourteen notes, one more than the octave needs. Row 0 therefore ends with
    // the interval from note 0 to note 13, an octave and a semitone or 2 * semitone, while its
    // entry 11 is the octave itself.
    const ScaleSpace space("12edo", testsupport::builtInPattern("12edo"));
    const IntervalsPattern pattern = makeIntervalsPattern(space, inverseBenedettiHeight, 13);
    QCOMPARE(pattern.size(), std::size_t(13));
    QVERIFY(isTriangular(pattern));
    const long double semitone = space.getIntervalSize(1, 0);
    QCOMPARE(pattern[0].size(), std::size_t(13));
    QCOMPARE(pattern[0].back().size, 2 * semitone);
    QCOMPARE(pattern[0][11].size, 2.0L);
    QCOMPARE(pattern[0][11].weight, 0.5L);
    QCOMPARE(pattern[12].size(), std::size_t(1));
    QCOMPARE(pattern[12][0].size, semitone);
    QCOMPARE(pattern[12][0].weight, inverseBenedettiHeight(semitone));
    // getIntervalSize takes the target note first and the starting note second; entry k of row b
    // is the interval from b up to b + k + 1.
    for (std::size_t b = 0; b < pattern.size(); ++b) {
        for (std::size_t k = 0; k < pattern[b].size(); ++k)
            QCOMPARE(pattern[b][k].size, space.getIntervalSize(int(b + k + 1), int(b)));
    }
}

void tst_Engine::intervalsPatternEdges()
{
    // No rows at all is a valid request and gives an empty pattern. A negative count becomes a
    // huge unsigned one and has to end in std::length_error rather than in a pattern; the expected
    // text is libstdc++'s wording for a refused reserve.
    const ScaleSpace space("12edo", testsupport::builtInPattern("12edo"));
    QVERIFY(makeIntervalsPattern(space, inverseBenedettiHeight, 0).empty());
    try {
        makeIntervalsPattern(space, inverseBenedettiHeight, -1);
        QFAIL("a negative count gave a pattern");
    } catch (const std::length_error &error) {
        QCOMPARE(QByteArray(error.what()), QByteArray("vector::reserve"));
    }
    // A weight of 0 is stored as the smallest normal weight.
    const IntervalsPattern zeros = makeIntervalsPattern(
        space, [](const long double &) { return 0.0L; }, 2);
    QCOMPARE(zeros[1][0].weight, lowest);
}

// Pins the names, parameter types, parameter names and order that moc records for Scale, since
// lookups through the meta-object go by these texts. setUnweighted is listed twice because moc
// adds a second entry for a slot with a default argument.
void tst_Engine::slotsAsDeclared()
{
    const QStringList expected = {
        "expandWeights(long double expansionFactor)",
        "applyWeightFunction(SizeToWeightFunction function)",
        "setIntervalsPattern(IntervalsPattern newIntervalsPattern)",
        "setWeightCutoff(long double newWeightCutoff)",
        "setWeights(std::vector<std::vector<long double>> newWeights)",
        "setSizes(std::vector<std::vector<long double>> newSizes)",
        "setUnweighted(bool shouldBeUnweighted)",
        "setUnweighted()",
        "tuneScale(std::atomic_bool& cancelationRequest, std::function<void(int)> "
        "progressCallback)",
    };
    const QMetaObject &meta = Scale::staticMetaObject;
    QStringList actual;
    // Starting at methodOffset leaves out what QObject itself declares. Signals and invokable
    // methods would turn up in the same range, so the check of the method type makes the test fail
    // if one is added.
    for (int m = meta.methodOffset(); m < meta.methodCount(); ++m) {
        const QMetaMethod method = meta.method(m);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QStringList parameters;
        for (int p = 0; p < method.parameterCount(); ++p) {
            parameters << QString::fromLatin1(method.parameterTypeName(p) + ' ' +
                                              method.parameterNames().at(p));
        }
        actual << QString::fromLatin1(method.name()) + '(' + parameters.join(", ") + ')';
    }
    QCOMPARE(actual, expected);
    // indexOfMethod wants the normalised signature, without parameter names or optional spaces,
    // and gives -1 when nothing matches.
    const int tune = meta.indexOfMethod("tuneScale(std::atomic_bool&,std::function<void(int)>)");
    QVERIFY(tune >= 0);
    QCOMPARE(QByteArray(meta.method(tune).typeName()), QByteArray("std::vector<long double>"));
}

// The cutoff is limited to 0 ... 1, infinities included, while a NaN stays a NaN. The body
// compares with sameValue because a NaN is not equal to itself under ==.
void tst_Engine::cutoffClamping_data()
{
    QTest::addColumn<long double>("given");
    QTest::addColumn<long double>("stored");

    QTest::newRow("negative") << -0.5L << 0.0L;
    QTest::newRow("above one") << 2.0L << 1.0L;
    QTest::newRow("minus infinity") << -infinity << 0.0L;
    QTest::newRow("inside") << 0.3L << 0.3L;
    QTest::newRow("zero") << 0.0L << 0.0L;
    QTest::newRow("one") << 1.0L << 1.0L;
    QTest::newRow("NaN kept") << notANumber << notANumber;
}

void tst_Engine::cutoffClamping()
{
    QFETCH(long double, given);
    QFETCH(long double, stored);
    Scale scale;
    QCOMPARE(scale.getWeightCutoff(), 0.0L);
    scale.setWeightCutoff(given);
    QVERIFY(sameValue(scale.getWeightCutoff(), stored));
}

void tst_Engine::fixedNoteFiltering()
{
    // Five rows make the notes 0 ... 5. Note 0 is the reference the others are tuned from and
    // cannot be fixed, so 1 ... 5 are accepted; order and duplicates are left as they were. A
    // second call replaces the list, so {6} leaves no fixed note at all.
    Scale scale(patternOf("12edo", "Uniform", 5));
    scale.setFixedNotes({0, 3, 3, 7, -1, 5});
    QCOMPARE(scale.getFixedNotes(), std::vector<int>({3, 3, 5}));
    scale.setFixedNotes({6});
    QVERIFY(scale.getFixedNotes().empty());
}

void tst_Engine::refusedShapes_data()
{
    QTest::addColumn<IntervalsPattern>("pattern");
    QTest::addColumn<Matrix>("matrix");

    // An engine of three notes takes a row of two and a row of one and nothing else. The rows miss
    // that shape in the number of rows or in the length of the second row, and the last two start
    // from an engine without intervals.
    const IntervalsPattern three = threeNotes();
    QTest::newRow("one row too many") << three << Matrix{{2, 3, 4}, {5, 6}, {7}};
    QTest::newRow("one row too few") << three << Matrix{{2}};
    QTest::newRow("second row one entry short") << three << Matrix{{2, 3}, {}};
    QTest::newRow("second row one entry long") << three << Matrix{{2, 3}, {4, 5}};
    QTest::newRow("empty matrix") << three << Matrix{};
    QTest::newRow("empty engine, empty matrix") << IntervalsPattern{} << Matrix{};
    QTest::newRow("empty engine, one row") << IntervalsPattern{} << Matrix{{2}};
}

// A refused matrix changes nothing; setWeights still normalises.
void tst_Engine::refusedShapes()
{
    QFETCH(IntervalsPattern, pattern);
    QFETCH(Matrix, matrix);
    // Quartered so that normalising has something to do: all weights become 0.25, and dividing by
    // the largest brings them back to 1. A factor of 4 is exact in binary, so the comparison below
    // needs no tolerance. The constructor leaves the weights as they come, otherwise the factor 4
    // expected below would be wrong.
    for (auto &row : pattern) {
        for (Interval &interval : row)
            interval.weight /= 4;
    }
    Scale scale(pattern);
    const Matrix sizes = scale.getSizes();
    const Matrix weights = scale.getWeights();

    // setSizes goes first because it must leave the weights alone; after setWeights they have been
    // normalised and this could no longer be seen.
    scale.setSizes(matrix);
    QCOMPARE(scale.getSizes(), sizes);
    QCOMPARE(scale.getWeights(), weights);

    scale.setWeights(matrix);
    QCOMPARE(scale.getSizes(), sizes);
    Matrix normalised = weights;
    for (auto &row : normalised) {
        for (long double &w : row)
            w *= 4;
    }
    QCOMPARE(scale.getWeights(), normalised);

    // Any triangular matrix counts as a pattern; this one is not.
    IntervalsPattern illShaped = threeNotes();
    // The second row now has two entries like the first, so the matrix is no longer triangular.
    // The weights must keep their 0.25 here: a refused pattern does not normalise, unlike a
    // refused setWeights.
    illShaped[1].emplace_back();
    Scale other(pattern);
    other.setIntervalsPattern(illShaped);
    QCOMPARE(other.getSizes(), sizes);
    QCOMPARE(other.getWeights(), weights);
}

void tst_Engine::acceptedMatrices()
{
    Scale scale(threeNotes());
    // Sizes are brought into the range of positive normal values: 0 becomes the smallest normal
    // value and infinity the largest finite one. Accepted weights are divided by the largest, so
    // 0.5, 0.25 and 0.125 are stored as 1, 0.5 and 0.25.
    scale.setSizes({{2, 0}, {infinity}});
    QCOMPARE(scale.getSizes(), Matrix({{2, lowest}, {std::numeric_limits<long double>::max()}}));
    scale.setWeights({{0.5L, 0.25L}, {0.125L}});
    QCOMPARE(scale.getWeights(), Matrix({{1, 0.5L}, {0.25L}}));

    // Unlike the two matrix setters, this one may change the number of notes: three become four,
    // and the empty pattern afterwards is accepted too. The weights are normalised on the way in,
    // so the octave's 1/2 becomes 1 and 1/40 becomes 1/20.
    scale.setIntervalsPattern(fourNotes());
    QCOMPARE(scale.getSizes(), Matrix({{1.25L, 1.5L, 2}, {1.25L, 1.6L}, {4.0L / 3}}));
    QCOMPARE(scale.getWeights()[0][2], 1.0L);
    QCOMPARE(scale.getWeights()[1][1], (1.0L / 40) / (1.0L / 2));
    scale.setIntervalsPattern({});
    QVERIFY(scale.getSizes().empty());
}

void tst_Engine::normalising()
{
    // The largest weight is 0.5, so each is doubled. The empty scale has no largest weight to
    // divide by and has to stay empty.
    Scale scale(patternOf({{1.25L, 1.5L}, {1.25L}}, {{0.5L, 0.25L}, {0.125L}}));
    scale.normaliseWeights();
    QCOMPARE(scale.getWeights(), Matrix({{1, 0.5L}, {0.25L}}));
    Scale empty;
    empty.normaliseWeights();
    QVERIFY(empty.getWeights().empty());
}

void tst_Engine::expanding_data()
{
    QTest::addColumn<long double>("factor");
    QTest::addColumn<Matrix>("weights");

    // Each weight w becomes w^(1 - factor). For 0.25 and 0.0625, factor 0.5 gives 0.5 and 0.25,
    // and factor 2 gives the reciprocals 4 and 16. The result is not normalised afterwards, so
    // weights above 1 are expected in the last row.
    QTest::newRow("0 keeps them") << 0.0L << Matrix{{0.25L, 0.0625L}, {1}};
    QTest::newRow("1 makes them all 1") << 1.0L << Matrix{{1, 1}, {1}};
    QTest::newRow("0.5 takes square roots") << 0.5L << Matrix{{0.5L, 0.25L}, {1}};
    QTest::newRow("2 inverts their order") << 2.0L << Matrix{{4, 16}, {1}};
}

void tst_Engine::expanding()
{
    QFETCH(long double, factor);
    QFETCH(Matrix, weights);
    Scale scale(patternOf({{1.25L, 1.5L}, {1.25L}}, {{0.25L, 0.0625L}, {1}}));
    scale.expandWeights(factor);
    QCOMPARE(scale.getWeights(), weights);
}

void tst_Engine::applyingWeightFunctions()
{
    Scale scale(fourNotes());
    // The function gets the size, not the current weight: after all weights were set to 1, the
    // Benedetti function brings the first ones back in full. Nothing is normalised here, as the
    // octave's 0.5 shows, but a weight of 0 is raised to the smallest normal value.
    scale.applyWeightFunction([](const long double &) { return 1.0L; });
    QCOMPARE(scale.getWeights(), Matrix({{1, 1, 1}, {1, 1}, {1}}));
    scale.applyWeightFunction(inverseBenedettiHeight);
    QCOMPARE(scale.getWeights()[0], std::vector<long double>({1.0L / 20, 1.0L / 6, 0.5L}));
    scale.applyWeightFunction([](const long double &) { return 0.0L; });
    QCOMPARE(scale.getWeights()[2][0], lowest);

    // An empty std::function throws when it is called. With no intervals there is nothing to call
    // it for, so the same argument passes without an exception on the empty scale below.
    QVERIFY_THROWS_EXCEPTION(std::bad_function_call,
                             scale.applyWeightFunction(SizeToWeightFunction()));
    Scale empty;
    empty.applyWeightFunction(SizeToWeightFunction());
}

void tst_Engine::illShapedConstructorPattern()
{
    // The constructor cannot refuse a pattern and keep an older one, so a pattern of the wrong
    // shape leaves the engine empty. An empty engine still has note 0 and tunes to the single
    // value 1 with either method.
    IntervalsPattern illShaped = threeNotes();
    illShaped[1].emplace_back();
    Scale scale(illShaped);
    QVERIFY(scale.getSizes().empty());
    QCOMPARE(tuneWith(scale), Tuning({1}));
    scale.setUnweighted();
    QCOMPARE(tuneWith(scale), Tuning({1}));
}

void tst_Engine::dialCutoffs_data()
{
    QTest::addColumn<int>("dial");
    QTest::addColumn<double>("cutoff");

    QTest::newRow("dial 0") << 0 << 7.692308e-02;
    QTest::newRow("dial 250") << 250 << 8.927795e-04;
    QTest::newRow("dial 500") << 500 << 1.671378e-06;
    QTest::newRow("dial 750") << 750 << 3.631554e-11;
    QTest::newRow("dial 1000") << 1000 << 0.0;
}

// The cutoffs the comparisons and the benchmark take from the window's dial, for 13 notes.
void tst_Engine::dialCutoffs()
{
    // Compared as text with six decimals, which is the precision of the table; the numbers
    // themselves differ further down.
    QFETCH(int, dial);
    QFETCH(double, cutoff);
    QCOMPARE(QString::number(double(dialCutoff(13, dial)), 'e', 6),
             QString::number(cutoff, 'e', 6));
}

void tst_Engine::examples_data()
{
    QTest::addColumn<IntervalsPattern>("pattern");
    QTest::addColumn<bool>("unweighted");
    QTest::addColumn<std::vector<int>>("fixedNotes");
    QTest::addColumn<long double>("cutoff");
    QTest::addColumn<Tuning>("expected");

    // Note 1 can be reached directly by 1.25 or through note 2 by 1.5 / 1.25 = 1.2. The expected
    // 1.233106 is 1.25^(2/3) * 1.2^(1/3), the direct interval counting two thirds. Note 2 likewise
    // is 1.5^(2/3) * 1.5625^(1/3) = 1.520550. Fixing note 2 leaves it at its direct 1.5, and a
    // cutoff of 1 leaves both notes at their direct sizes. The weights are all 1, so the
    // unweighted method gives the same values.
    const IntervalsPattern three = threeNotes();
    QTest::newRow("three notes") << three << false << std::vector<int>{} << 0.0L
                                 << Tuning{1, 1.233106L, 1.520550L};
    QTest::newRow("three notes, unweighted")
        << three << true << std::vector<int>{} << 0.0L << Tuning{1, 1.233106L, 1.520550L};
    QTest::newRow("three notes, note 2 fixed")
        << three << false << std::vector<int>{2} << 0.0L << Tuning{1, 1.233106L, 1.5L};
    QTest::newRow("three notes, cutoff 1")
        << three << false << std::vector<int>{} << 1.0L << Tuning{1, 1.25L, 1.5L};

    // With a rising cutoff more paths drop out: at 0.1 notes 2 and 3 are already at their direct
    // 1.5 and 2 while note 1 still bends to 1.244074, and at 0.2 the whole tuning is the first row
    // of the pattern.
    const IntervalsPattern four = fourNotes();
    QTest::newRow("four notes") << four << false << std::vector<int>{} << 0.0L
                                << Tuning{1, 1.244074L, 1.500642L, 2.000868L};
    QTest::newRow("four notes, cutoff 0.01") << four << false << std::vector<int>{} << 0.01L
                                             << Tuning{1, 1.244074L, 1.500642L, 2.001240L};
    QTest::newRow("four notes, cutoff 0.1")
        << four << false << std::vector<int>{} << 0.1L << Tuning{1, 1.244074L, 1.5L, 2};
    QTest::newRow("four notes, cutoff 0.2")
        << four << false << std::vector<int>{} << 0.2L << Tuning{1, 1.25L, 1.5L, 2};
    QTest::newRow("four notes, note 3 fixed")
        << four << false << std::vector<int>{3} << 0.0L << Tuning{1, 1.244074L, 1.500642L, 2};
    QTest::newRow("four notes, unweighted")
        << four << true << std::vector<int>{} << 0.0L << Tuning{1, 1.237308L, 1.515387L, 2};
    QTest::newRow("one note") << IntervalsPattern{} << false << std::vector<int>{} << 0.0L
                              << Tuning{1};
    QTest::newRow("one note, unweighted")
        << IntervalsPattern{} << true << std::vector<int>{} << 0.0L << Tuning{1};
}

// The worked values to six decimals, and the oracle's values bit for bit.
void tst_Engine::examples()
{
    QFETCH(IntervalsPattern, pattern);
    QFETCH(bool, unweighted);
    QFETCH(std::vector<int>, fixedNotes);
    QFETCH(long double, cutoff);
    QFETCH(Tuning, expected);

    Scale scale(pattern);
    scale.setUnweighted(unweighted);
    scale.setFixedNotes(fixedNotes);
    scale.setWeightCutoff(cutoff);
    const Tuning tuning = tuneWith(scale);
    QCOMPARE(tuning.size(), expected.size());
    // Half a unit of the sixth decimal, the most by which a correctly rounded expectation can be
    // off. The comparison with the oracle that follows has no such slack.
    for (std::size_t t = 0; t < tuning.size(); ++t)
        QVERIFY2(fabsl(tuning[t] - expected[t]) < 5e-7L, qPrintable(QString::number(t)));
    QCOMPARE(firstDifference(tuning, literalTuning(pattern, scale)), QString());
}

void tst_Engine::consistentPatternTunesToItself_data()
{
    QTest::addColumn<QString>("weightFunction");
    QTest::addColumn<int>("dial");
    QTest::addColumn<bool>("unweighted");

    QTest::newRow("Benedetti, dial 500") << "Benedetti" << 500 << false;
    QTest::newRow("Benedetti, no cutoff") << "Benedetti" << 1000 << false;
    QTest::newRow("Uniform, dial 250") << "Uniform" << 250 << false;
    QTest::newRow("Uniform, unweighted") << "Uniform" << 500 << true;
}

void tst_Engine::consistentPatternTunesToItself()
{
    QFETCH(QString, weightFunction);
    QFETCH(int, dial);
    QFETCH(bool, unweighted);
    // In an equal division each path to a note multiplies up to the direct interval, so whatever
    // the weights, the cutoff and the method, the average is that interval again. The values are
    // irrational and get rounded on the way, hence the relative tolerance of 1e-15; note 0 has to
    // be exactly 1.
    const ScaleSpace equal("12 equal steps", testsupport::equalDivision(12));
    const IntervalsPattern pattern = patternOf(equal, weightFunction, 12);
    Scale scale(pattern);
    scale.setWeightCutoff(dialCutoff(13, dial));
    scale.setUnweighted(unweighted);
    const Tuning tuning = tuneWith(scale);
    QCOMPARE(tuning.size(), std::size_t(13));
    QCOMPARE(tuning[0], 1.0L);
    for (int t = 1; t <= 12; ++t)
        QVERIFY2(fabsl(tuning[t] / pattern[0][t - 1].size - 1) < 1e-15L,
                 qPrintable(QString::number(t)));
}

void tst_Engine::matchesLiteralRecursion_data()
{
    QTest::addColumn<int>("n");
    // The row carries the number alone, and the case is built again in the body. Over 320 numbers
    // the remainders by 8 and by 3 combine freely, so each note count occurs with equal and with
    // spread weights.
    for (int n = 0; n < 320; ++n)
        QTest::newRow(qPrintable(randomCase(n).description)) << n;
}

void tst_Engine::matchesLiteralRecursion()
{
    QFETCH(int, n);
    const RandomCase c = randomCase(n);
    Scale scale(c.pattern);
    scale.setFixedNotes(c.fixedNotes);
    scale.setWeightCutoff(c.cutoff);
    // The oracle is by far the slowest part and knows nothing of threads, so it runs once and
    // serves both thread counts.
    const Tuning expected = literalTuning(c.pattern, scale);
    for (int threads : {1, 3}) {
        scale.setThreadCount(threads);
        QCOMPARE(firstDifference(tuneWith(scale), expected), QString());
    }
}

void tst_Engine::matchesLiteralRecursionOnBuiltIns_data()
{
    QTest::addColumn<QString>("builtIn");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("weightFunction");
    QTest::addColumn<int>("dial");

    QTest::newRow("7edo, Uniform") << "7edo" << 7 << "Uniform" << 500;
    QTest::newRow("7edo, Benedetti") << "7edo" << 7 << "Benedetti" << 500;
    QTest::newRow("12edo, Uniform") << "12edo" << 12 << "Uniform" << 500;
    QTest::newRow("12edo, Benedetti") << "12edo" << 12 << "Benedetti" << 500;
    // An equal division is consistent: many tests below a call change no bit of its value, and
    // the memo joins the ranges on either side of them.
    QTest::newRow("12edo, Benedetti, 9 rows, dial 800") << "12edo" << 9 << "Benedetti" << 800;
    QTest::newRow("12edo, Uniform, 9 rows, dial 900") << "12edo" << 9 << "Uniform" << 900;
    QTest::newRow("7edo, Benedetti, 9 rows, dial 700") << "7edo" << 9 << "Benedetti" << 700;
}

// Range N + 1 at dial 500 and a few ranges at higher dials, by the weighted method, on one
// thread and on several.
void tst_Engine::matchesLiteralRecursionOnBuiltIns()
{
    QFETCH(QString, builtIn);
    QFETCH(int, rows);
    QFETCH(QString, weightFunction);
    QFETCH(int, dial);
    const IntervalsPattern pattern = patternOf(builtIn, weightFunction, rows);
    Scale scale(pattern);
    // The dial curve wants the number of notes, which is one more than the number of rows.
    scale.setWeightCutoff(dialCutoff(rows + 1, dial));
    const Tuning expected = literalTuning(pattern, scale);
    for (int threads : {1, 3}) {
        scale.setThreadCount(threads);
        QCOMPARE(firstDifference(tuneWith(scale), expected), QString());
    }
}

void tst_Engine::extremeInputs_data()
{
    QTest::addColumn<IntervalsPattern>("pattern");
    QTest::addColumn<long double>("cutoff");

    // The special weights are written into the finished pattern, because makeIntervalsPattern
    // would have raised a 0 to the smallest normal value. With a factor of 1e4000, even the
    // product of the two smallest weights exceeds the largest long double, about 1.19e4932. The
    // tiny weights lie between one and one and a half times the smallest normal value, so they are
    // normal themselves while a product of two underflows.
    IntervalsPattern zeroWeight = fourNotes();
    zeroWeight[1][0].weight = 0;
    QTest::newRow("weight 0 written past the clamping") << zeroWeight << 0.01L;
    IntervalsPattern nanWeight = fourNotes();
    nanWeight[0][1].weight = notANumber;
    QTest::newRow("NaN weight") << nanWeight << 0.01L;
    IntervalsPattern hugeWeights = fourNotes();
    for (auto &row : hugeWeights) {
        for (Interval &interval : row)
            interval.weight *= 1e4000L;
    }
    QTest::newRow("weights near the largest value") << hugeWeights << 0.01L;
    QTest::newRow("NaN cutoff") << fourNotes() << notANumber;
    IntervalsPattern nanSize = fourNotes();
    nanSize[1][1].size = notANumber;
    QTest::newRow("NaN size") << nanSize << 0.01L;
    IntervalsPattern tinyWeights = fourNotes();
    for (auto &row : tinyWeights) {
        for (Interval &interval : row)
            interval.weight = lowest * (1 + interval.weight);
    }
    QTest::newRow("weights near the smallest value") << tinyWeights << 0.0L;
}

// Weights the memo cannot take (0 or NaN, written past the clamping) go to the plain recursion;
// sums that overflow, products that underflow and NaN sizes or cutoffs stay in the memo.
void tst_Engine::extremeInputs()
{
    QFETCH(IntervalsPattern, pattern);
    QFETCH(long double, cutoff);
    Scale scale(pattern);
    scale.setWeightCutoff(cutoff);
    QCOMPARE(firstDifference(tuneWith(scale), literalTuning(pattern, scale)), QString());
}

void tst_Engine::nextPathWeights_data()
{
    QTest::addColumn<long double>("x");

    // The rows sit where the representation changes: around 0, on both sides of the step from
    // subnormal to normal, at a power of two where the spacing changes, and at the largest value,
    // above which comes infinity. At 0 there is nothing below and at infinity nothing above, so
    // the value itself is expected, as nextafterl gives it.
    const long double smallest = std::numeric_limits<long double>::denorm_min();
    QTest::newRow("zero") << 0.0L;
    QTest::newRow("smallest subnormal") << smallest;
    QTest::newRow("a subnormal") << smallest * 123456789;
    QTest::newRow("largest subnormal") << lowest - smallest;
    QTest::newRow("smallest normal") << lowest;
    QTest::newRow("one") << 1.0L;
    QTest::newRow("just below two") << nextafterl(2.0L, 0);
    QTest::newRow("a cutoff") << dialCutoff(13, 500);
    QTest::newRow("largest finite") << std::numeric_limits<long double>::max();
    QTest::newRow("infinity") << infinity;
}

void tst_Engine::nextPathWeights()
{
    QFETCH(long double, x);
    QCOMPARE(pathWeightBounds::above(x), nextafterl(x, infinity));
    QCOMPARE(pathWeightBounds::below(x), nextafterl(x, 0));
}

void tst_Engine::followThresholds_data()
{
    QTest::addColumn<long double>("cutoff");

    QTest::newRow("none") << 0.0L;
    QTest::newRow("one") << 1.0L;
    QTest::newRow("dial 250, 13 notes") << dialCutoff(13, 250);
    QTest::newRow("dial 500, 13 notes") << dialCutoff(13, 500);
    QTest::newRow("dial 750, 13 notes") << dialCutoff(13, 750);
    QTest::newRow("dial 700, 25 notes") << dialCutoff(25, 700);
    QTest::newRow("0.3") << 0.3L;
    QTest::newRow("subnormal") << std::numeric_limits<long double>::denorm_min() * 1000;
}

// The threshold is the exact smallest path weight at which e * a <= cutoff fails.
void tst_Engine::followThresholds()
{
    QFETCH(long double, cutoff);
    QRandomGenerator random(11);
    // The exponents include the edges a rounded division would get wrong: the smallest normal
    // value, 1 and its upper neighbour, a power of two, and 1/13, which is not exact in binary.
    // The rest are spread over twelve orders of magnitude.
    std::vector<long double> exponents = {lowest, 1, 0.5L, nextafterl(1.0L, 2), 1.0L / 13};
    for (int k = 0; k < 200; ++k)
        exponents.push_back(powl(10, -12 * static_cast<long double>(random.generateDouble())));
    for (long double e : exponents) {
        // With e = 0.5 the product is exact, so for cutoff 0.3 the threshold is the first value
        // above 0.6. For other exponents the rounding of e * a decides, so the test tries the
        // product at the threshold and at its neighbour below instead of computing cutoff / e.
        const long double a = pathWeightBounds::followThreshold(e, cutoff);
        const QByteArray what = QByteArray::number(double(e), 'g', 21);
        QVERIFY2(!std::isnan(a), what);
        // Written as a negation because that is the engine's question: a path is cut when e * a <=
        // cutoff holds. With a NaN cutoff the comparison is false for any a, nothing is cut, and
        // the threshold is 0, as the last line of the test checks.
        QVERIFY2(!(e * a <= cutoff), what);
        QVERIFY2(a == 0 || e * pathWeightBounds::below(a) <= cutoff, what);
    }
    QCOMPARE(pathWeightBounds::followThreshold(0.5L, notANumber), 0.0L);
}

// Narrowed through a branch, the range still holds the path weight and lies within the one it
// came with, and each end it moved is the exact end of the path weights whose branch weight lies
// in the branch's range.
void tst_Engine::branchRanges()
{
    using pathWeightBounds::below;
    QRandomGenerator random(13);
    for (int k = 0; k < 2000; ++k) {
        const long double e = powl(10, -12 * static_cast<long double>(random.generateDouble()));
        const long double at = powl(10, -30 * static_cast<long double>(random.generateDouble()));
        // at is the path weight, e the branch's exponent, and their product, brought into the
        // normal range, the weight the branch is entered with. lo and hi enclose it as a half-open
        // range: lo may equal the weight, as happens for some k divisible by 3, while hi lies
        // above it. Now and then lo is 0 or hi infinite, which stands for an open end.
        const long double weight = clampToNormalRange(e * at);
        const long double lo = k % 4 == 0 ? 0 : weight * (k % 3 == 0 ? 1 : random.generateDouble());
        const long double hi =
            k % 5 == 0 ? infinity : pathWeightBounds::above(weight) * (1 + random.generateDouble());
        // Every third range comes narrowed by earlier branches already, on one side or both.
        const long double startLo = k % 3 == 1 ? at * random.generateDouble() : 0;
        const long double startHi =
            k % 3 == 2 ? pathWeightBounds::above(at) * (1 + random.generateDouble()) : infinity;
        long double rangeLo = startLo;
        long double rangeHi = startHi;
        // Narrows the two range arguments in place. For e = 0.5, at = 0.5, lo = 0.2 and hi = 0.4
        // the branch weight is 0.25, and an open range becomes 0.4 up to but not including 0.8:
        // half of each path weight in it lies from lo to below hi.
        pathWeightBounds::narrowThroughBranch(e, lo, hi, at, rangeLo, rangeHi);
        const QByteArray what = QByteArray::number(k);
        QVERIFY2(startLo <= rangeLo && rangeLo <= at && at < rangeHi && rangeHi <= startHi, what);
        if (rangeLo > 0)
            QVERIFY2(clampToNormalRange(e * rangeLo) >= lo, what);
        // An end that did not move was set by an earlier branch and need not be exact for this
        // one, so the neighbour outside is looked at only after a move. A moved end that is too
        // narrow would cost the memo hits; one too wide would give a value to path weights it does
        // not belong to.
        if (rangeLo > startLo)
            QVERIFY2(clampToNormalRange(e * below(rangeLo)) < lo, what);
        if (rangeHi < infinity)
            QVERIFY2(clampToNormalRange(e * below(rangeHi)) < hi, what);
        if (rangeHi < startHi)
            QVERIFY2(clampToNormalRange(e * rangeHi) >= hi, what);
    }
}

void tst_Engine::basePowersGivePowlBits_data()
{
    QTest::addColumn<long double>("base");
    QTest::addColumn<bool>("throughLog");
    // The second column says which way a base must take: positive finite bases go through the
    // logarithm, zero, negative, infinite and NaN bases to powl. The named edges are bases near 1,
    // exactly 1, the powers of two, and the ends of the normal and subnormal ranges.
    QTest::newRow("fifth") << 1.5L << true;
    QTest::newRow("one: no reduction") << 1.0L << true;
    QTest::newRow("octave: halves round away from zero") << 2.0L << true;
    QTest::newRow("two octaves") << 4.0L << true;
    QTest::newRow("just above one") << 1.0000000000000000001L << true;
    QTest::newRow("just below one") << 0.99999999999999999995L << true;
    QTest::newRow("the reduction's edge, 2/3 rounded down") << 0x0.aaaaaaaaaaaaaaaap0L << true;
    QTest::newRow("a semitone") << powl(2.0L, 1.0L / 12) << true;
    QTest::newRow("wide interval") << 1e300L << true;
    QTest::newRow("smallest normal") << lowest << true;
    QTest::newRow("subnormal") << std::numeric_limits<long double>::denorm_min() * 3 << true;
    QTest::newRow("largest") << std::numeric_limits<long double>::max() << true;
    QTest::newRow("zero: powl") << 0.0L << false;
    QTest::newRow("negative: powl") << -1.5L << false;
    QTest::newRow("infinite: powl") << infinity << false;
    QTest::newRow("NaN: powl") << notANumber << false;
}

// Every power has powl's bits: exponents spread over every magnitude the logarithm's road takes,
// of both signs, its edges, and those that go to powl (integers, tiny, zero, NaN, infinite).
void tst_Engine::basePowersGivePowlBits()
{
    QFETCH(long double, base);
    QFETCH(bool, throughLog);
    const BasePowers powers(base);
    // The way through the logarithm is expected where long double has a 64-bit mantissa. On other
    // formats the choice is left open, but the bits are compared all the same.
    if (std::numeric_limits<long double>::digits == 64)
        QCOMPARE(powers.usesLog(), throughLog);
    // 1 - 0x1p-64L is the largest 64-bit value below 1, and 0x1p-79L and 0x1p-80L lie on either
    // side of the smallest magnitude the random exponents reach. Those are 1 ... 2 times a power
    // from 2^-1 down to 2^-79, with alternating signs.
    std::vector<long double> exponents = {
        0x1p-79L, 0x1p-80L, 1 - 0x1p-64L, 1,        -1,       2, 0.5L,
        -0.5L,    0.25L,    -0.25L,       0.75L,    -0.75L,   0, -0.0L,
        1e-4000L, 1.5L,     notANumber,   infinity, -infinity};
    QRandomGenerator random(20270104);
    for (int k = 0; k < 20000; ++k) {
        const long double magnitude = ldexpl(1.0L + random.generateDouble(), -1 - int(k % 79));
        exponents.push_back(k % 2 ? magnitude : -magnitude);
    }
    for (const long double e : exponents) {
        const long double expected = powl(base, e);
        const QByteArray what = QByteArray::number(double(e), 'g', 21);
        QVERIFY2(testsupport::sameBits(powers.power(e), expected), what);
        QVERIFY2(testsupport::sameBits(BasePowers::powerOf(base, e), expected), what);
    }
}

// Branches' values are new bases nearly every time, so their powers take the logarithm's road
// without the check a BasePowers makes of its own base: bases of every binade, and bases near
// one, where glibc's steps take the other side of their reduction, each at one exponent.
void tst_Engine::powersOfBasesMetOnceGivePowlBits()
{
    QRandomGenerator random(20270105);
    for (int k = 0; k < 200000; ++k) {
        // A 64-bit random integer scaled by 2^-65 fills the whole mantissa, where generateDouble
        // would leave the low bits 0. Odd k spread the fraction over the exponents from -16400 to
        // 16399, which reaches into the subnormals at the bottom and overflows to infinity at the
        // top. Even k stay between 0.75 and 1.25 and come as close to 1 as the format allows.
        const long double fraction =
            0.5L + ldexpl(static_cast<long double>(random.generate64()), -65);
        const long double base = k % 2 ? ldexpl(fraction, random.bounded(-16400, 16400))
                                       : 1.0L + (fraction - 0.75L) * ldexpl(1, -random.bounded(64));
        const long double magnitude =
            ldexpl(1.0L + ldexpl(static_cast<long double>(random.generate64()), -64),
                   -1 - random.bounded(79));
        // The sign changes with every second k, not with each one, so both kinds of base, chosen
        // by k % 2, meet exponents of both signs.
        const long double e = k % 4 < 2 ? magnitude : -magnitude;
        QVERIFY2(
            testsupport::sameBits(BasePowers::powerOf(base, e), powl(base, e)),
            qPrintable(QStringLiteral("%1 ^ %2").arg(double(base), 0, 'g', 21).arg(double(e))));
    }
}

void tst_Engine::powerCacheGivesPowlBits_data()
{
    QTest::addColumn<long double>("x");
    QTest::addColumn<long double>("e");
    QTest::newRow("ratio to a weight") << 1.5L << 0.25L;
    QTest::newRow("x = +0, e = +0: never kept") << 0.0L << 0.0L;
    QTest::newRow("x = -0") << -0.0L << 0.5L;
    QTest::newRow("subnormal x") << std::numeric_limits<long double>::denorm_min() << 0.5L;
    QTest::newRow("smallest normal e") << 3.0L << lowest;
    QTest::newRow("largest x") << std::numeric_limits<long double>::max() << 0.75L;
    QTest::newRow("NaN x") << notANumber << 0.5L;
    QTest::newRow("infinite e") << 2.0L << infinity;
    QTest::newRow("x just above 1, tiny e") << 1.0000000000000000001L << 1e-4000L;
}

// Every place of a one-place cache is taken by the next power: each answer, formed or found,
// has powl's bits, the last bytes of the power included, which share a word with the
// sequence number.
void tst_Engine::powerCacheGivesPowlBits()
{
    QFETCH(long double, x);
    QFETCH(long double, e);
    const long double expected = powl(x, e);
    const long double other = powl(1.25L, 0.5L);
    // 0 is the number of index bits, so the table has a single place. In each round the first call
    // has to form the power, the second can find it, and the third takes the place for another
    // power, so the next round starts from a miss again. prefetch may not change an answer.
    PowerCache cache(0);
    for (int round = 0; round < 3; ++round) {
        cache.prefetch(x, e);
        QVERIFY(testsupport::sameBits(cache.power(x, e), expected));
        QVERIFY(testsupport::sameBits(cache.power(x, e), expected));
        QVERIFY(testsupport::sameBits(cache.power(1.25L, 0.5L), other));
    }
}

// Threads that keep replacing each other's powers in two places never read one half written.
void tst_Engine::powerCacheSharedByThreads()
{
    // Six powers compete for the two places of a one-bit table. The factor 5 has no divisor in
    // common with 6, so each thread walks through all six, and t shifts the threads against each
    // other so that they ask for different powers at about the same time.
    constexpr int keys = 6;
    long double expected[keys];
    for (int k = 0; k < keys; ++k)
        expected[k] = powl(1.0L + k / 7.0L, 1.0L / (k + 2));
    PowerCache cache(1);
    std::atomic_int wrong = 0;
    {
        // Leaving the block joins the threads, so the count of wrong answers is complete when it
        // is compared. The workers count instead of using QVERIFY, which would merely return from
        // the lambda.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int n = 0; n < 20000; ++n) {
                    const int k = (n * 5 + t) % keys;
                    if (!testsupport::sameBits(cache.power(1.0L + k / 7.0L, 1.0L / (k + 2)),
                                               expected[k]))
                        ++wrong;
                }
            });
        }
    }
    QCOMPARE(wrong.load(), 0);
}

namespace {

// The powers a test forms: distinct, and the same on every call.
long double testBase(int k)
{
    // Dividing by 4096 is exact in binary, so different k give different bases without rounding.
    return 1.0L + k / 4096.0L;
}

long double testExponent(int k)
{
    return 1.0L / (k % 7 + 2);
}

} // namespace

void tst_Engine::powerCacheGrows_data()
{
    // -1 stands for a cache without a budget and 1 for a limit that has room for both growth
    // steps; other numbers are the limit in bytes. The table starts at 2 bits and grows to 6 and
    // then to 10.
    QTest::addColumn<int>("budgetBytes");
    QTest::addColumn<int>("grownBits");
    QTest::newRow("no budget") << -1 << 10;
    QTest::newRow("room for both steps") << 1 << 10;
    QTest::newRow("room for the first step") << int(PowerCache::bytesFor(6)) << 6;
    QTest::newRow("no room") << 0 << 2;
}

// Past its misses a table grows, within the budget and up to its limit; the replaced table's
// bytes go back, and every power, those formed before a step included, keeps powl's bits.
void tst_Engine::powerCacheGrows()
{
    QFETCH(int, budgetBytes);
    QFETCH(int, grownBits);
    // While a step is made the old table and the new one exist together, so reaching 10 bits takes
    // room for the 10-bit and the 6-bit table at once. With room for 6 bits alone the second step
    // is refused and the table stays as it is.
    const std::size_t limit = budgetBytes == 1 ? PowerCache::bytesFor(10) + PowerCache::bytesFor(6)
                                               : std::size_t(std::max(budgetBytes, 0));
    ByteBudget budget(limit);
    PowerCache cache(2, 10, budgetBytes < 0 ? nullptr : &budget);
    QCOMPARE(cache.bits(), 2);
    // Six batches of distinct powers miss often enough for both steps. The second round asks for
    // them all again, including those formed while the table was smaller.
    constexpr int count = 6 * int(PowerCache::missBatch);
    int wrong = 0;
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < count; ++k) {
            if (!testsupport::sameBits(cache.power(testBase(k), testExponent(k)),
                                       powl(testBase(k), testExponent(k))))
                ++wrong;
        }
    }
    QCOMPARE(wrong, 0);
    QCOMPARE(cache.bits(), grownBits);
    if (budgetBytes >= 0)
        QCOMPARE(budget.taken(), grownBits > 2 ? PowerCache::bytesFor(grownBits) : 0);
}

// Threads that form powers while the table is replaced under them read every power whole.
void tst_Engine::powerCacheGrowsUnderThreads()
{
    ByteBudget budget(std::size_t(1) << 30);
    PowerCache cache(2, 14, &budget);
    std::atomic_int wrong = 0;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int n = 0; n < 40000; ++n) {
                    // The four threads take interleaved numbers, and 40000 steps of 4 pass the
                    // 30000 powers more than five times. That is more powers than the 16384 places
                    // of the largest table, so places are still replaced after the table has
                    // stopped growing.
                    const int k = (n * 4 + t) % 30000;
                    if (!testsupport::sameBits(cache.power(testBase(k), testExponent(k)),
                                               powl(testBase(k), testExponent(k))))
                        ++wrong;
                }
            });
        }
    }
    QCOMPARE(wrong.load(), 0);
    QVERIFY(cache.bits() > 2);
}

// The memo's values through a cache that grows while they are formed.
void tst_Engine::memoThroughAGrowingCache()
{
    QRandomGenerator random(11);
    const IntervalsPattern pattern = randomPattern(random, 10, false);
    Scale scale(pattern);
    // Dial 1000 means a cutoff of 0, so no path is cut and the ten notes ask for enough different
    // powers to make the cache grow.
    scale.setWeightCutoff(dialCutoff(10, 1000));
    const Tuning expected = literalTuning(pattern, scale);
    // The chunk source and the power cache draw on the same budget. The memo is built on the
    // scale, the source and the cache and is declared last, so it is destroyed before them.
    ByteBudget budget(std::size_t(64) << 20);
    ChunkSource source(budget);
    PowerCache powers(2, 12, &budget);
    PathMemo memo(scale, source, powers);
    std::atomic_bool cancel = false;
    // One memo serves all notes in turn, so later notes may use what earlier ones stored.
    for (int t = 0; t < 10; ++t)
        QVERIFY(sameValue(memo.tuneNote(t, cancel), expected[std::size_t(t)]));
    QVERIFY(powers.bits() > 2);
}

void tst_Engine::memoWithinTinyLimits_data()
{
    // The limits are chosen around what the memo of 9 notes needs: at 0 it can keep nothing, at
    // 150000 bytes the sets fit but no value does, and at 300000 some values are stored. A change
    // in the layout of the memo may shift these borders and with them the expected column.
    QTest::addColumn<int>("byteLimit");
    QTest::addColumn<bool>("storesValues");
    QTest::newRow("nothing") << 0 << false;
    QTest::newRow("sets but no values") << 150000 << false;
    QTest::newRow("some values") << 300000 << true;
}

// Past its limit the memo stops storing and hands subtrees to the plain recursion, with the
// same values.
void tst_Engine::memoWithinTinyLimits()
{
    QFETCH(int, byteLimit);
    QFETCH(bool, storesValues);
    QRandomGenerator random(42);
    const IntervalsPattern pattern = randomPattern(random, 9, false);
    Scale scale(pattern);
    scale.setWeightCutoff(dialCutoff(9, 700));
    const Tuning expected = literalTuning(pattern, scale);
    PowerCache powers(4);
    ByteBudget budget{std::size_t(byteLimit)};
    ChunkSource source(budget);
    PathMemo memo(scale, source, powers);
    std::atomic_bool cancel = false;
    for (int t = 0; t < 9; ++t)
        QVERIFY(sameValue(memo.tuneNote(t, cancel), expected[std::size_t(t)]));
    // The peak is checked, not the final state, so the limit may not be exceeded even for a moment
    // while the memo grows.
    QVERIFY(budget.peak() <= std::size_t(byteLimit));
    QCOMPARE(memo.entries() > 0, storesValues);
}

void tst_Engine::freshMemosWhenCrowded_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("three threads") << 3;
}

// A memo half full after a note or two: later notes wait for those under way and start afresh.
void tst_Engine::freshMemosWhenCrowded()
{
    QFETCH(int, threads);
    QRandomGenerator random(7);
    const IntervalsPattern pattern = randomPattern(random, 9, false);
    Scale scale(pattern);
    scale.setWeightCutoff(dialCutoff(9, 900));
    // The third argument is the memo's byte limit, small enough that one memo cannot serve all
    // nine notes; the count of memos checked below shows that at least one fresh start took place.
    NoteTuner tuner(scale, threads, 320000);
    std::atomic_bool cancel = false;
    QList<int> reports;
    const Tuning tuning = tuner.tune(cancel, [&](int p) { reports.append(p); });
    QCOMPARE(firstDifference(tuning, literalTuning(pattern, scale)), QString());
    // One report a note, 100 * note / 8 cut to an integer: note 1 gives 12 from 12.5. The two
    // closing reports seen in progress() come from Scale and are absent here, as the tuner is
    // called directly.
    QCOMPARE(reports, QList<int>({0, 12, 25, 37, 50, 62, 75, 87, 100}));
    QVERIFY(tuner.stats().memos > 1);
    QVERIFY(tuner.stats().entries > 0);
    QVERIFY(tuner.stats().peakBytes <= 320000);
}

// Many threads over a memo budget that crowds after a note or two, so that tasks keep waiting
// for a memo to drain while others take the last tasks; every fourth round is cancelled at a
// random moment. A finished round gives the plain recursion's values, as one thread does; a
// cancelled one still gives one value a note. The sanitizer builds catch any task that runs
// past the last note.
void tst_Engine::crowdedMemosUnderStress()
{
    const int rounds = stressRounds();
    for (int round = 0; round < rounds; ++round) {
        // The seed depends on the round, so a round named in a failure message has the same input
        // when it is run again; the interleaving of the threads still differs. Upper bounds are
        // exclusive: 6 to 9 notes, dials 600 to 900 and 2 to 8 threads.
        QRandomGenerator random(quint32(104729 * round + 3));
        const int notes = random.bounded(6, 10);
        const IntervalsPattern pattern = randomPattern(random, notes, random.bounded(4) == 0);
        Scale scale(pattern);
        scale.setWeightCutoff(dialCutoff(notes, random.bounded(600, 901)));
        const int threads = random.bounded(2, 9);
        const std::size_t byteLimit = std::size_t(random.bounded(160000, 480000));
        const bool cancelling = round % 4 == 3;
        const int cancelAfterMicroseconds = random.bounded(3000);
        const QByteArray what = QStringLiteral("round %1: %2 notes, %3 threads, %4 bytes%5")
                                    .arg(round)
                                    .arg(notes)
                                    .arg(threads)
                                    .arg(byteLimit)
                                    .arg(cancelling ? ", cancelled" : "")
                                    .toUtf8();

        // The flag lives outside the block because the tuner's tasks read it and the cancelling
        // thread writes it. At the end of the block the thread is joined first and the tuner
        // destroyed second, the reverse of their declaration.
        std::atomic_bool cancel = false;
        Tuning tuning;
        {
            NoteTuner tuner(scale, threads, byteLimit);
            std::jthread canceller;
            if (cancelling) {
                canceller = std::jthread([&] {
                    std::this_thread::sleep_for(std::chrono::microseconds(cancelAfterMicroseconds));
                    cancel = true;
                });
            }
            tuning = tuner.tune(cancel, [](int) {});
        }
        // Holds for cancelled rounds as well. Their values mean nothing, so the round ends here
        // and is not compared.
        QVERIFY2(tuning.size() == std::size_t(notes), what);
        if (cancelling)
            continue;
        // A single thread with the same byte limit crowds its memo too. If the threaded result
        // differs from this one, the fault lies in the sharing; if both differ from the oracle, it
        // lies in the memo.
        NoteTuner alone(scale, 1, byteLimit);
        const Tuning oneThread = alone.tune(cancel, [](int) {});
        QVERIFY2(firstDifference(tuning, oneThread).isEmpty(),
                 what + ": " + firstDifference(tuning, oneThread).toUtf8());
        QVERIFY2(firstDifference(tuning, literalTuning(pattern, scale)).isEmpty(),
                 what + ": " + firstDifference(tuning, literalTuning(pattern, scale)).toUtf8());
    }
    // Cancelled tuners give their memory back on the pool.
    QThreadPool::globalInstance()->waitForDone();
}

void tst_Engine::plainMembersKeepTheirMeaning()
{
    const IntervalsPattern pattern = fourNotes();
    Scale scale(pattern);
    scale.setWeightCutoff(0.01L);
    const testsupport::LiteralScale literal(pattern, {}, 0.01L);
    std::atomic_bool cancel = false;
    const std::vector<int> notes = {0, 1, 3};
    // getInterval takes the target first. From 1 up to 3 the pattern has 1.6 with weight 1/40;
    // asked the other way round, the size is inverted and the weight stays. A note to itself is
    // the unison. Empty lists of notes give 0 for both sums of products.
    QCOMPARE(scale.getInterval(1, 3).size, 1 / 1.6L);
    QCOMPARE(scale.getInterval(3, 1).weight, 1.0L / 40);
    QCOMPARE(scale.getInterval(2, 2).size, 1.0L);
    QCOMPARE(scale.prodWeights(1, notes), literal.prodWeights(1, notes));
    QCOMPARE(scale.prodWeights(1, {}), 0.0L);
    QCOMPARE(scale.sumProdWeights(notes), literal.sumProdWeights(notes));
    QCOMPARE(scale.sumProdWeights({}), 0.0L);
    // The normaliser is the reciprocal of the summed products for the same set of notes;
    // traversePath takes it ready-made, so the caller has to compute it from the very notes it
    // passes.
    const long double b = 1 / scale.sumProdWeights(notes);
    QCOMPARE(scale.traversePath(2, notes, 0.5L, b, cancel),
             literal.traversePath(2, notes, 0.5L, b, cancel));
    for (int t = 0; t < 4; ++t)
        QCOMPARE(scale.tuneNote(t, cancel), literal.tuneNote(t, cancel));
    // Once the flag is set, both methods return 1 at once, the neutral factor of a product,
    // instead of a tuned value.
    cancel = true;
    int note = 2;
    QCOMPARE(scale.tuneNote(note, cancel), 1.0L);
    QCOMPARE(scale.traversePath(2, notes, 0.5L, b, cancel), 1.0L);
}

void tst_Engine::progress_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("unweighted");
    QTest::addColumn<int>("threads");
    QTest::addColumn<QList<int>>("reports");

    // Five notes report 100 * note / 4 each, then two more reports close the weighted tuning.
    // Percentages are cut, not rounded: with seven notes, note 2 gives 33 and note 4 gives 66. A
    // single note counts as 100 without a division by zero, and the unweighted method makes one
    // report in all.
    const QList<int> fiveNotes = {0, 25, 50, 75, 100, 100, 100};
    QTest::newRow("five notes, one thread") << 4 << false << 1 << fiveNotes;
    QTest::newRow("five notes, four threads") << 4 << false << 4 << fiveNotes;
    QTest::newRow("seven notes, truncated percentages")
        << 6 << false << 3 << QList<int>{0, 16, 33, 50, 66, 83, 100, 100, 100};
    QTest::newRow("five notes, unweighted") << 4 << true << 1 << QList<int>{100};
    QTest::newRow("one note") << 0 << false << 1 << QList<int>{100, 100, 100};
    QTest::newRow("one note, unweighted") << 0 << true << 1 << QList<int>{100};
}

// Reports come in note order and from the thread that runs the tuning, however many threads
// tune.
void tst_Engine::progress()
{
    QFETCH(int, rows);
    QFETCH(bool, unweighted);
    QFETCH(int, threads);
    QFETCH(QList<int>, reports);
    Scale scale(patternOf("12edo", "Benedetti", rows));
    scale.setWeightCutoff(dialCutoff(rows + 1, 500));
    scale.setUnweighted(unweighted);
    scale.setThreadCount(threads);
    ProgressLog log;
    std::atomic_bool cancel = false;
    QCOMPARE(scale.tuneScale(cancel, log.callback()).size(), std::size_t(rows + 1));
    QCOMPARE(log.values, reports);
    for (std::thread::id id : log.threads)
        QCOMPARE(id, std::this_thread::get_id());
}

void tst_Engine::cancelledBeforeStart_data()
{
    QTest::addColumn<bool>("unweighted");
    QTest::newRow("weighted") << false;
    QTest::newRow("unweighted") << true;
}

void tst_Engine::cancelledBeforeStart()
{
    QFETCH(bool, unweighted);
    Scale scale(fourNotes());
    scale.setUnweighted(unweighted);
    ProgressLog log;
    std::atomic_bool cancel = true;
    // A flag that is set beforehand gives an empty tuning and a single report of 0. This differs
    // from a cancel during the run, which still returns one value a note, so callers can tell the
    // two apart by the size.
    QVERIFY(scale.tuneScale(cancel, log.callback()).empty());
    QCOMPARE(log.values, QList<int>{0});
    // Cleared so that the list shows the report of the direct call to makeWeightedTuning alone.
    log.values.clear();
    QVERIFY(scale.makeWeightedTuning(cancel, log.callback()).empty());
    QCOMPARE(log.values, QList<int>{0});
}

void tst_Engine::cancelledAtFirstReport_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("four threads") << 4;
}

// Every note still reports, and the last two reports are 0; the values are meaningless but
// there is one per note.
void tst_Engine::cancelledAtFirstReport()
{
    QFETCH(int, threads);
    Scale scale(patternOf("12edo", "Benedetti", 4));
    scale.setThreadCount(threads);
    std::atomic_bool cancel = false;
    QList<int> reports;
    // The flag is set from within the first report, the earliest moment at which the tuning is
    // certain to be under way. The per-note percentages go on to 100, and the closing pair is 0, 0
    // where a finished tuning has 100, 100.
    const Tuning tuning = scale.tuneScale(cancel, [&](int p) {
        reports.append(p);
        cancel = true;
    });
    QCOMPARE(tuning.size(), std::size_t(5));
    QCOMPARE(reports, QList<int>({0, 25, 50, 75, 100, 0, 0}));
}

void tst_Engine::cancelledWhileRunning_data()
{
    QTest::addColumn<int>("threads");
    // A thread count of 0 stands for as many threads as there are cores.
    QTest::newRow("one thread") << 1;
    QTest::newRow("all cores") << 0;
}

// A tuning that would run for hours without the flag: 25 notes without a cutoff.
void tst_Engine::cancelledWhileRunning()
{
    QFETCH(int, threads);
    Scale scale(patternOf("12edo", "Benedetti", 24));
    scale.setThreadCount(threads);
    std::atomic_bool cancel = false;
    // Declared after the flag it captures, so it is joined before the flag goes. The 27 reports
    // expected below are one for each of the 25 notes and the closing pair, whose 0 marks the
    // tuning as cancelled.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    QList<int> reports;
    const Tuning tuning = scale.tuneScale(cancel, [&](int p) { reports.append(p); });
    QCOMPARE(tuning.size(), std::size_t(25));
    QCOMPARE(reports.size(), 27);
    QCOMPARE(reports.last(), 0);
}

// Cases beyond randomCase's: 10 to 16 notes at dials up to 500, and 3 to 8 notes at dials 700
// and 1000, where nearly every path is followed.
RandomCase widerCase(int n)
{
    QRandomGenerator random(quint32(104723 * n + 5));
    // Even n give 10 to 16 notes and odd n 3 to 8. The oracle's cost rises with the factorial of
    // the size, so the large patterns keep to low dials, where the cutoff removes most paths, and
    // the small ones take the high dials. A fixed note is drawn from the valid range alone.
    const bool large = n % 2 == 0;
    const int notes = large ? 10 + (n / 2) % 7 : 3 + (n / 2) % 6;
    const bool equalWeights = n % 5 == 0;
    RandomCase c{randomPattern(random, notes, equalWeights), {}, 0, {}};
    if (random.bounded(4) == 0)
        c.fixedNotes.push_back(random.bounded(1, notes));
    const int dial = large ? random.bounded(501) : (random.bounded(2) == 0 ? 700 : 1000);
    c.cutoff = dialCutoff(notes, dial);
    c.description = QStringLiteral("%1 notes, %2 weights, dial %3, %4 fixed")
                        .arg(notes)
                        .arg(equalWeights ? "equal" : "spread")
                        .arg(dial)
                        .arg(c.fixedNotes.size());
    return c;
}

void tst_Engine::matchesLiteralRecursionAcrossBudgets_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<qulonglong>("bytes");
    // 0 selects the engine's default budget. The 8 GB are a limit and not a reservation, so the
    // rows also run on machines with less memory.
    const std::pair<const char *, qulonglong> budgets[] = {
        {"tiny", 300000}, {"default", 0}, {"8 GB", qulonglong(8) << 30}};
    for (int n = 0; n < 24; ++n) {
        for (const auto &[name, bytes] : budgets)
            QTest::addRow("%s, %s", qPrintable(widerCase(n).description), name) << n << bytes;
    }
}

// The budget bounds what the memo keeps, never what it gives: a large one is taken only as the
// sets come, and a tiny one starts over and over.
void tst_Engine::matchesLiteralRecursionAcrossBudgets()
{
    QFETCH(int, n);
    QFETCH(qulonglong, bytes);
    // Twenty-four cases are enough for widerCase to pass through each of its note counts, as n / 2
    // runs from 0 to 11.
    const RandomCase c = widerCase(n);
    Scale scale(c.pattern);
    scale.setFixedNotes(c.fixedNotes);
    scale.setWeightCutoff(c.cutoff);
    scale.setMemoryBytes(std::size_t(bytes));
    const Tuning expected = literalTuning(c.pattern, scale);
    for (int threads : {1, 4}) {
        scale.setThreadCount(threads);
        QCOMPARE(firstDifference(tuneWith(scale), expected), QString());
    }
}

// A tuning that meets few of the sets a large engine could have holds little memory, however
// large the budget: 20 notes have half a million sets, and dial 300 visits a hundred or so.
void tst_Engine::setTableGrowsWithTheSets()
{
    QRandomGenerator random(3);
    const IntervalsPattern pattern = randomPattern(random, 20, false);
    Scale scale(pattern);
    scale.setWeightCutoff(dialCutoff(20, 300));
    const Tuning expected = literalTuning(pattern, scale);
    PowerCache powers(4);
    // The limit is 4 GB and the check at the end allows 4 MB, a thousandth of it. A table laid out
    // for the 2^19 = 524288 possible sets at the start would not stay within that.
    ByteBudget budget{std::size_t(4) << 30};
    ChunkSource source(budget);
    PathMemo memo(scale, source, powers);
    std::atomic_bool cancel = false;
    for (int t = 0; t < 20; ++t)
        QVERIFY(sameValue(memo.tuneNote(t, cancel), expected[std::size_t(t)]));
    QVERIFY2(source.bytesInUse() < std::size_t(4) << 20,
             qPrintable(QString::number(source.bytesInUse())));
}

void tst_Engine::levelsMatchLiteralRecursion_data()
{
    QTest::addColumn<IntervalsPattern>("pattern");
    QTest::addColumn<std::vector<int>>("fixedNotes");

    // The fixed notes include an unsorted list, a note given twice, the last note and the case
    // where no note is left to tune by paths. Two notes are the smallest pattern with an interval,
    // where nothing but the direct one exists.
    QTest::newRow("two notes") << patternOf({{1.5L}}, {{0.25L}}) << std::vector<int>{};
    QTest::newRow("three notes, equal weights") << threeNotes() << std::vector<int>{};
    QTest::newRow("four notes, Benedetti") << fourNotes() << std::vector<int>{};
    QTest::newRow("four notes, every note fixed") << fourNotes() << std::vector<int>{1, 2, 3};
    QTest::newRow("12edo, Benedetti, 9 notes")
        << patternOf("12edo", "Benedetti", 8) << std::vector<int>{};
    QTest::newRow("12edo, Benedetti, 9 notes, 3 and 7 fixed")
        << patternOf("12edo", "Benedetti", 8) << std::vector<int>{7, 3};
    QTest::newRow("12edo, Uniform, 8 notes, 1 fixed twice")
        << patternOf("12edo", "Uniform", 7) << std::vector<int>{1, 1};
    for (int notes : {5, 8, 9}) {
        // Both rows of a size draw from the same generator, so the second pattern continues the
        // sequence and differs from the first.
        QRandomGenerator random{quint32(notes)};
        QTest::addRow("random, %d notes, weights 1e-12 to 1", notes)
            << randomPattern(random, notes, false) << std::vector<int>{};
        QTest::addRow("random, %d notes, the last fixed", notes)
            << randomPattern(random, notes, false) << std::vector<int>{notes - 1};
    }
}

// Without a cutoff, level by level, on one thread and on several, with the work counted as
// the powers formed and the per-note progress of the memo's tuner.
void tst_Engine::levelsMatchLiteralRecursion()
{
    QFETCH(IntervalsPattern, pattern);
    QFETCH(std::vector<int>, fixedNotes);
    Scale scale(pattern);
    scale.setFixedNotes(fixedNotes);
    scale.setWeightCutoff(0);
    // The tuner may be used only where handles() agrees, so this is asked before it is built.
    QVERIFY(SetLevelTuner::handles(scale, std::size_t(16) << 20));
    const Tuning expected = literalTuning(pattern, scale);
    for (int threads : {1, 4}) {
        std::atomic<std::int64_t> work = 0;
        scale.setWorkCounter(&work);
        SetLevelTuner tuner(scale, threads);
        std::atomic_bool cancel = false;
        QList<int> reports;
        const Tuning tuning = tuner.tune(cancel, [&](int p) { reports.append(p); });
        QCOMPARE(firstDifference(tuning, expected), QString());
        // callsFor and powersFor predict the work from the scale alone, and the real counts have
        // to match them exactly. They are compared as doubles, which hold integers exactly up to
        // 2^53, far above the counts of nine notes.
        QCOMPARE(double(tuner.calls()), SetLevelTuner::callsFor(scale));
        QCOMPARE(double(work.load()), SetLevelTuner::powersFor(scale));
        QList<int> perNote;
        for (int note = 0; note < scale.noteCount(); ++note)
            perNote.append(NoteTuner::percentAfterNote(note, scale.noteCount()));
        QCOMPARE(reports, perNote);
        // The counter belongs to this round of the loop, so the scale must let go of its address
        // before the round ends. The tuning after it goes through Scale itself, which picks its
        // own method.
        scale.setWorkCounter(nullptr);
        QCOMPARE(firstDifference(tuneWith(scale), expected), QString());
    }
}

void tst_Engine::levelsOnlyWhereNothingIsCut_data()
{
    QTest::addColumn<IntervalsPattern>("pattern");
    QTest::addColumn<long double>("cutoff");
    QTest::addColumn<qulonglong>("byteLimit");
    QTest::addColumn<bool>("levels");

    const IntervalsPattern benedetti = patternOf("12edo", "Benedetti", 8);
    Scale nine(benedetti);
    // The smallest weight with which a branch can be entered. A cutoff below it cuts nothing, so
    // the levels apply as they do without a cutoff. Even dial 999, about 5.7e-52 for nine notes,
    // is too large for that.
    const long double bound = SetLevelTuner::smallestBranchWeight(nine);
    QVERIFY(bound > 0);
    const qulonglong enough = std::uint64_t(16) << 20;
    QTest::newRow("no cutoff") << benedetti << 0.0L << enough << true;
    QTest::newRow("a cutoff below every branch") << benedetti << bound / 2 << enough << true;
    QTest::newRow("dial 500") << benedetti << dialCutoff(9, 500) << enough << false;
    QTest::newRow("dial 999") << benedetti << dialCutoff(9, 999) << enough << false;
    // One byte less than the levels need, which pins the comparison with the limit at its border.
    // With two notes there is no branch to cut, so the row below is handled even at cutoff 1.
    QTest::newRow("levels beyond the memory")
        << benedetti << 0.0L << qulonglong(SetLevelTuner::bytesFor(nine) - 1) << false;
    QTest::newRow("two notes, cutoff 1")
        << patternOf({{1.5L}}, {{0.25L}}) << 1.0L << enough << true;
    IntervalsPattern tinyWeights = fourNotes();
    for (auto &row : tinyWeights) {
        for (Interval &interval : row)
            interval.weight = lowest * (1 + interval.weight);
    }
    QTest::newRow("weights near the smallest value") << tinyWeights << 0.0L << enough << false;
    IntervalsPattern zeroWeight = fourNotes();
    zeroWeight[1][0].weight = 0;
    QTest::newRow("weight 0 written past the clamping") << zeroWeight << 0.0L << enough << false;
    IntervalsPattern nanWeight = fourNotes();
    nanWeight[0][1].weight = notANumber;
    QTest::newRow("NaN weight") << nanWeight << 0.0L << enough << false;
    QTest::newRow("NaN cutoff") << fourNotes() << notANumber << enough << false;
}

// Whichever way the engine takes, the tuning is the plain recursion's.
void tst_Engine::levelsOnlyWhereNothingIsCut()
{
    QFETCH(IntervalsPattern, pattern);
    QFETCH(long double, cutoff);
    QFETCH(qulonglong, byteLimit);
    QFETCH(bool, levels);
    Scale scale(pattern);
    scale.setWeightCutoff(cutoff);
    // The first check is on the decision alone. The tuning after it gets the same byte limit, so
    // that the engine faces the same choice, and must agree with the oracle either way.
    QCOMPARE(SetLevelTuner::handles(scale, std::size_t(byteLimit)), levels);
    scale.setMemoryBytes(std::size_t(byteLimit));
    QCOMPARE(firstDifference(tuneWith(scale), literalTuning(pattern, scale)), QString());
}

// 21 notes take minutes level by level: a cancel soon after the start ends the tuning with
// one value a note.
void tst_Engine::levelsCancelledWhileRunning()
{
    Scale scale(patternOf("12edo", "Benedetti", 20));
    QVERIFY(SetLevelTuner::handles(scale, std::size_t(1) << 30));
    std::atomic<std::int64_t> work = 0;
    scale.setWorkCounter(&work);
    std::atomic_bool cancel = false;
    std::jthread canceller([&] {
        // Waits for the first counted work, so that the cancel meets a tuning that is running, not
        // one that has yet to start. The wait ends only if the tuner counts its work, which is why
        // the counter is hooked up before this thread begins.
        while (work.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel = true;
    });
    SetLevelTuner tuner(scale, 3);
    const Tuning tuning = tuner.tune(cancel, [](int) {});
    QCOMPARE(tuning.size(), std::size_t(21));
    // Fewer calls than a full run needs shows that the tuner stopped early; the number of values
    // alone would be the same for a finished tuning.
    QVERIFY(tuner.calls() < SetLevelTuner::callsFor(scale));
}

void tst_Engine::memorySizes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qulonglong>("bytes");
    // Units are powers of 1024, so 3gb is 3072 times this. A 0 in the second column means that the
    // text is refused. 4194304T is 2^22 * 2^40 = 2^62, the largest size accepted.
    // 18446744073709551617 is 2^64 + 1, which would pass for 1 if the digits were added up in 64
    // bits without a check. The last row holds a character that Unicode counts as a decimal digit
    // but that must not be read as one.
    const qulonglong mega = 1 << 20;
    QTest::newRow("gigabytes") << "2G" << 2048 * mega;
    QTest::newRow("megabytes") << "512M" << 512 * mega;
    QTest::newRow("lower case, more than a gigabyte") << "1536m" << 1536 * mega;
    QTest::newRow("unit with B") << "3gb" << 3072 * mega;
    QTest::newRow("kilobytes") << "65536K" << 64 * mega;
    QTest::newRow("terabyte") << "1T" << (qulonglong(1) << 40);
    QTest::newRow("no unit counts megabytes") << "800" << 800 * mega;
    QTest::newRow("spaces around") << " 4G " << 4096 * mega;
    QTest::newRow("largest") << "4194304T" << (qulonglong(1) << 62);
    QTest::newRow("beyond the largest") << "4194305T" << qulonglong(0);
    QTest::newRow("wraps 64 bits") << "18446744073709551617K" << qulonglong(0);
    QTest::newRow("zero") << "0G" << qulonglong(0);
    QTest::newRow("negative") << "-1G" << qulonglong(0);
    QTest::newRow("plus sign") << "+1G" << qulonglong(0);
    QTest::newRow("fraction") << "1.5G" << qulonglong(0);
    QTest::newRow("unknown unit") << "2X" << qulonglong(0);
    QTest::newRow("unit alone") << "G" << qulonglong(0);
    QTest::newRow("B alone") << "B" << qulonglong(0);
    QTest::newRow("two units") << "2GM" << qulonglong(0);
    QTest::newRow("space inside") << "2 G" << qulonglong(0);
    QTest::newRow("empty") << "" << qulonglong(0);
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0662G") << qulonglong(0);
}

void tst_Engine::memorySizes()
{
    QFETCH(QString, text);
    QFETCH(qulonglong, bytes);
    const std::optional<std::size_t> size = tuningMemory::parseSize(text);
    QCOMPARE(size.has_value(), bytes != 0);
    if (!size)
        return;
    QCOMPARE(qulonglong(*size), bytes);
    // A size written by sizeText has to be read back as the same number of bytes, since the
    // setting is shown and entered as text.
    QCOMPARE(tuningMemory::parseSize(tuningMemory::sizeText(*size)), size);
}

void tst_Engine::memoryLimits_data()
{
    QTest::addColumn<qulonglong>("physical");
    QTest::addColumn<qulonglong>("defaultBytes");
    QTest::addColumn<QString>("largest");
    const qulonglong mega = 1 << 20;
    // 23552M gives a quarter of 5888M and three quarters of 17664M. With 512M those would be 128M
    // and 384M, and both are raised to 512M. A physical size of 0 means unknown: the default is
    // then the 512M minimum and the upper limit the largest size that can be written.
    QTest::newRow("23 GB machine") << 23552 * mega << 5888 * mega << "17664M";
    QTest::newRow("2 GB machine") << 2048 * mega << 512 * mega << "1536M";
    QTest::newRow("512 MB machine") << 512 * mega << 512 * mega << "512M";
    QTest::newRow("unknown machine") << qulonglong(0) << 512 * mega << "4194304T";
}

// The default is a quarter of the machine, never below 512 MB; a setting may take up to three
// quarters, and is refused outside its limits with the limit named.
void tst_Engine::memoryLimits()
{
    QFETCH(qulonglong, physical);
    QFETCH(qulonglong, defaultBytes);
    QFETCH(QString, largest);
    QCOMPARE(qulonglong(tuningMemory::defaultBytesFor(physical)), defaultBytes);
    const tuningMemory::SizeReading top = tuningMemory::readSetting(largest, physical);
    QCOMPARE(top.error, QString());
    QCOMPARE(tuningMemory::sizeText(top.bytes), largest);
    // One megabyte above the limit, the smallest step the texts here use. For the unknown machine
    // this lies beyond 2^62, which is no readable size at all, so the message about the machine is
    // not asked for.
    const std::size_t beyond = top.bytes + (std::size_t(1) << 20);
    if (beyond <= std::size_t(1) << 62)
        QCOMPARE(tuningMemory::readSetting(tuningMemory::sizeText(beyond), physical).error,
                 QStringLiteral("more than this machine allows, %1").arg(largest));
    // 16M is the smallest setting, taken here on each machine; one megabyte less is refused with
    // that limit in the text, and a word that is no size with an example of the form.
    QCOMPARE(tuningMemory::readSetting(QStringLiteral("16M"), physical).bytes, std::size_t(16)
                                                                                   << 20);
    QCOMPARE(tuningMemory::readSetting(QStringLiteral("15M"), physical).error,
             QStringLiteral("below the smallest, 16M"));
    QCOMPARE(tuningMemory::readSetting(QStringLiteral("lots"), physical).error,
             QStringLiteral("expected a size such as 512M or 2G"));
}

void tst_Engine::memorySettingIsRemembered()
{
    // Starts without a stored value, so that neither an earlier run nor another test decides the
    // result. load() then gives the default of this machine, and isSet() tells such a default from
    // a setting of the same size.
    QSettings().remove(QStringLiteral("tuning"));
    const std::size_t machine = tuningMemory::defaultBytes();
    QVERIFY(machine >= tuningMemory::minimumDefaultBytes);
    QVERIFY(!tuningMemory::isSet());
    QCOMPARE(tuningMemory::load(), machine);
    tuningMemory::store(std::size_t(64) << 20);
    QVERIFY(tuningMemory::isSet());
    QCOMPARE(tuningMemory::load(), std::size_t(64) << 20);
    // A stored value no setting can have, from another machine or an edited file.
    QSettings().setValue(QStringLiteral("tuning/memoryBytes"), QStringLiteral("lots"));
    QCOMPARE(tuningMemory::load(), machine);
    // A number this time, but 1024 bytes lies far below the 16M minimum. Like the unreadable text
    // it is passed over, and load() falls back to the default instead of failing.
    QSettings().setValue(QStringLiteral("tuning/memoryBytes"), 1024);
    QCOMPARE(tuningMemory::load(), machine);
    // Storing 0 takes the setting away, and the machine's default applies again.
    tuningMemory::store(0);
    QVERIFY(!tuningMemory::isSet());
    QCOMPARE(tuningMemory::load(), machine);
}

// Registers the class during static initialisation, before main runs, under the name that -class
// takes. The object itself is created when the suite reaches it. Q_OBJECT in a source file needs
// its generated code included in the same file, after the class.
CORVANTH_TEST_CLASS(tst_Engine)
#include "tst_engine.moc"
