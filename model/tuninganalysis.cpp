/*
 * Measures how far a tuning lies from the intervals it was asked to meet, and turns the result
 * into text and rankings. analyse() builds the note rows first, then one row per pair of notes,
 * and last the period interval, which needs the note count from the first step. The lookups depend
 * on the pair rows keeping their order by low and then high, since intervalIndex computes a place
 * instead of searching. The text helpers and worstIntervals work from the finished analysis.
 */
#include "model/tuninganalysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

double centsOf(long double ratio)
{
    // The logarithm is taken in long double and narrowed afterwards; a ratio of 3/2 gives 701.955
    // and a ratio of 1 gives 0.
    return double(1200 * log2l(ratio));
}

} // namespace

TuningAnalysis TuningAnalysis::analyse(const TuningRequest &request,
                                       const std::vector<long double> &tuning, int notesPerPeriod,
                                       double fractionToleranceCents)
{
    TuningAnalysis analysis;
    // Set before the checks, so an empty analysis still reports the period and tolerance it was
    // given.
    analysis.periodNotes = notesPerPeriod;
    analysis.tolerance = fractionToleranceCents;
    const std::size_t count = request.notes.size();
    // Anything but the engine's answer to this very request has nothing to compare.
    if (count == 0 || tuning.size() != count || request.pattern.size() + 1 != count ||
        !isTriangular(request.pattern))
        return analysis;

    // Takes the last note as the highest, so the notes must be ascending and not negative. Notes
    // 0, 4, 7 give 8 slots, with positions 0, 1, 2 at those indices and -1 elsewhere.
    analysis.positions.assign(std::size_t(request.notes.back()) + 1, -1);
    analysis.noteRows.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        Note note;
        note.note = request.notes[k];
        note.ratio = tuning[k];
        note.cents = centsOf(tuning[k]);
        note.fraction =
            nearestSimpleFraction(tuning[k], fractionToleranceCents, defaultFractionDenominator);
        // The row for this note is not appended yet, so back() is still the note below.
        if (k > 0)
            note.stepCents = note.cents - analysis.noteRows.back().cents;
        // 386.314 cents rounds to 400 and gives -13.686. Halfway values round away from zero, so
        // 50 gives -50.
        note.equalStepDeviation = note.cents - 100 * std::round(note.cents / 100);
        analysis.positions[std::size_t(note.note)] = int(k);
        analysis.noteRows.push_back(note);
    }

    std::vector<IntervalError> &rows = analysis.intervalRows;
    rows.reserve(count * (count - 1) / 2);
    Summary &summary = analysis.totals;
    long double weightedSquares = 0;
    long double weights = 0;
    long double squares = 0;
    // Starting below zero lets a first error of exactly 0 count as the largest. The strict
    // comparison further down keeps the first of equal errors and passes over NaN.
    double largest = -1;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::vector<Interval> &targets = request.pattern[i];
        for (std::size_t j = i + 1; j < count; ++j) {
            // Row i of the pattern begins at note i + 1, hence the offset.
            const Interval &target = targets[j - i - 1];
            const long double tuned = tuning[j] / tuning[i];
            IntervalError row;
            row.low = int(i);
            row.high = int(j);
            row.target = double(target.size);
            row.tuned = double(tuned);
            // Computed from the long double ratios, not from the narrowed copies in the row. A
            // target of 3/2 tuned to 2^(7/12) gives about -1.955.
            row.errorCents = double(1200 * log2l(tuned / target.size));
            row.weight = target.weight;
            const long double square = (long double)row.errorCents * row.errorCents;
            weightedSquares += target.weight * square;
            weights += target.weight;
            squares += square;
            const double size = std::fabs(row.errorCents);
            if (size > largest) {
                largest = size;
                // The row is appended later, so the current size is the index it will get.
                summary.largest = rows.size();
            }
            // Adds 0 or 1. Both bounds are inclusive, and an error within one cent is counted in
            // both totals.
            summary.withinOneCent += size <= 1;
            summary.withinFiveCents += size <= 5;
            rows.push_back(row);
        }
    }
    // A single note has no pairs, and dividing by their number would fail. Errors 3 and 4 with
    // weights 1 and 3 give sqrt(57 / 4), about 3.775; with both weights 0 the plain form gives
    // sqrt(25 / 2), about 3.536.
    if (!rows.empty()) {
        summary.weightedRmsCents = weights > 0 ? double(sqrtl(weightedSquares / weights))
                                               : double(sqrtl(squares / rows.size()));
    }
    if (notesPerPeriod > 0) {
        for (std::size_t i = 0; i + 1 < count && !summary.period; ++i) {
            // The binary search needs ascending notes. For notes 0, 4, 7, 12 and a period of 12,
            // note 0 finds position 3, which is interval index 2. The loop ends at the first such
            // pair.
            const auto above = std::lower_bound(request.notes.begin() + i + 1, request.notes.end(),
                                                request.notes[i] + notesPerPeriod);
            if (above != request.notes.end() && *above == request.notes[i] + notesPerPeriod)
                summary.period = analysis.intervalIndex(int(i), int(above - request.notes.begin()));
        }
    }
    return analysis;
}

std::optional<int> TuningAnalysis::positionOf(int note) const
{
    // An empty analysis has no positions, so every note gives none.
    if (note < 0 || std::size_t(note) >= positions.size() || positions[std::size_t(note)] < 0)
        return std::nullopt;
    return positions[std::size_t(note)];
}

