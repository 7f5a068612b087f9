#pragma once

#include "model/tuningrequest.h"

#include <QDateTime>
#include <QString>

#include <vector>

// The settings a tuning was made under, as the user chose them in the window or on the
// command line.
struct TuningSettings
{
    QString scaleSpaceName;
    // The notes the table showed.
    int range = 0;
    // "Uniform", "Benedetti" or "Arbitrary".
    QString weightFunctionName;
    int attenuation = 50;
    // The "Maker Precision" dial and its maximum, which made the request's cutoff.
    int dial = 500;
    int dialMaximum = 1000;
};

// One finished tuning as a value: what was asked, what came out, under which settings and
// when. A panel, a player or an exporter takes everything it shows from here.
struct FinishedTuning
{
    TuningRequest request;
    // A ratio for each of request.notes, from the lowest: ratios[0] is 1.
    std::vector<long double> ratios;
    TuningSettings settings;
    QDateTime finishedAt;
};
