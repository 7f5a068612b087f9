#pragma once

#include "model/interval.h"

#include <QStringList>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class IntervalTable;
class Scale;

// Everything one tuning is made of, fixed when it starts; the engine works on its own copy.
// The window and the command-line tuner build it the same way, so that the same settings give
// the same tuning bit for bit.
struct TuningRequest
{
    // The notes to tune, ascending: engine note i is notes[i], and notes[0] is the reference.
    std::vector<int> notes;
    // The intervals between those notes, with their sizes and weights.
    IntervalsPattern pattern;
    // Positions in `notes` of the fixed notes, ascending.
    std::vector<int> fixedPositions;
    // Paths whose weight falls to this or below are cut short.
    long double cutoff = 0;
    // Equal weights and nothing fixed: the closed formula gives the same tuning far faster.
    bool unweighted = false;
    // Bytes the engine's memo may take; 0 for the machine's default (tuningMemory). It bounds
    // the time of hard cases, never the result.
    std::size_t memoryBytes = 0;
};

// The weight cutoff of the "Maker Precision" dial for a tuning of noteCount notes:
// ((maximum - value) / maximum)^E / noteCount with E = 20 ((1024 - noteCount) / 1024)^20.
// Fully down it is 1 / noteCount, fully up 0; 13 notes at 500 of 1000 give about 1.67e-6.
long double cutoffFromDial(int value, int maximum, int noteCount);

// Gives the interval from note `from` up to note `to`, as the table shows it.
using IntervalSource = std::function<Interval(int from, int to)>;

// The intervals between the given notes (sorted first): row r holds the intervals from notes[r]
// to notes[r + 1 ...]. One note or none gives an empty pattern.
IntervalsPattern intervalsBetween(std::vector<int> notes, const IntervalSource &intervalOf);

// fixedNotes are all the table's fixed notes, also those not tuned: any of them rules out the
// unweighted method.
TuningRequest makeTuningRequest(std::vector<int> notes, const IntervalSource &intervalOf,
                                const std::vector<int> &fixedNotes, long double cutoff,
                                bool uniformWeightFunction);

// The same from the numbers of an interval table: its intervals and its fixed notes.
TuningRequest makeTuningRequest(std::vector<int> notes, const IntervalTable &table,
                                long double cutoff, bool uniformWeightFunction);

// Gives an engine built from request.pattern the request's other settings, as makeTuning does.
void setUpEngine(Scale &scale, const TuningRequest &request);
// Runs the engine on the request; progress gets whole percentages. An empty result means the
// tuning was cancelled before it began.
std::vector<long double> makeTuning(const TuningRequest &request, std::atomic_bool &cancel,
                                    const std::function<void(int)> &progress);
// The same, adding the calls of the recursion to `work` as it goes (see Scale::setWorkCounter).
std::vector<long double> makeTuning(const TuningRequest &request, std::atomic_bool &cancel,
                                    const std::function<void(int)> &progress,
                                    std::atomic<std::int64_t> *work);

// The description of a tuning written as a Scala scale: the scale space and the tuned notes,
// counted from 1 as the user sees them, runs of three or more joined by a dash:
// describeTuning("12edo", {0, 1, 2, 3, 7}) == "12edo, notes 1-4 8, tuned by Corvanth".
QString describeTuning(const QString &scaleSpaceName, const std::vector<int> &notes);
// The notes counted from 1, runs of three or more joined by a dash: {0, 1, 2, 3, 7} gives
// "1-4 8", {4, 5} gives "5 6".
QString noteListText(const std::vector<int> &notes);

// The tuning as the output box shows it, line by line: "Decimal tuning", one ratio a line,
// an empty line, "Cents tuning", one cents value a line; 15 significant digits, and ".0"
// after a number that would show no decimal point (1.0, 1200.0).
QStringList tuningReport(const std::vector<long double> &tuning);
