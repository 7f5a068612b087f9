/*
 * Holds TuningRunner to what its callers rely on when a tuning ends well, is cancelled, throws, or
 * is still going as the runner is destroyed. One test uses the real engine and compares the result
 * with a direct call. The others hand the runner a small function of their own, so they decide
 * when the task ends and with what. A task signals its end through ended(), which the spies await
 * by running the event loop.
 */
#include "model/intervaltable.h"
#include "model/scalespace.h"
#include "model/tuningrequest.h"
#include "model/tuningrunner.h"
#include "model/weights.h"
#include "support/testsuite.h"
#include "support/testsupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

using Tuning = std::vector<long double>;

namespace {

using testsupport::sameBits;

// Waits in the task until the runner cancels it, then returns a tuning that must never be
// taken as finished.
Tuning waitForCancel(const TuningRequest &, std::atomic_bool &cancel,
                     const std::function<void(int)> &)
{
    // Nothing but the cancel flag ends this loop, so a test using it must cancel or destroy its
    // runner.
    while (!cancel)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The result is deliberately not empty, so a runner that kept it would show in the checks.
    return {1, 2};
}

TuningRequest requestFor(const QString &pattern, int weightFunction, int attenuation,
                         const std::vector<int> &fixed)
{
    ScaleSpace space(pattern, testsupport::builtInPattern(pattern));
    IntervalTable table(&space);
    table.setAttenuation(attenuation);
    table.setWeightFunction(populateWeightFunctionsMap().at(std::size_t(weightFunction)).second);
    table.rebuild();
    table.setFixedNotes(fixed);
    std::vector<int> notes;
    // No range is set on the table, so the number of notes is whatever it has for this pattern,
    // and the cutoff below follows that number.
    for (int note = 0; note < table.range(); ++note)
        notes.push_back(note);
    // The last argument must agree with the weight function set above: entry 0 of the map is the
    // uniform one.
    return makeTuningRequest(notes, table, cutoffFromDial(500, 1000, int(notes.size())),
                             weightFunction == 0);
}

} // namespace

class tst_TuningRunner : public QObject
{
    Q_OBJECT

private slots:
    void finishesAsTheEngineDoes_data();
    void finishesAsTheEngineDoes();
    void cancelledTuningIsNeverTheFinishedOne();
    void failureIsReportedNotThrown();
    void lendsItsPoolThreadBack();
    void destructionCancelsAndWaits();
};

void tst_TuningRunner::finishesAsTheEngineDoes_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("weightFunction");
    QTest::addColumn<int>("attenuation");
    QTest::addColumn<std::vector<int>>("fixed");

    QTest::newRow("12edo, uniform, nothing fixed: unweighted")
        << "12edo" << 0 << 50 << std::vector<int>{};
    QTest::newRow("7edo, Benedetti sharpened") << "7edo" << 1 << 20 << std::vector<int>{};
    QTest::newRow("5edo, Benedetti, notes 2 and 4 fixed")
        << "5edo" << 1 << 50 << std::vector<int>{2, 4};
}

void tst_TuningRunner::finishesAsTheEngineDoes()
{
    QFETCH(QString, pattern);
    QFETCH(int, weightFunction);
    QFETCH(int, attenuation);
    QFETCH(std::vector<int>, fixed);
    const TuningRequest request = requestFor(pattern, weightFunction, attenuation, fixed);
    std::atomic_bool noCancel = false;
    // The expected ratios come from the engine directly, on the test's own thread, before the
    // runner is involved.
    const Tuning expected = makeTuning(request, noCancel, [](int) {});

    TuningRunner runner;
    QSignalSpy ended(&runner, &TuningRunner::ended);
    QSignalSpy progressed(&runner, &TuningRunner::progressed);
    QVERIFY(ended.isValid() && progressed.isValid());
    TuningSettings settings;
    settings.scaleSpaceName = pattern;
    settings.attenuation = attenuation;
    const QDateTime before = QDateTime::currentDateTime();
    runner.start(request, settings);
    // wait() looks only for a further signal, so if ended() had already arrived it would run into
    // its timeout. The count is therefore asked first.
    QVERIFY(ended.count() == 1 || ended.wait(20000));
    QCOMPARE(ended.count(), 1);
    QVERIFY(!runner.isRunning());

    QVERIFY(runner.failure().isEmpty());
    QVERIFY(runner.finishedTuning().has_value());
    const FinishedTuning &finished = *runner.finishedTuning();
    QVERIFY(sameBits(finished.ratios, expected));
    QCOMPARE(finished.request.notes, request.notes);
    QCOMPARE(finished.request.fixedPositions, request.fixedPositions);
    QCOMPARE(finished.settings.scaleSpaceName, pattern);
    QCOMPARE(finished.settings.attenuation, attenuation);
    // The start time is taken before the task begins; equality is allowed because both may fall in
    // the same millisecond.
    QVERIFY(finished.finishedAt >= before);
    QVERIFY(!progressed.isEmpty());
    QCOMPARE(progressed.last().at(0).toInt(), 100);
}

