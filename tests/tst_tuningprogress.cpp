/*
 * Checks how the work counter, the estimate of calls, the progress bar and the automatic dial
 * agree with the tunings that are really made. Most tests build a request for 12edo, tune it with
 * an atomic counter attached, and hold the count or the ratios against a second source: a literal
 * recursion, an estimate or a tuning at a fixed dial. The automatic dial is tested on its own
 * first and then through the runner, where signals report the steps and the end. The preference
 * tests write raw settings and read them back.
 */
#include "model/autodialpreferences.h"
#include "model/autodialrunner.h"
#include "model/intervaltable.h"
#include "model/notetuner.h"
#include "model/pathmemo.h"
#include "model/scale.h"
#include "model/scalespace.h"
#include "model/tuningestimate.h"
#include "model/tuningrequest.h"
#include "model/tuningrunner.h"
#include "model/weights.h"
#include "model/workprogress.h"
#include "support/literalscale.h"
#include "support/testsuite.h"
#include "support/testsupport.h"

#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>

using Tuning = std::vector<long double>;

// Lets a request travel through a QVariant, which the data tables below need for their
// TuningRequest columns. The macro has to stand at global scope, ahead of the first addColumn or
// QFETCH of that type.
Q_DECLARE_METATYPE(TuningRequest)

namespace {

using testsupport::sameBits;

// Notes 1 ... count of 12edo with Benedetti weights (or Uniform), as the window tunes them.
TuningRequest twelveEdo(int count, int dial, bool uniform = false, std::vector<int> fixed = {})
{
    // The space and the table built on its address both end with this function, so the returned
    // request must not refer to either of them.
    ScaleSpace space(QStringLiteral("12edo"), testsupport::builtInPattern(QStringLiteral("12edo")));
    IntervalTable table(&space);
    table.setRange(count);
    // The weight function is picked by its position in the map: 0 for Uniform, 1 for Benedetti. A
    // change in the order of that map would change what nearly every test here tunes.
    table.setWeightFunction(populateWeightFunctionsMap().at(uniform ? 0 : 1).second);
    table.rebuild();
    // Fixed notes are counted from zero, like the list of notes below: {3, 7} fixes notes 4 and 8.
    table.setFixedNotes(fixed);
    std::vector<int> notes;
    for (int note = 0; note < count; ++note)
        notes.push_back(note);
    // The cutoff is asked for with the note count as well as the dial, so a test that works it out
    // again has to pass the same count, as the automatic dial tests do with notes, 7 and 8.
    return makeTuningRequest(notes, table, cutoffFromDial(dial, 1000, count), uniform);
}

// The largest change of a note between two tunings in cents, written out plainly.
double referenceChange(const Tuning &a, const Tuning &b)
{
    // Starting from zero means that equal or empty tunings give 0. b is read at every index of a,
    // so it must be at least as long. For one note at 3/2 against the equal tempered fifth of 700
    // cents the change is 701.955 - 700, about 1.955 cents.
    double largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The logarithms are subtracted as long double and rounded to double afterwards, so that
        // very small changes, such as those near the threshold of 1e-9, are not lost in the
        // rounding of two large values.
        const double change = std::fabs(double(1200 * (log2l(a[i]) - log2l(b[i]))));
        if (change > largest)
            largest = change;
    }
    return largest;
}

} // namespace

