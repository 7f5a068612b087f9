/*
 * Runs samples through one QFutureWatcher and decides on this object's thread what becomes of
 * them. request() launches a job or parks it, and sampleEnded() launches the parked one or emits
 * the result. A launch notes the generation, so a later request() or discard() makes the running
 * sample out of date.
 */
#include "window/dialestimator.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

DialEstimator::DialEstimator(QObject *parent)
    : QObject(parent), sampler([](const TuningRequest &request, double secondsPerCall) {
          return TuningEstimate::of(request, 0, secondsPerCall);
      })
{
    connect(&watcher, &QFutureWatcher<TuningEstimate>::finished, this, &DialEstimator::sampleEnded);
}

void DialEstimator::setSampler(Sampler replacement)
{
    sampler = std::move(replacement);
}

void DialEstimator::request(TuningRequest request, double secondsPerCall)
{
    ++generation;
    Waiting job{std::move(request), secondsPerCall};
    if (sampling)
        waiting = std::move(job);
    else
        launch(std::move(job));
}

void DialEstimator::discard()
{
    ++generation;
    waiting.reset();
}

bool DialEstimator::isBusy() const
{
    return sampling || waiting.has_value();
}

void DialEstimator::launch(Waiting job)
{
    runningGeneration = generation;
    sampling = true;
    // The task gets its own copies: the request and the sampler.
    watcher.setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [sample = sampler, job = std::move(job)] {
            return sample(job.request, job.secondsPerCall);
        }));
}

void DialEstimator::sampleEnded()
{
    // A waiting job came after the launch, so the ended sample goes unread and sampling stays
    // true.
    if (waiting) {
        Waiting next = std::move(*waiting);
        waiting.reset();
        launch(std::move(next));
        return;
    }
    sampling = false;
    // A sample launched under generation 4 is dropped if discard() has made it 5. A task that
    // threw leaves no result to read.
    if (runningGeneration != generation || watcher.future().resultCount() == 0)
        return;
    emit estimated(watcher.result());
}
