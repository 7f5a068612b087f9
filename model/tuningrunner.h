#pragma once

#include "model/autodialrunner.h"
#include "model/finishedtuning.h"
#include "model/tuningrequest.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class WorkProgress;

// Runs one tuning at a time as a task of the global thread pool, for the thread it lives on:
// progress and the end come back as signals there. While the task runs, the pool is lent a
// thread in its place (Qt's raster painting hands work to the same pool and waits for it, so
// on a one-core machine the window would freeze for as long as the tuning runs).
//
// The task shares only the cancellation flag with this object; the future holds the ratios,
// or nothing when the task was cancelled before it began.
class TuningRunner : public QObject
{
    Q_OBJECT

public:
    // What the task runs: makeTuning, unless a test puts another function in its place.
    using TuningFunction = std::function<std::vector<long double>(
        const TuningRequest &, std::atomic_bool &cancel, const std::function<void(int)> &progress)>;

    explicit TuningRunner(QObject *parent = nullptr);
    explicit TuningRunner(TuningFunction tune, QObject *parent = nullptr);
    // Cancels a running tuning and waits for its task to end.
    ~TuningRunner() override;

    // Starts the request; a tuning that still runs must have ended (isRunning false).
    // The cancellation flag is cleared first.
    void start(TuningRequest request, TuningSettings settings);
    // The same at rising dial settings (AutoDialRunner): the finished tuning is that of the
    // dial it stopped at, which its settings and cutoff then name.
    void startAuto(TuningRequest request, TuningSettings settings, AutoDialSettings autoDial);
    // What the last automatic dial tried; empty steps after a tuning at one dial.
    const AutoDialOutcome &autoDialOutcome() const { return lastAuto; }

    // Seconds one call of the recursion takes on one thread, as the last finished weighted
    // tuning measured it; TuningEstimate's default until then.
    double secondsPerCall() const { return measuredSecondsPerCall; }
    bool isRunning() const { return tuningFuture.isRunning(); }
    // The task stops at its next check; what it returns is never a finished tuning.
    void cancel() { cancelRequested = true; }
    void waitForFinished() { tuningFuture.waitForFinished(); }

    // The last tuning that ended without being cancelled or failing.
    const std::optional<FinishedTuning> &finishedTuning() const { return lastFinished; }
    // Why the last tuning failed (memory for a huge one, say); empty when it did not.
    const QString &failure() const { return failureText; }

    // The running task's state, for the window that has always kept these under its own
    // names: the flag the engine reads, the task's future and the watcher that reports its
    // end.
    std::atomic_bool &cancelFlag() { return cancelRequested; }
    QFuture<std::vector<long double>> &future() { return tuningFuture; }
    QFutureWatcher<std::vector<long double>> &watcher() { return tuningWatcher; }

signals:
    // Whole percentages of the running tuning, on this object's thread.
    void progressed(int percent);
    // Progress by work done, in per mille, with the seconds still to go (negative while not
    // known), a few times a second while a tuning runs and once at its end.
    void workProgressed(int perMille, double secondsLeft);
    // An automatic dial begins a step at this dial; the work progress starts again from 0.
    void autoDialStepStarted(int dial);
    // The task ended, cancelled, failed or finished; finishedTuning() is up to date by then.
    void ended();

private:
    void launch(TuningRequest request, TuningSettings settings,
                std::optional<AutoDialSettings> autoDial);
    void reportWork(bool finished);
    void taskEnded();

    TuningFunction tune;
    std::atomic_bool cancelRequested = false;
    QFuture<std::vector<long double>> tuningFuture;
    QFutureWatcher<std::vector<long double>> tuningWatcher;
    TuningRequest runningRequest;
    TuningSettings runningSettings;
    std::optional<FinishedTuning> lastFinished;
    QString failureText;
    // Written by the task before it finishes, read after the watcher reports the end.
    std::shared_ptr<QString> taskFailure;
    std::shared_ptr<AutoDialOutcome> taskAuto;
    AutoDialOutcome lastAuto;

    // What the task learns of the work ahead before it tunes: the calls and seconds a
    // TuningEstimate expects (negative until sampled) and the milliseconds the sample took.
    struct WorkAhead
    {
        std::atomic<double> expectedCalls = -1;
        std::atomic<double> expectedSeconds = -1;
        std::atomic<qint64> sampleMs = 0;
    };
    std::shared_ptr<WorkAhead> ahead;
    // Calls of the recursion so far, which the engine adds to as it goes.
    std::atomic<std::int64_t> workDone = 0;
    std::atomic_int notePercent = 0;
    std::unique_ptr<WorkProgress> work;
    QTimer workTimer;
    QElapsedTimer workClock;
    double measuredSecondsPerCall;
};
