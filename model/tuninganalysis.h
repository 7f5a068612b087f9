#pragma once

#include "model/nearestfraction.h"
#include "model/tuningrequest.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

// How well a finished tuning meets the sizes and weights it was made from: per tuned note,
// per pair of tuned notes, and a summary. It is a plain value computed once; the panel, the
// table's shading and the command line only read it.
//
// Notes are the table's note numbers counted from 0 (the headers show them plus one). Pitches
// are measured from the lowest tuned note, as the tuning itself is.
class TuningAnalysis
{
public:
    struct Note
    {
        int note = 0;
        // From the lowest tuned note: a ratio, and the same in cents.
        long double ratio = 1;
        double cents = 0;
        // Within fractionToleranceCents; none when nothing simple is close enough.
        std::optional<Fraction> fraction;
        // From the previous tuned note, in cents; none for the lowest note.
        std::optional<double> stepCents;
        // From the nearest multiple of 100 cents: 701.955 gives +1.955.
        double equalStepDeviation = 0;
    };

    // The interval between the tuned notes at positions low < high of the note list.
    struct IntervalError
    {
        int low = 0;
        int high = 0;
        // Ratios: what the table asked for, and what the tuning gives.
        double target = 1;
        double tuned = 1;
        // Tuned minus target, in cents: positive is sharp, negative flat.
        double errorCents = 0;
        long double weight = 1;
    };

    struct Summary
    {
        // sqrt(sum w e^2 / sum w) over every interval, e in cents; the plain RMS when every
        // weight is 0.
        double weightedRmsCents = 0;
        // The largest |error| and the first interval (in note order) that has it.
        std::optional<std::size_t> largest;
        // Intervals with |error| <= 1 and <= 5 cents.
        std::size_t withinOneCent = 0;
        std::size_t withinFiveCents = 0;
        // The interval from the lowest tuned note that has a note one period (N notes) above
        // it among the tuned notes; none when there is no such pair.
        std::optional<std::size_t> period;
    };

    static constexpr double defaultFractionToleranceCents = 5;
    static constexpr int defaultFractionDenominator = 16;

    TuningAnalysis() = default;
    // The tuning must be the engine's answer to the request: one ratio per note of
    // request.notes. notesPerPeriod is N, the scale space's note count. A tuning of another
    // length than the request's notes gives an empty analysis.
    static TuningAnalysis analyse(const TuningRequest &request,
                                  const std::vector<long double> &tuning, int notesPerPeriod,
                                  double fractionToleranceCents = defaultFractionToleranceCents);

    bool isEmpty() const { return noteRows.empty(); }
    const std::vector<Note> &notes() const { return noteRows; }
    // Ordered by low, then high: (0, 1), (0, 2), ... (1, 2), ...
    const std::vector<IntervalError> &intervals() const { return intervalRows; }
    const Summary &summary() const { return totals; }
    int notesPerPeriod() const { return periodNotes; }
    double fractionToleranceCents() const { return tolerance; }
    // The note list's position of a table note, or none when it was not tuned.
    std::optional<int> positionOf(int note) const;
    // The interval between two tuned positions, low < high.
    std::size_t intervalIndex(int low, int high) const;
    // The error of the interval from table note `from` to table note `to`, both tuned and
    // different: an interval downwards has the negated error of its mirror.
    std::optional<double> errorBetweenNotes(int from, int to) const;
    // The largest |error| among intervals weighing at least minimumWeight, 0 when none does.
    double largestErrorCents(long double minimumWeight = 0) const;

private:
    std::vector<Note> noteRows;
    std::vector<IntervalError> intervalRows;
    // Per table note up to the highest tuned one: its position, or -1.
    std::vector<int> positions;
    Summary totals;
    int periodNotes = 0;
    double tolerance = defaultFractionToleranceCents;
};

// Cents with three decimals and a sign: "+1.955", "-13.686", "0.000".
QString signedCentsText(double cents);
// Cents with three decimals, the sign only when negative: "701.955".
QString centsText(double cents);
// "3/2", or an empty text for none.
QString fractionText(const std::optional<Fraction> &fraction);
// Two table notes as the headers count them: "1-8".
QString notePairText(int lowNote, int highNote);

// The summary as lines of text, as the panel and `corvanth-cli tune --errors` show it.
QStringList summaryLines(const TuningAnalysis &analysis);
// Indices of the `count` intervals of largest |error|, largest first; ties in note order.
std::vector<std::size_t> worstIntervals(const TuningAnalysis &analysis, std::size_t count);