void tst_TuningRunner::cancelledTuningIsNeverTheFinishedOne()
{
    // A plain int is enough, because the second task starts only after the first has ended.
    int calls = 0;
    TuningRunner runner([&calls](const TuningRequest &request, std::atomic_bool &cancel,
                                 const std::function<void(int)> &progress) {
        return ++calls == 1 ? Tuning{1, 1.5} : waitForCancel(request, cancel, progress);
    });
    QSignalSpy ended(&runner, &TuningRunner::ended);
    // The request can be empty because the function above does not look at it.
    runner.start({}, {});
    QVERIFY(ended.wait(5000));
    QVERIFY(runner.finishedTuning().has_value());

    runner.start({}, {});
    // This cannot miss the task: the second one keeps waiting until cancel() is called below.
    QVERIFY(runner.isRunning());
    runner.cancel();
    QVERIFY(ended.wait(5000));
    // A cancelled tuning also sends ended(), so a caller waiting for the signal is not left
    // hanging.
    QCOMPARE(ended.count(), 2);
    // The first one stays: the cancelled task's {1, 2} is not a tuning anybody asked for.
    QCOMPARE(runner.finishedTuning()->ratios, (Tuning{1, 1.5}));
    QVERIFY(runner.failure().isEmpty());
}

void tst_TuningRunner::failureIsReportedNotThrown()
{
    // The return type is written out because a body that only throws would otherwise be deduced as
    // void.
    TuningRunner runner([](const TuningRequest &, std::atomic_bool &,
                           const std::function<void(int)> &) -> Tuning { throw std::bad_alloc(); });
    QSignalSpy ended(&runner, &TuningRunner::ended);
    runner.start({}, {});
    QVERIFY(ended.wait(5000));
    // This is the text what() gives for std::bad_alloc in libstdc++ and libc++.
    QCOMPARE(runner.failure(), QStringLiteral("std::bad_alloc"));
    QVERIFY(!runner.finishedTuning().has_value());
    // The future holds an empty tuning rather than an exception for whoever reads it.
    QVERIFY(runner.future().result().empty());
}

void tst_TuningRunner::lendsItsPoolThreadBack()
{
    // On a pool of one thread, other pool work still runs while a tuning holds that thread.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // The pool is shared by the whole process, so the old limit is remembered above and put back
    // at the end.
    pool->setMaxThreadCount(1);
    {
        TuningRunner runner(waitForCancel);
        QSignalSpy ended(&runner, &TuningRunner::ended);
        runner.start({}, {});
        std::atomic_bool otherWorkRan = false;
        // With one thread allowed, this would stay queued behind the tuning, which ends only on
        // cancel, unless the runner gives its place in the pool back while it works.
        pool->start([&otherWorkRan] { otherWorkRan = true; });
        QTRY_VERIFY_WITH_TIMEOUT(otherWorkRan, 5000);
        runner.cancel();
        QVERIFY(ended.wait(5000));
    }
    // The pool is emptied before the limit changes, so nothing of this test is still running under
    // the restored one.
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
}

void tst_TuningRunner::destructionCancelsAndWaits()
{
    // Declared outside the block so that it outlives the runner and can be read after it.
    std::atomic_bool sawCancel = false;
    {
        TuningRunner runner([&sawCancel](const TuningRequest &request, std::atomic_bool &cancel,
                                         const std::function<void(int)> &progress) {
            const Tuning tuning = waitForCancel(request, cancel, progress);
            // The pause leaves a gap between the cancel and the mark. A destructor that cancelled
            // without waiting would be done well within these 50 ms, and the check below would
            // find false.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sawCancel = true;
            return tuning;
        });
        // No cancel() follows, so leaving the block is what has to stop the task.
        runner.start({}, {});
    }
    // The task had ended before the runner was gone: it no longer touches the runner.
    QVERIFY(sawCancel);
}

CORVANTH_TEST_CLASS(tst_TuningRunner)
#include "tst_tuningrunner.moc"