// Qt Test runs the private slots as tests and fills the rows of a test from the slot of the same
// name ending in _data, so the two names of a pair have to change together. A failed QVERIFY or
// QCOMPARE returns from the slot at once, which matters wherever a test holds a thread or a stored
// setting.
class tst_TuningProgress : public QObject
{
    Q_OBJECT

private slots:
    void progressNeverGoesBackNorEndsEarly_data();
    void progressNeverGoesBackNorEndsEarly();
    void workCounterHoldsEveryCall_data();
    void workCounterHoldsEveryCall();
    void progressMovesWithinANote_data();
    void progressMovesWithinANote();
    void estimateOfTuningsWithoutRecursion_data();
    void estimateOfTuningsWithoutRecursion();
    void estimateCountsLevelsExactly_data();
    void estimateCountsLevelsExactly();
    void estimateComesNearTheCalls_data();
    void estimateComesNearTheCalls();
    void autoDialStopsAtTheFirstSettledStep_data();
    void autoDialStopsAtTheFirstSettledStep();
    void autoDialTuningWithoutDialIsMadeOnce();
    void autoDialOutOfTimeKeepsTheLastFinishedStep();
    void autoDialCancelledHasNoTuning();
    void autoDialPreferencesReadBack_data();
    void autoDialPreferencesReadBack();
    void runnerReportsWorkUpToTheEnd();
    void runnerNamesTheDialAutoChose();
};

// Work counter readings with the engine's per-note percent at each, against an estimate.
void tst_TuningProgress::progressNeverGoesBackNorEndsEarly_data()
{
    QTest::addColumn<double>("expected");
    QTest::addColumn<QList<qint64>>("calls");
    QTest::addColumn<QList<int>>("notePercents");

    QTest::newRow("estimate right")
        << 1000.0 << QList<qint64>{0, 100, 500, 900, 1000} << QList<int>{0, 0, 8, 50, 92};
    // The calls pass the estimate at the fourth reading, 1500 against 1000, and the bar still has
    // to stay below 100 for the two readings after it.
    QTest::newRow("estimate four times too short")
        << 1000.0 << QList<qint64>{0, 500, 900, 1500, 2500, 4000} << QList<int>{0, 0, 0, 8, 16, 50};
    // At 300 of 10000 calls the work alone would say 3 percent while the notes say 50, so the bar
    // has to take the larger. At the last reading the notes say 100, and the bar must still hold
    // below it because nothing has yet reported the end.
    QTest::newRow("estimate ten times too long, notes lead")
        << 10000.0 << QList<qint64>{0, 100, 300, 600, 1000} << QList<int>{0, 25, 50, 75, 100};
    QTest::newRow("no estimate: notes alone")
        << 0.0 << QList<qint64>{0, 100, 200} << QList<int>{0, 33, 66};
    // The count falls from 800 to 200 here, so a bar computed afresh from each reading would jump
    // back. It has to keep the highest value it has shown.
    QTest::newRow("the counter read before the notes caught up")
        << 1000.0 << QList<qint64>{800, 200, 900} << QList<int>{0, 10, 10};
}

void tst_TuningProgress::progressNeverGoesBackNorEndsEarly()
{
    QFETCH(double, expected);
    QFETCH(QList<qint64>, calls);
    QFETCH(QList<int>, notePercents);
    WorkProgress progress(expected);
    int last = 0;
    int lastPerMille = 0;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const int percent = progress.update(calls[i], notePercents[i], double(i + 1));
        QVERIFY2(percent >= last, qPrintable(QStringLiteral("step %1").arg(i)));
        QVERIFY(progress.perMille() >= lastPerMille);
        // The bar may not lag behind the notes, except when they stand at 100: the next check
        // keeps 100 for the finished tuning, and both could not hold at once.
        QVERIFY(percent >= notePercents[i] || notePercents[i] == 100);
        QVERIFY(percent < 100);
        last = percent;
        lastPerMille = progress.perMille();
    }
    // The same last reading is given again, now with the flag that the tuning has ended. That flag
    // alone takes the bar to 100, even in the row where the calls came to a tenth of the estimate.
    QCOMPARE(progress.update(calls.last(), notePercents.last(), 10, true), 100);
    QCOMPARE(progress.perMille(), 1000);
    QCOMPARE(progress.secondsLeft(), 0.0);
}

