#pragma once

#include "model/autodialrunner.h"
#include "model/tuningrequest.h"

#include <QDateTime>
#include <QString>

#include <optional>

#include <vector>

// A finished tuning with everything that made it, as the panel and `corvanth-cli --format
// json` report it: the engine's request and answer, and the settings around them that the
// request itself does not name.
struct TuningRecord
{
    TuningRequest request;
    // One ratio per note of request.notes, from the lowest of them.
    std::vector<long double> tuning;

    QString scaleSpaceName;
    // N, the notes of one period of the scale space.
    int notesPerPeriod = 0;
    // The repetition interval, a ratio: 2 for an octave.
    long double periodRatio = 2;
    int range = 0;
    // Every fixed note of the table, counted from 0; the request has only the tuned ones.
    std::vector<int> fixedNotes;
    QString weightFunction;
    int attenuation = 50;
    int dial = 500;
    int dialMaximum = 1000;
    QDateTime finishedAt;
    // Wall-clock time of the engine, in milliseconds; -1 when not measured.
    qint64 elapsedMs = -1;
    // When an automatic dial chose `dial`: how it was set and what it tried.
    std::optional<AutoDialSettings> autoDialSettings;
    std::optional<AutoDialOutcome> autoDial;
};

// The settings as one line: "12edo, range 13, notes 1-13, fixed 1, Uniform, attenuation 50,
// dial 500 of 1000".
QString settingsText(const TuningRecord &record);

// What the last step of an automatic dial changed: "Dial 600 to 650 changed no note by more
// than 0.00041 cents (Auto stopped: below 0.001 cents)"; empty for a dial set by hand.
QString dialStepText(const TuningRecord &record);
// Why an automatic dial stopped, in a few words: "below 0.001 cents", "time budget of 60 s
// too short for the next dial", "dial at its maximum", "cancelled".
QString autoDialEndText(AutoDialOutcome::End end, const AutoDialSettings &settings);
