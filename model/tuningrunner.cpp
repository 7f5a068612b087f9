#include "model/tuningrunner.h"

#include "model/tuningestimate.h"
#include "model/workprogress.h"

#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

struct PoolThreadLent
{
    PoolThreadLent() { QThreadPool::globalInstance()->releaseThread(); }
    ~PoolThreadLent() { QThreadPool::globalInstance()->reserveThread(); }
    PoolThreadLent(const PoolThreadLent &) = delete;
    PoolThreadLent &operator=(const PoolThreadLent &) = delete;
};

} // namespace

TuningRunner::TuningRunner(QObject *parent)
    : TuningRunner(
          [this](const TuningRequest &request, std::atomic_bool &cancel,
                 const std::function<void(int)> &progress) {
              return makeTuning(request, cancel, progress, &workDone);
          },
          parent)
{
}

TuningRunner::TuningRunner(TuningFunction tune, QObject *parent)
    : QObject(parent), tune(std::move(tune)),
      measuredSecondsPerCall(TuningEstimate::defaultSecondsPerCall)
{
    connect(&tuningWatcher, &QFutureWatcher<std::vector<long double>>::finished, this,
            &TuningRunner::taskEnded);
    // Four times a second: a bar that moves at least once a second, text that can be read.
    workTimer.setInterval(250);
    connect(&workTimer, &QTimer::timeout, this, [this] { reportWork(false); });
}

TuningRunner::~TuningRunner()
{
    cancelRequested = true;
    // The task reads the flag and posts progress to this object: it has to be over first.
    tuningFuture.waitForFinished();
}

void TuningRunner::start(TuningRequest request, TuningSettings settings)
{
    launch(std::move(request), std::move(settings), std::nullopt);
}

void TuningRunner::startAuto(TuningRequest request, TuningSettings settings,
                             AutoDialSettings autoDial)
{
    launch(std::move(request), std::move(settings), autoDial);
}

void TuningRunner::launch(TuningRequest request, TuningSettings settings,
                          std::optional<AutoDialSettings> autoDial)
{
    cancelRequested = false;
    failureText.clear();
    runningRequest = request;
    runningSettings = std::move(settings);
    taskFailure = std::make_shared<QString>();
    taskAuto = autoDial ? std::make_shared<AutoDialOutcome>() : nullptr;
    lastAuto = {};
    workDone = 0;
    notePercent = 0;
    // An automatic dial's steps each start from nothing: only the per-note progress counts.
    // Otherwise the task samples the work ahead before it tunes (tens of milliseconds at 25
    // notes, which the window's thread does not wait for).
    ahead = std::make_shared<WorkAhead>();
    if (autoDial)
        ahead->expectedCalls = 0;
    work.reset();
    workClock.start();
    workTimer.start();

    // A promise the task keeps alive; QThreadPool wants a copyable function.
    const auto promise = std::make_shared<QPromise<std::vector<long double>>>();
    tuningFuture = promise->future();
    promise->start();
    const auto progress = [this](int percent) {
        notePercent = percent;
        QMetaObject::invokeMethod(
            this, [this, percent] { emit progressed(percent); }, Qt::QueuedConnection);
    };
    QThreadPool::globalInstance()->start([this, promise, request = std::move(request), progress,
                                          failure = taskFailure, autoOutcome = taskAuto, autoDial,
                                          ahead = ahead, secondsPerCall = measuredSecondsPerCall] {
        const PoolThreadLent lent;
        std::vector<long double> ratios;
        try {
            if (autoOutcome) {
                AutoDialRunner runner(*autoDial);
                // Each step's progress goes from nothing again: a bar held at its end by the
                // first step would say the climb is all but over.
                runner.stepStarted = [this](int dial) {
                    notePercent = 0;
                    QMetaObject::invokeMethod(
                        this,
                        [this, dial] {
                            work = std::make_unique<WorkProgress>(0.0);
                            emit autoDialStepStarted(dial);
                        },
                        Qt::QueuedConnection);
                };
                *autoOutcome = runner.run(request, cancelRequested, progress, &workDone);
                ratios = autoOutcome->ratios;
            } else {
                QElapsedTimer sampling;
                sampling.start();
                const TuningEstimate expected = TuningEstimate::of(request, 0, secondsPerCall);
                ahead->sampleMs = sampling.elapsed();
                ahead->expectedSeconds = expected.seconds;
                ahead->expectedCalls = expected.calls;
                ratios = tune(request, cancelRequested, progress);
            }
        } catch (const std::exception &error) {
            *failure = QString::fromLocal8Bit(error.what());
            ratios.clear();
        }
        promise->addResult(std::move(ratios));
        promise->finish();
    });
    tuningWatcher.setFuture(tuningFuture);
}

void TuningRunner::reportWork(bool finished)
{
    if (!work && ahead && ahead->expectedCalls >= 0)
        work = std::make_unique<WorkProgress>(ahead->expectedCalls.load());
    if (!work && !finished) {
        // Sampling still: the per-note progress is all there is to show.
        emit workProgressed(std::min(std::clamp(notePercent.load(), 0, 100) * 10, 999), -1);
        return;
    }
    if (!work)
        work = std::make_unique<WorkProgress>(0.0);
    work->update(workDone.load(std::memory_order_relaxed), notePercent,
                 double(workClock.elapsed()) / 1000, finished);
    emit workProgressed(work->perMille(), work->secondsLeft());
}

void TuningRunner::taskEnded()
{
    workTimer.stop();
    failureText = taskFailure ? *taskFailure : QString();
    const bool finished =
        !cancelRequested && failureText.isEmpty() && tuningFuture.resultCount() > 0;
    if (taskAuto)
        lastAuto = *taskAuto;
    if (finished) {
        TuningRequest request = runningRequest;
        TuningSettings settings = runningSettings;
        if (taskAuto && taskAuto->dial >= 0) {
            settings.dial = taskAuto->dial;
            request.cutoff =
                cutoffFromDial(settings.dial, settings.dialMaximum, int(request.notes.size()));
        }
        lastFinished =
            FinishedTuning{request, tuningFuture.result(), settings, QDateTime::currentDateTime()};
        // A tuning of a second or more times the recursion well enough to go by.
        const double seconds =
            double(workClock.elapsed() - (ahead ? ahead->sampleMs.load() : 0)) / 1000;
        if (!taskAuto && ahead && seconds >= 1)
            measuredSecondsPerCall = TuningEstimate::secondsPerCallOf(
                measuredSecondsPerCall, ahead->expectedSeconds.load(), seconds);
    }
    reportWork(finished);
    work.reset();
    emit ended();
}