// The counter must end at the recursion's own count: a batch lost on the way would leave the
// bar short for the rest of the tuning. A memo without room hands subtrees, or whole notes, to
// the plain recursion, and more than 64 notes are all plain: there the count is the literal
// recursion's own.
void tst_TuningProgress::workCounterHoldsEveryCall_data()
{
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("dial");
    QTest::addColumn<int>("threads");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("allPlain");

    // Shifting by 20 gives 64 MiB, against 256 KiB in the row with a full memo and 1024 bytes in
    // the row without room. The widening to qint64 comes before the shift.
    const qint64 roomy = qint64(64) << 20;
    QTest::newRow("13 notes, dial 500, one thread") << 13 << 500 << 1 << roomy << false;
    QTest::newRow("13 notes, dial 500, four threads") << 13 << 500 << 4 << roomy << false;
    QTest::newRow("13 notes, dial 700, three threads") << 13 << 700 << 3 << roomy << false;
    QTest::newRow("13 notes, dial 500, memo full: plain subtrees")
        << 13 << 500 << 3 << (qint64(256) << 10) << false;
    QTest::newRow("13 notes, dial 500, no room at all: plain notes")
        << 13 << 500 << 2 << qint64(1024) << true;
    QTest::newRow("66 notes, beyond the memo, one thread") << 66 << 200 << 1 << roomy << true;
    QTest::newRow("66 notes, beyond the memo, three threads") << 66 << 200 << 3 << roomy << true;
}

void tst_TuningProgress::workCounterHoldsEveryCall()
{
    QFETCH(int, notes);
    QFETCH(int, dial);
    QFETCH(int, threads);
    QFETCH(qint64, bytes);
    QFETCH(bool, allPlain);
    const TuningRequest request = twelveEdo(notes, dial);
    Scale scale(request.pattern, nullptr);
    scale.setWeightCutoff(request.cutoff);
    std::atomic<std::int64_t> work = 0;
    // The counter is attached before the tuner is made and started, so that the count begins with
    // the first call.
    scale.setWorkCounter(&work);
    NoteTuner tuner(scale, threads, std::size_t(bytes));
    std::atomic_bool cancel = false;
    tuner.tune(cancel, [](int) {});
    // Calls reach the shared counter in batches. A tuning smaller than one batch would test just
    // the remainder handed over at the end, so each row has to be larger than the batch of the
    // recursion it goes through.
    QVERIFY(tuner.stats().calls > (allPlain ? Scale::workBatch : PathMemo::workBatch));
    QCOMPARE(work.load(), tuner.stats().calls);
    if (allPlain) {
        // The literal recursion gets the cutoff read back from the scale, not the one in the
        // request, so that both cut their branches at the very same value and the counts can be
        // compared to the call.
        const testsupport::LiteralScale literal(request.pattern, {}, scale.getWeightCutoff());
        literal.makeWeightedTuning(cancel, [](int) {});
        QCOMPARE(work.load(), literal.calls());
    }
}

// Tunings of about a second on one thread whose first notes take most of it: the bar by work
// has to move while the per-note percent stands and never go back, whether the calls go through
// the memo, through the plain recursion below a full memo, or through the plain recursion alone
// (more than 64 notes). How often it moves in seconds depends on the machine, so that is left
// to bench_estimate; here it is the count that has to move, within a note.
void tst_TuningProgress::progressMovesWithinANote_data()
{
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("dial");
    QTest::addColumn<qint64>("bytes");

    // Zero bytes goes with a row that runs through the memo, so it does not mean a memo without
    // room; the rows that want a small memo name its size.
    QTest::newRow("through the memo") << 13 << 700 << qint64(0);
    QTest::newRow("memo full: plain subtrees") << 13 << 500 << (qint64(256) << 10);
    QTest::newRow("66 notes: plain recursion") << 66 << 300 << qint64(0);
    QTest::newRow("dial 1000: level by level") << 15 << 1000 << qint64(0);
}

