#pragma once

#include "model/tuningrequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// How the automatic dial climbs and when it stops.
struct AutoDialSettings
{
    static constexpr int defaultStartDial = 500;
    static constexpr int defaultStep = 50;
    static constexpr double defaultThresholdCents = 0.001;
    static constexpr double defaultTimeBudgetSeconds = 60;

    int startDial = defaultStartDial;
    int step = defaultStep;
    int maximumDial = 1000;
    // A step that changes no note by this many cents or more is where it stops.
    double thresholdCents = defaultThresholdCents;
    // Wall-clock seconds for all the steps together.
    double timeBudgetSeconds = defaultTimeBudgetSeconds;
};

// One dial setting tried.
struct AutoDialStep
{
    int dial = 0;
    double seconds = 0;
    // The largest change of any note from the step before, in cents; negative for the first.
    double changeCents = -1;
    // False for a step the time budget or a cancellation cut short: it has no tuning.
    bool finished = true;
};

struct AutoDialOutcome
{
    enum class End
    {
        // A step changed every note by less than the threshold.
        Settled,
        // The dial reached its maximum first.
        TopReached,
        // The time budget ran out: the tuning is that of the last step that finished.
        OutOfTime,
        Cancelled
    };
    End end = End::Cancelled;
    // The tuning of the last step that finished, at `dial`; empty when none did.
    std::vector<long double> ratios;
    int dial = -1;
    std::vector<AutoDialStep> steps;

    // What the last finished step changed, in cents; negative when it was the first.
    double lastChangeCents() const;
};

// Tunes one request at rising dial settings, from settings.startDial in steps of
// settings.step, until a step changes no note by the threshold or more, the dial is at its
// maximum, or the time budget runs out. A tuning that does not depend on the dial (the
// unweighted method) is made once.
//
// A step that would not fit into the time left, by its TuningEstimate at the speed the steps
// so far have shown, is not started; one that runs past the budget is cancelled.
class AutoDialRunner
{
public:
    using Tuning = std::function<std::vector<long double>(
        const TuningRequest &, std::atomic_bool &cancel, const std::function<void(int)> &progress,
        std::atomic<std::int64_t> *work)>;

    explicit AutoDialRunner(AutoDialSettings settings);
    AutoDialRunner(AutoDialSettings settings, Tuning tune);

    // Called on the running thread: before a step with its dial, after it with what it took.
    std::function<void(int dial)> stepStarted;
    std::function<void(const AutoDialStep &step)> stepFinished;

    // The request's cutoff is replaced by that of each dial. progress gets each step's
    // per-note percentages; work, when given, the calls of every step, added up.
    AutoDialOutcome run(TuningRequest request, std::atomic_bool &cancel,
                        const std::function<void(int)> &progress,
                        std::atomic<std::int64_t> *work = nullptr);

    // The largest difference between two tunings of the same notes, in cents.
    static double largestChangeCents(const std::vector<long double> &a,
                                     const std::vector<long double> &b);

private:
    AutoDialSettings settings;
    Tuning tune;
};