std::size_t TuningAnalysis::intervalIndex(int low, int high) const
{
    // Rows before `low` hold (K - 1) + (K - 2) + ... + (K - low) intervals.
    const std::size_t k = noteRows.size();
    const std::size_t i = std::size_t(low);
    // With 4 notes, the pair (1,3) gives 4 - 1 + 1 = 4, after (0,1), (0,2), (0,3) and (1,2).
    // Nothing is checked here: the caller must pass 0 <= low < high < K.
    return i * k - i * (i + 1) / 2 + std::size_t(high - low - 1);
}

std::optional<double> TuningAnalysis::errorBetweenNotes(int from, int to) const
{
    const std::optional<int> a = positionOf(from);
    const std::optional<int> b = positionOf(to);
    if (!a || !b || *a == *b)
        return std::nullopt;
    if (*a < *b)
        return intervalRows[intervalIndex(*a, *b)].errorCents;
    // Swapping the two notes inverts both ratios, which flips the sign of the logarithm.
    return -intervalRows[intervalIndex(*b, *a)].errorCents;
}

double TuningAnalysis::largestErrorCents(long double minimumWeight) const
{
    double largest = 0;
    for (const IntervalError &row : intervalRows) {
        // The running maximum comes first in std::max, so a NaN error compares false and is passed
        // over. The default minimum of 0 also admits intervals of weight 0.
        if (row.weight >= minimumWeight)
            largest = std::max(largest, std::fabs(row.errorCents));
    }
    return largest;
}

QString centsText(double cents)
{
    QString text = QString::number(cents, 'f', 3);
    // A small negative value such as -0.0004 rounds to a signed zero, which would suggest a flat
    // error.
    if (text == u"-0.000")
        text = QStringLiteral("0.000");
    return text;
}

QString signedCentsText(double cents)
{
    // Handled first, because the code below would put a plus sign before it.
    if (std::isnan(cents))
        return QStringLiteral("nan");
    const QString text = centsText(cents);
    if (text.startsWith(u'-') || text == u"0.000")
        return text;
    return u'+' + text;
}

QString fractionText(const std::optional<Fraction> &fraction)
{
    if (!fraction)
        return QString();
    return QStringLiteral("%1/%2").arg(fraction->numerator).arg(fraction->denominator);
}

QString notePairText(int lowNote, int highNote)
{
    return QStringLiteral("%1-%2").arg(lowNote + 1).arg(highNote + 1);
}

QStringList summaryLines(const TuningAnalysis &analysis)
{
    QStringList lines;
    if (analysis.isEmpty())
        return lines;
    const TuningAnalysis::Summary &summary = analysis.summary();
    // The rows hold positions in the tuned list, not table notes, so they have to be looked up in
    // notes() before printing.
    const auto pairOf = [&analysis](const TuningAnalysis::IntervalError &row) {
        return notePairText(analysis.notes()[std::size_t(row.low)].note,
                            analysis.notes()[std::size_t(row.high)].note);
    };
    const std::size_t total = analysis.intervals().size();
    lines
        << QStringLiteral("Weighted RMS error: %1 cents").arg(centsText(summary.weightedRmsCents));
    if (summary.largest) {
        const TuningAnalysis::IntervalError &row = analysis.intervals()[*summary.largest];
        lines << QStringLiteral("Largest error: %1 cents, notes %2")
                     .arg(signedCentsText(row.errorCents), pairOf(row));
    } else {
        lines << QStringLiteral("Largest error: none, a single note");
    }
    lines << QStringLiteral("Within 1 cent: %1 of %2 intervals")
                 .arg(summary.withinOneCent)
                 .arg(total);
    lines << QStringLiteral("Within 5 cents: %1 of %2 intervals")
                 .arg(summary.withinFiveCents)
                 .arg(total);
    if (summary.period) {
        const TuningAnalysis::IntervalError &row = analysis.intervals()[*summary.period];
        lines << QStringLiteral("Period drift: %1 cents, notes %2")
                     .arg(signedCentsText(row.errorCents), pairOf(row));
    } else {
        lines << QStringLiteral("Period drift: no two tuned notes a period apart");
    }
    return lines;
}

std::vector<std::size_t> worstIntervals(const TuningAnalysis &analysis, std::size_t count)
{
    const std::vector<TuningAnalysis::IntervalError> &rows = analysis.intervals();
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Must come before the sort: an end point past the last element would be undefined behaviour.
    count = std::min(count, order.size());
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(count), order.end(),
                      [&rows](std::size_t a, std::size_t b) {
                          // An error that is no number ranks below every other.
                          const auto size = [&rows](std::size_t k) {
                              const double error = std::fabs(rows[k].errorCents);
                              // Comparisons with NaN would break the strict ordering the sort
                              // requires; -1 lies below any real absolute error.
                              return std::isnan(error) ? -1.0 : error;
                          };
                          const double x = size(a);
                          const double y = size(b);
                          // The index decides ties, since partial_sort is not stable. Errors 2,
                          // -5, NaN, 5 with a count of 3 give the indices 1, 3, 0.
                          return x != y ? x > y : a < b;
                      });
    // Whatever lies beyond count is in no particular order and is dropped.
    order.resize(count);
    return order;
}