void tst_TuningProgress::progressMovesWithinANote()
{
    QFETCH(int, notes);
    QFETCH(int, dial);
    QFETCH(qint64, bytes);
    const TuningRequest request = twelveEdo(notes, dial);
    const TuningEstimate estimate = TuningEstimate::of(request, 1);
    // Without an estimate the bar follows the notes alone and could not move within a note, so the
    // checks below would mean nothing.
    QVERIFY(estimate.calls > 0);
    Scale scale(request.pattern, nullptr);
    scale.setWeightCutoff(request.cutoff);
    scale.setThreadCount(1);
    scale.setMemoryBytes(std::size_t(bytes));
    std::atomic<std::int64_t> work = 0;
    scale.setWorkCounter(&work);
    std::atomic_bool cancel = false;
    std::atomic_int notePercent = 0;
    // The task uses the scale, the counter and both flags by reference. The future is declared
    // after them and is therefore destroyed first, and the destructor of a future from std::async
    // waits for the task. A check that fails in the loop can thus return without leaving the
    // thread on dead variables. Keep this order.
    auto tuning = std::async(std::launch::async, [&] {
        return scale.tuneScale(cancel, [&notePercent](int percent) { notePercent = percent; });
    });
    WorkProgress progress(estimate.calls);
    int movesWithinANote = 0;
    // Starting at -1 lets any first reading pass, and keeps the first pass from counting as a move
    // within a note, as no note percent equals -1.
    int lastNotePercent = -1;
    int lastPerMille = -1;
    while (tuning.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        // The note percent is read once, so that the bar and the comparison below see the same
        // value even if the tuning thread changes it meanwhile.
        const int notes = notePercent;
        progress.update(work.load(), notes, 0);
        QVERIFY(progress.perMille() >= lastPerMille);
        if (progress.perMille() != lastPerMille) {
            // A move counts when the bar changed while the note percent stood still between two
            // passes. From 120 to 135 per mille with the notes at 8 both times is one move; the
            // same step with the notes going from 8 to 16 is none.
            if (notes == lastNotePercent)
                ++movesWithinANote;
        }
        lastPerMille = progress.perMille();
        lastNotePercent = notes;
    }
    tuning.get();
    QVERIFY(progress.perMille() < 1000);
    // The count is read after get, when the task has ended and its last batch is in.
    QCOMPARE(progress.update(work.load(), 100, 1, true), 100);
    QVERIFY2(movesWithinANote >= 3, qPrintable(QString::number(movesWithinANote)));
}

void tst_TuningProgress::estimateOfTuningsWithoutRecursion_data()
{
    QTest::addColumn<TuningRequest>("request");
    QTest::addColumn<double>("calls");

    // Qt compares doubles with a relative tolerance, which leaves no room at 0.0: for the rows
    // that expect zero the estimate has to be exactly zero.
    QTest::newRow("Uniform, nothing fixed: the unweighted method")
        << twelveEdo(13, 500, true) << 0.0;
    // Every branch is cut at the top: one call a note.
    TuningRequest everyPathCut = twelveEdo(13, 0);
    // The cutoff that came from the dial is replaced directly. Thirteen notes then give 12 calls,
    // one less than the number of notes.
    everyPathCut.cutoff = 1;
    QTest::newRow("cutoff 1: a call a note") << everyPathCut << 12.0;
    QTest::newRow("every note but one fixed") << twelveEdo(4, 700, false, {1, 2, 3}) << 0.0;
}

void tst_TuningProgress::estimateOfTuningsWithoutRecursion()
{
    QFETCH(TuningRequest, request);
    QFETCH(double, calls);
    QCOMPARE(TuningEstimate::of(request, 1).calls, calls);
}

void tst_TuningProgress::estimateCountsLevelsExactly_data()
{
    QTest::addColumn<TuningRequest>("request");

    QTest::newRow("13 notes, dial 1000") << twelveEdo(13, 1000);
    QTest::newRow("13 notes, dial 1000, 4 and 8 fixed") << twelveEdo(13, 1000, false, {3, 7});
    QTest::newRow("2 notes, dial 0") << twelveEdo(2, 0);
}

