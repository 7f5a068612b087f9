#pragma once

#include <QJsonDocument>
#include <QStringList>

class TuningAnalysis;
struct TuningRecord;

// The whole result of a tuning as one JSON document, for scripts:
//   settings   scaleSpace, notesPerPeriod, range, notes and fixed (counted from 1),
//              weightFunction, attenuation, dial, dialMaximum, cutoff, unweighted, and
//              autoDial {thresholdCents, timeBudgetSeconds, end, steps [{dial, seconds,
//              changeCents or null, finished}]} when --dial auto chose the dial
//   notes      [{note, ratio, cents, fraction ("3/2" or null), stepCents (null for the
//              first), deviationCents (from 12 equal steps)}]
//   intervals  [{from, to, target, tuned (ratios), errorCents (tuned minus target), weight}]
//   summary    {weightedRmsCents, largest {from, to, errorCents} or null, withinOneCent,
//              withinFiveCents, intervalCount, periodDrift {from, to, errorCents} or null}
// Numbers are JSON numbers (doubles); note numbers count from 1 as the window's headers do.
QJsonDocument tuningJson(const TuningRecord &record, const TuningAnalysis &analysis);

// What `tune --errors` prints after the tuning: a heading, the summary lines, and the `count`
// worst intervals as tab-separated columns under their names.
QStringList errorReport(const TuningAnalysis &analysis, std::size_t count);
