#pragma once

#include "model/tuningestimate.h"
#include "model/tuningrequest.h"

#include <QFutureWatcher>
#include <QObject>

#include <functional>
#include <optional>

// Samples how long a Make would take (TuningEstimate::of, some tens of milliseconds for 25
// notes) as a task of the global thread pool, so that turning the dial never waits for it.
//
// One sample runs at a time. A request made while one runs waits for it, replacing any request
// that waited before; only the newest is sampled and only a sample of the newest request is
// reported. The task owns a copy of its request and nothing else, so the estimator (and the
// window) may go while it runs: the result is then simply dropped.
class DialEstimator : public QObject
{
    Q_OBJECT

public:
    using Sampler = std::function<TuningEstimate(const TuningRequest &, double secondsPerCall)>;

    explicit DialEstimator(QObject *parent = nullptr);

    // Samples the request at secondsPerCall (TuningRunner::secondsPerCall); anything asked
    // before and not yet reported is dropped.
    void request(TuningRequest request, double secondsPerCall);
    // Nothing asked so far is reported: what it was asked for has gone (another scale space).
    void discard();
    // Whether a sample runs or waits to be reported.
    bool isBusy() const;

    // For tests: what the task runs in place of TuningEstimate::of. It runs on a pool thread
    // and must hold nothing of the caller's that may go first.
    void setSampler(Sampler sampler);

signals:
    // The estimate of the newest request, on the estimator's thread.
    void estimated(const TuningEstimate &estimate);

private:
    struct Waiting
    {
        TuningRequest request;
        double secondsPerCall = 0;
    };

    void launch(Waiting job);
    void sampleEnded();

    Sampler sampler;
    QFutureWatcher<TuningEstimate> watcher;
    std::optional<Waiting> waiting;
    // Bumped by every request and discard: a sample is reported only when it was launched
    // under the current one.
    quint64 generation = 0;
    quint64 runningGeneration = 0;
    // From a launch until its end is handled here: the watcher stops running on the pool's
    // thread before its finished signal reaches this one.
    bool sampling = false;
};