// Where nothing can be cut the engine forms every (target, set) once: the estimate knows the
// work to the call, and its time follows the powers.
void tst_TuningProgress::estimateCountsLevelsExactly()
{
    QFETCH(TuningRequest, request);
    std::atomic<std::int64_t> work = 0;
    std::atomic_bool cancel = false;
    makeTuning(
        request, cancel, [](int) {}, &work);
    const TuningEstimate estimate = TuningEstimate::of(request, 1);
    // The tolerance of this comparison is about one part in 10^12, so for any count below that a
    // difference of a single call fails the test.
    QCOMPARE(estimate.calls, double(work.load()));
    QVERIFY(estimate.seconds > 0);
    QVERIFY(TuningEstimate::of(request, 4).seconds < estimate.seconds);
    // A finished tuning that took as long as expected calibrates nothing away.
    const double speed = TuningEstimate::secondsPerCallOf(TuningEstimate::defaultSecondsPerCall,
                                                          estimate.seconds, estimate.seconds);
    QVERIFY(std::fabs(speed / TuningEstimate::defaultSecondsPerCall - 1) < 1e-9);
}

// How near the look ahead comes is a figure of bench_estimate (within a factor of 1.5 on the
// reported cases); here within two, which the estimate's old law of the memo's reuse missed by
// three at dial 700, and a law that ignored the cutoff by hundreds at dial 1000 (cutoff 0).
void tst_TuningProgress::estimateComesNearTheCalls_data()
{
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("dial");

    QTest::newRow("7 notes, dial 1000") << 7 << 1000;
    QTest::newRow("13 notes, dial 500") << 13 << 500;
    QTest::newRow("13 notes, dial 600") << 13 << 600;
    QTest::newRow("13 notes, dial 700") << 13 << 700;
    QTest::newRow("13 notes, dial 1000: nothing cut") << 13 << 1000;
    QTest::newRow("19 notes, dial 500") << 19 << 500;
    QTest::newRow("66 notes, dial 300: the plain recursion") << 66 << 300;
}

void tst_TuningProgress::estimateComesNearTheCalls()
{
    QFETCH(int, notes);
    QFETCH(int, dial);
    const TuningRequest request = twelveEdo(notes, dial);
    std::atomic<std::int64_t> work = 0;
    std::atomic_bool cancel = false;
    makeTuning(
        request, cancel, [](int) {}, &work);
    const double estimated = TuningEstimate::of(request, 0).calls;
    // Both bounds are excluded: 300 estimated against 200 made gives 1.5 and passes, 100 against
    // 200 gives 0.5 and fails. A count of zero fails as well, since the ratio is then infinite or
    // not a number.
    const double ratio = estimated / double(work.load());
    QVERIFY2(ratio > 0.5 && ratio < 2,
             qPrintable(QStringLiteral("%1 estimated, %2 made").arg(estimated).arg(work.load())));
}

// Tunings at every dial from 500 in steps of 50, made here at fixed dials, decide where the
// automatic dial has to stop: at the first step that changes no note by the threshold.
void tst_TuningProgress::autoDialStopsAtTheFirstSettledStep_data()
{
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("threshold");

    QTest::newRow("7 notes, default threshold") << 7 << 50 << 0.001;
    QTest::newRow("9 notes, default threshold") << 9 << 50 << 0.001;
    QTest::newRow("9 notes, a coarse threshold stops early") << 9 << 50 << 0.5;
    QTest::newRow("7 notes, threshold 1e-9 climbs further") << 7 << 50 << 1e-9;
    QTest::newRow("8 notes, steps of 100") << 8 << 100 << 0.001;
}

