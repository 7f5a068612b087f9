/*
 * Climbs the dial from a starting value, making one tuning per setting, until the result settles,
 * the dial tops out, time runs out or the user cancels. The run method prices each step with
 * TuningEstimate before starting it, and corrects the assumed speed from how long the steps really
 * took. While a step runs, a watcher thread turns the caller's cancel flag and the deadline into
 * the single flag the tuning function reads. Each finished tuning replaces the one before, so a
 * step cut short by the deadline still leaves the previous result.
 */
#include "model/autodialrunner.h"

#include "model/tuningestimate.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace {

std::vector<long double> engineTuning(const TuningRequest &request, std::atomic_bool &cancel,
                                      const std::function<void(int)> &progress,
                                      std::atomic<std::int64_t> *work)
{
    return makeTuning(request, cancel, progress, work);
}

// Raises the step's own flag once the user cancels or the deadline passes; the engine reads
// one flag only.
class StepWatch
{
public:
    StepWatch(std::atomic_bool &cancel, std::atomic_bool &stepCancel, const QElapsedTimer &clock,
              qint64 deadlineMs)
        : watcher([&cancel, &stepCancel, &clock, deadlineMs](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  if (cancel || clock.elapsed() >= deadlineMs) {
                      stepCancel = true;
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }

private:
    // Destroying the jthread requests a stop and joins, so the references it holds need only
    // outlive the StepWatch. The join can wait out one 10 ms sleep.
    std::jthread watcher;
};

} // namespace

double AutoDialOutcome::lastChangeCents() const
{
    // Searched from the back because the last step may have been cut short and then carries no
    // change of its own.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->finished)
            return step->changeCents;
    }
    return -1;
}

AutoDialRunner::AutoDialRunner(AutoDialSettings settings) : AutoDialRunner(settings, engineTuning)
{
}

AutoDialRunner::AutoDialRunner(AutoDialSettings settings, Tuning tune)
    : settings(settings), tune(std::move(tune))
{
}

double AutoDialRunner::largestChangeCents(const std::vector<long double> &a,
                                          const std::vector<long double> &b)
{
    double largest = 0;
    const std::size_t count = std::min(a.size(), b.size());
    // A ratio of 1.001 between two notes is 1200 * log2(1.001), about 1.73 cents; the sign is
    // dropped.
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max(largest, std::abs(double(1200 * log2l(a[i] / b[i]))));
    // Tunings of different lengths count as infinitely far apart, so they can't pass for settled
    // under a finite threshold.
    return a.size() == b.size() ? largest : INFINITY;
}

AutoDialOutcome AutoDialRunner::run(TuningRequest request, std::atomic_bool &cancel,
                                    const std::function<void(int)> &progress,
                                    std::atomic<std::int64_t> *work)
{
    AutoDialOutcome outcome;
    QElapsedTimer clock;
    clock.start();
    const qint64 deadlineMs = qint64(std::max(settings.timeBudgetSeconds, 0.0) * 1000);
    // At least 1, or the dial would never reach the top and the loop might not end.
    const int step = std::max(settings.step, 1);
    const int top = std::max(settings.maximumDial, 1);
    const int noteCount = int(request.notes.size());
    double secondsPerCall = TuningEstimate::defaultSecondsPerCall;
    std::atomic<std::int64_t> stepWork = 0;

    // The last step is shortened to land on the top: from 500 by 300 with a top of 1000, the dials
    // are 500, 800 and 1000.
    for (int dial = std::clamp(settings.startDial, 0, top);; dial = std::min(dial + step, top)) {
        if (cancel) {
            outcome = {};
            return outcome;
        }
        request.cutoff = cutoffFromDial(dial, top, noteCount);
        const double secondsLeft = double(deadlineMs - clock.elapsed()) / 1000;
        const double expectedSeconds = TuningEstimate::of(request, 0, secondsPerCall).seconds;
        // The first step always runs: without it there is no tuning at all.
        if (!outcome.ratios.empty() && (secondsLeft <= 0 || expectedSeconds > secondsLeft)) {
            outcome.end = AutoDialOutcome::End::OutOfTime;
            return outcome;
        }
        if (stepStarted)
            stepStarted(dial);
        // A flag for this step alone, so that a passed deadline doesn't raise the caller's own.
        std::atomic_bool stepCancel = cancel.load();
        const qint64 startMs = clock.elapsed();
        stepWork = 0;
        std::vector<long double> ratios;
        {
            // Without an earlier tuning to fall back on, the step gets no deadline and only the
            // user can stop it.
            const StepWatch watch(cancel, stepCancel, clock,
                                  outcome.ratios.empty() ? std::numeric_limits<qint64>::max()
                                                         : deadlineMs);
            ratios = tune(request, stepCancel, progress, &stepWork);
        }
        AutoDialStep done;
        done.dial = dial;
        done.seconds = double(clock.elapsed() - startMs) / 1000;
        if (work)
            *work += stepWork.load();
        if (stepCancel || ratios.empty()) {
            done.finished = false;
            outcome.steps.push_back(done);
            if (stepFinished)
                stepFinished(done);
            outcome.end =
                cancel ? AutoDialOutcome::End::Cancelled : AutoDialOutcome::End::OutOfTime;
            // Cancelling discards earlier tunings too, whereas running out of time keeps them.
            if (cancel) {
                outcome.ratios.clear();
                outcome.dial = -1;
            }
            return outcome;
        }
        // Very short steps are left out, as the watcher's join alone can add up to 10 ms to the
        // measured time.
        if (done.seconds > 0.05)
            secondsPerCall =
                TuningEstimate::secondsPerCallOf(secondsPerCall, expectedSeconds, done.seconds);
        if (!outcome.ratios.empty())
            done.changeCents = largestChangeCents(ratios, outcome.ratios);
        outcome.steps.push_back(done);
        if (stepFinished)
            stepFinished(done);
        outcome.ratios = std::move(ratios);
        outcome.dial = dial;
        // The first step's change stays at -1, which the test for 0 keeps from counting as
        // settled.
        if (request.unweighted ||
            (done.changeCents >= 0 && done.changeCents < settings.thresholdCents)) {
            outcome.end = AutoDialOutcome::End::Settled;
            return outcome;
        }
        if (dial >= top) {
            outcome.end = AutoDialOutcome::End::TopReached;
            return outcome;
        }
    }
}
