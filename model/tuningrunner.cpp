#include "model/tuningrunner.h"

#include <QPromise>
#include <QThreadPool>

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

TuningRunner::TuningRunner(QObject *parent) : TuningRunner(makeTuning, parent) {}

TuningRunner::TuningRunner(TuningFunction tune, QObject *parent)
    : QObject(parent), tune(std::move(tune))
{
    connect(&tuningWatcher, &QFutureWatcher<std::vector<long double>>::finished, this,
            &TuningRunner::taskEnded);
}

TuningRunner::~TuningRunner()
{
    cancelRequested = true;
    // The task reads the flag and posts progress to this object: it has to be over first.
    tuningFuture.waitForFinished();
}

void TuningRunner::start(TuningRequest request, TuningSettings settings)
{
    cancelRequested = false;
    failureText.clear();
    runningRequest = request;
    runningSettings = std::move(settings);
    taskFailure = std::make_shared<QString>();

    // A promise the task keeps alive; QThreadPool wants a copyable function.
    const auto promise = std::make_shared<QPromise<std::vector<long double>>>();
    tuningFuture = promise->future();
    promise->start();
    const auto progress = [this](int percent) {
        QMetaObject::invokeMethod(
            this, [this, percent] { emit progressed(percent); }, Qt::QueuedConnection);
    };
    QThreadPool::globalInstance()->start(
        [this, promise, request = std::move(request), progress, failure = taskFailure] {
            const PoolThreadLent lent;
            std::vector<long double> ratios;
            try {
                ratios = tune(request, cancelRequested, progress);
            } catch (const std::exception &error) {
                *failure = QString::fromLocal8Bit(error.what());
                ratios.clear();
            }
            promise->addResult(std::move(ratios));
            promise->finish();
        });
    tuningWatcher.setFuture(tuningFuture);
}

void TuningRunner::taskEnded()
{
    failureText = taskFailure ? *taskFailure : QString();
    if (!cancelRequested && failureText.isEmpty() && tuningFuture.resultCount() > 0)
        lastFinished = FinishedTuning{runningRequest, tuningFuture.result(), runningSettings,
                                      QDateTime::currentDateTime()};
    emit ended();
}