void tst_TuningProgress::autoDialStopsAtTheFirstSettledStep()
{
    QFETCH(int, notes);
    QFETCH(int, step);
    QFETCH(double, threshold);
    TuningRequest request = twelveEdo(notes, 500);
    std::atomic_bool cancel = false;

    std::vector<int> dials;
    std::vector<Tuning> tunings;
    std::vector<double> changes;
    // The climb has to begin at the dial where the runner begins by default, because the settings
    // below leave the start dial alone. Steps of 50 give at most 11 dials, steps of 100 at most 6.
    for (int dial = 500; dial <= 1000; dial += step) {
        request.cutoff = cutoffFromDial(dial, 1000, notes);
        dials.push_back(dial);
        tunings.push_back(makeTuning(request, cancel, [](int) {}));
        // The new tuning is already in the list, so the one before it stands at size - 2. The
        // first has nothing to be compared with and gets -1, which the check for a settled step
        // must not take for a change below the threshold.
        changes.push_back(tunings.size() < 2
                              ? -1.0
                              : referenceChange(tunings.back(), tunings[tunings.size() - 2]));
        if (changes.back() >= 0 && changes.back() < threshold)
            break;
    }
    const bool settled = changes.back() >= 0 && changes.back() < threshold;

    AutoDialSettings settings;
    settings.step = step;
    settings.thresholdCents = threshold;
    // Ten minutes keep the time budget out of this test, so that the run ends by settling or by
    // reaching the top.
    settings.timeBudgetSeconds = 600;
    std::vector<int> started;
    AutoDialRunner runner(settings);
    runner.stepStarted = [&started](int dial) {
        started.push_back(dial);
    };
    request.cutoff = 0.5; // replaced at every step
    const AutoDialOutcome outcome = runner.run(request, cancel, [](int) {});

    QCOMPARE(outcome.end,
             settled ? AutoDialOutcome::End::Settled : AutoDialOutcome::End::TopReached);
    // Comparing the whole lists shows that each step was announced once, in rising order, and that
    // none was begun after the one that settled.
    QCOMPARE(started, dials);
    QCOMPARE(outcome.steps.size(), dials.size());
    for (std::size_t i = 0; i < dials.size(); ++i) {
        QCOMPARE(outcome.steps[i].dial, dials[i]);
        QVERIFY(outcome.steps[i].finished);
        QVERIFY(outcome.steps[i].seconds >= 0);
        // The runner's change may differ from the plain reference by rounding: one part in 10^9,
        // plus 1e-15 cents so that a change of exactly zero also has some room.
        if (i == 0)
            QCOMPARE(outcome.steps[i].changeCents, -1.0);
        else
            QVERIFY(std::fabs(outcome.steps[i].changeCents - changes[i]) <=
                    1e-9 * changes[i] + 1e-15);
    }
    QCOMPARE(outcome.dial, dials.back());
    QVERIFY(sameBits(outcome.ratios, tunings.back()));
    QCOMPARE(outcome.lastChangeCents(), outcome.steps.back().changeCents);
}

void tst_TuningProgress::autoDialTuningWithoutDialIsMadeOnce()
{
    // Uniform weights with nothing fixed use the unweighted method, which the cutoff does not
    // affect. Climbing further would repeat the same tuning, so one step counts as settled
    // although it has no change to show.
    const TuningRequest request = twelveEdo(13, 500, true);
    std::atomic_bool cancel = false;
    const AutoDialOutcome outcome =
        AutoDialRunner(AutoDialSettings{}).run(request, cancel, [](int) {});
    QCOMPARE(outcome.end, AutoDialOutcome::End::Settled);
    QCOMPARE(outcome.steps.size(), std::size_t(1));
    QCOMPARE(outcome.dial, 500);
    QVERIFY(sameBits(outcome.ratios, makeTuning(request, cancel, [](int) {})));
}

// Steps that each take far longer than the budget: the first always finishes, the next is
// not begun or is cut short, and the tuning is the first one's.
void tst_TuningProgress::autoDialOutOfTimeKeepsTheLastFinishedStep()
{
    TuningRequest request = twelveEdo(7, 500);
    std::atomic_bool cancel = false;
    AutoDialSettings settings;
    settings.timeBudgetSeconds = 0.2;
    // Stands in for the function that makes the tunings. Each step lasts at least 300 ms against a
    // budget of 200 ms, and the stop flag is looked at every 2 ms, so a step that is cut short
    // ends soon and returns no ratios.
    const auto slowTuning = [](const TuningRequest &r, std::atomic_bool &stop,
                               const std::function<void(int)> &progress,
                               std::atomic<std::int64_t> *work) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (stop)
            return Tuning{};
        return makeTuning(r, stop, progress, work);
    };
    const AutoDialOutcome outcome =
        AutoDialRunner(settings, slowTuning).run(request, cancel, [](int) {});
    QCOMPARE(outcome.end, AutoDialOutcome::End::OutOfTime);
    QCOMPARE(outcome.dial, 500);
    // The first step runs past the budget too. Were it stopped for that, there would be no tuning
    // to return.
    QVERIFY(!outcome.steps.empty() && outcome.steps.front().finished);
    request.cutoff = cutoffFromDial(500, 1000, 7);
    QVERIFY(sameBits(outcome.ratios, makeTuning(request, cancel, [](int) {})));
    for (std::size_t i = 1; i < outcome.steps.size(); ++i)
        QVERIFY(!outcome.steps[i].finished);
}

void tst_TuningProgress::autoDialCancelledHasNoTuning()
{
    // The flag is up before the run begins, so no step can finish: the outcome has no ratios and
    // its dial is -1.
    std::atomic_bool cancel = true;
    const AutoDialOutcome outcome =
        AutoDialRunner(AutoDialSettings{}).run(twelveEdo(7, 500), cancel, [](int) {});
    QCOMPARE(outcome.end, AutoDialOutcome::End::Cancelled);
    QVERIFY(outcome.ratios.empty());
    QCOMPARE(outcome.dial, -1);
}

void tst_TuningProgress::runnerReportsWorkUpToTheEnd()
{
    TuningRunner runner;
    // The spies are connected before the start so that no early report is missed. The wait below
    // sees signals that arrive while it runs, so the end has to come through the event loop and
    // not from within start.
    QSignalSpy work(&runner, &TuningRunner::workProgressed);
    QSignalSpy ended(&runner, &TuningRunner::ended);
    QVERIFY(work.isValid() && ended.isValid());
    runner.start(twelveEdo(13, 600), TuningSettings{});
    QVERIFY(ended.wait(60000));
    QVERIFY(!work.isEmpty());
    int last = 0;
    for (const QList<QVariant> &report : std::as_const(work)) {
        QVERIFY(report.at(0).toInt() >= last);
        last = report.at(0).toInt();
    }
    // The last report has to be the full 1000 per mille with no time left, and it must have
    // arrived by the time the end was announced.
    QCOMPARE(last, 1000);
    QCOMPARE(work.last().at(1).toDouble(), 0.0);
}

void tst_TuningProgress::runnerNamesTheDialAutoChose()
{
    TuningRunner runner;
    QSignalSpy ended(&runner, &TuningRunner::ended);
    QSignalSpy steps(&runner, &TuningRunner::autoDialStepStarted);
    const TuningRequest request = twelveEdo(8, 500);
    runner.startAuto(request, TuningSettings{}, AutoDialSettings{});
    QVERIFY(ended.wait(60000));
    const AutoDialOutcome &outcome = runner.autoDialOutcome();
    // The step at 500 has no earlier tuning to be measured against, so the climb can not settle
    // there and the chosen dial is a later one.
    QVERIFY(outcome.dial >= 550);
    QCOMPARE(steps.size(), qsizetype(outcome.steps.size()));
    QVERIFY(runner.finishedTuning().has_value());
    const FinishedTuning &finished = *runner.finishedTuning();
    // The finished tuning has to carry the dial that was chosen and its cutoff, not the 500 it was
    // started with; tuning again from that cutoff must then give the same bits.
    QCOMPARE(finished.settings.dial, outcome.dial);
    QCOMPARE(finished.request.cutoff, cutoffFromDial(outcome.dial, 1000, 8));
    TuningRequest atThatDial = request;
    atThatDial.cutoff = finished.request.cutoff;
    std::atomic_bool cancel = false;
    QVERIFY(sameBits(finished.ratios, makeTuning(atThatDial, cancel, [](int) {})));
}

void tst_TuningProgress::autoDialPreferencesReadBack_data()
{
    // What the settings file holds (an invalid QVariant: nothing), and what is read from it.
    QTest::addColumn<QVariant>("threshold");
    QTest::addColumn<QVariant>("time");
    QTest::addColumn<double>("thresholdRead");
    QTest::addColumn<double>("timeRead");
    const double threshold = AutoDialSettings::defaultThresholdCents;
    const double time = AutoDialSettings::defaultTimeBudgetSeconds;

    QTest::newRow("nothing stored: the defaults") << QVariant() << QVariant() << threshold << time;
    QTest::newRow("numbers") << QVariant(0.25) << QVariant(7.0) << 0.25 << 7.0;
    QTest::newRow("text as the file holds it")
        << QVariant("0.0005") << QVariant("90") << 0.0005 << 90.0;
    // The largest values are themselves accepted: 1200 cents is read back, while 1201 two rows
    // below gives the default.
    QTest::newRow("the largest") << QVariant(1200.0) << QVariant(86400.0) << 1200.0 << 86400.0;
    // A step settles when its change is below the threshold, which no change can be when the
    // threshold is zero.
    QTest::newRow("zero") << QVariant(0.0) << QVariant(0.0) << threshold << time;
    QTest::newRow("negative") << QVariant(-1.0) << QVariant(-5.0) << threshold << time;
    QTest::newRow("beyond the largest") << QVariant(1201.0) << QVariant(1e9) << threshold << time;
    QTest::newRow("not a number") << QVariant("nan") << QVariant(qQNaN()) << threshold << time;
    QTest::newRow("decimal comma") << QVariant("0,5") << QVariant("7,5") << threshold << time;
    // An unquoted comma in an INI file makes QSettings read the value as a list of strings, hence
    // the list as a stored time.
    QTest::newRow("words") << QVariant("fine") << QVariant(QStringList{"1", "2"}) << threshold
                           << time;
}

// A hand-edited settings file never gives Auto a threshold or time it cannot work with.
void tst_TuningProgress::autoDialPreferencesReadBack()
{
    QFETCH(QVariant, threshold);
    QFETCH(QVariant, time);
    QFETCH(double, thresholdRead);
    QFETCH(double, timeRead);
    // Clears the stored values however the test ends, also when a comparison fails and returns
    // early. Otherwise one row's values would still be there for the next, and the row with
    // nothing stored would not find an empty store.
    const auto forget = qScopeGuard([] { autoDialPreferences::clear(); });
    {
        // The inner block ends the QSettings object, which writes its changes out, before the
        // preferences are loaded. An invalid variant leaves its key out altogether instead of
        // storing an empty value.
        QSettings stored;
        if (threshold.isValid())
            stored.setValue("autoDial/thresholdCents", threshold);
        if (time.isValid())
            stored.setValue("autoDial/timeBudgetSeconds", time);
    }
    const AutoDialSettings read = autoDialPreferences::load();
    QCOMPARE(read.thresholdCents, thresholdRead);
    QCOMPARE(read.timeBudgetSeconds, timeRead);
    QCOMPARE(read.startDial, AutoDialSettings::defaultStartDial);
    // What is read is stored back unchanged.
    autoDialPreferences::store(read);
    QCOMPARE(autoDialPreferences::load().thresholdCents, thresholdRead);
    QCOMPARE(autoDialPreferences::load().timeBudgetSeconds, timeRead);
}

CORVANTH_TEST_CLASS(tst_TuningProgress)
#include "tst_tuningprogress.moc"
