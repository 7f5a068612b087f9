/*
 * Prepares the input of the tuning engine, runs it and words its answer. Notes become a sorted
 * request with a triangle of intervals and the positions of the fixed notes; a fresh Scale is then
 * set up from that request and tuned. Notes count from 0 inside and from 1 in text.
 */
#include "model/tuningrequest.h"

#include "model/intervaltable.h"
#include "model/numbertext.h"
#include "model/scale.h"

#include <algorithm>
#include <cmath>

// The cutoff is (1 - value / maximum) to the exponent, divided by the note count, which must not
// be 0. Dial 0 gives 1 / noteCount, and the maximum gives 0 for fewer than 1024 notes. For 13
// notes the exponent is about 15.49, so dial 500 of 1000 gives about 1.7e-6.
long double cutoffFromDial(int value, int maximum, int noteCount)
{
    const long double k = noteCount;
    const long double m = maximum;
    const long double v = value;
    const long double exponent = 20 * powl((1024 - k) / 1024, 20);
    return powl((m - v) / m, exponent) / k;
}

IntervalsPattern intervalsBetween(std::vector<int> notes, const IntervalSource &intervalOf)
{
    std::sort(notes.begin(), notes.end());
    IntervalsPattern pattern;
    if (notes.size() < 2)
        return pattern;
    pattern.reserve(notes.size() - 1);
    // Row r holds the intervals from note r to each higher note, so three notes give a row of two
    // and a row of one. Repeated notes are not merged.
    for (std::size_t r = 0; r + 1 < notes.size(); ++r) {
        std::vector<Interval> row;
        row.reserve(notes.size() - r - 1);
        for (std::size_t c = r + 1; c < notes.size(); ++c)
            row.push_back(intervalOf(notes[r], notes[c]));
        pattern.push_back(std::move(row));
    }
    return pattern;
}

TuningRequest makeTuningRequest(std::vector<int> notes, const IntervalSource &intervalOf,
                                const std::vector<int> &fixedNotes, long double cutoff,
                                bool uniformWeightFunction)
{
    // The pattern and the fixed positions both follow the sorted order, so sorting comes first:
    // notes 9, 2, 5 with 5 fixed give position 1.
    std::sort(notes.begin(), notes.end());
    TuningRequest request;
    request.pattern = intervalsBetween(notes, intervalOf);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (std::find(fixedNotes.begin(), fixedNotes.end(), notes[i]) != fixedNotes.end())
            request.fixedPositions.push_back(int(i));
    }
    // Moved only now, because the loop above still reads the notes.
    request.notes = std::move(notes);
    request.cutoff = cutoff;
    // One fixed note of the table is enough to rule out the unweighted method, even if it is not
    // among the notes tuned.
    request.unweighted = uniformWeightFunction && fixedNotes.empty();
    return request;
}

TuningRequest makeTuningRequest(std::vector<int> notes, const IntervalTable &table,
                                long double cutoff, bool uniformWeightFunction)
{
    return makeTuningRequest(
        std::move(notes), [&table](int from, int to) { return table.interval(from, to); },
        table.fixedNotes(), cutoff, uniformWeightFunction);
}

// Applies everything in the request but the pattern, which the Scale takes at construction. It has
// to run before tuneScale.
void setUpEngine(Scale &scale, const TuningRequest &request)
{
    scale.setWeightCutoff(request.cutoff);
    scale.setUnweighted(request.unweighted);
    scale.setFixedNotes(request.fixedPositions);
    scale.setMemoryBytes(request.memoryBytes);
}

std::vector<long double> makeTuning(const TuningRequest &request, std::atomic_bool &cancel,
                                    const std::function<void(int)> &progress)
{
    return makeTuning(request, cancel, progress, nullptr);
}

// The engine lives only for this call, while cancel and work belong to the caller and must outlast
// it. A null work means no counter.
std::vector<long double> makeTuning(const TuningRequest &request, std::atomic_bool &cancel,
                                    const std::function<void(int)> &progress,
                                    std::atomic<std::int64_t> *work)
{
    Scale scale(request.pattern, nullptr);
    setUpEngine(scale, request);
    scale.setWorkCounter(work);
    return scale.tuneScale(cancel, progress);
}

namespace {

QString reportLine(long double value)
{
    QString text = QString::fromStdString(formatLongDouble(value, 15, false));
    // A whole number still reads as a decimal: "2" becomes "2.0".
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

// "5" for one note, "5 6" for two, "5-7" for three or more in a row.
QString noteRun(int first, int last)
{
    if (first == last)
        return QString::number(first + 1);
    const QString separator = last == first + 1 ? QStringLiteral(" ") : QStringLiteral("-");
    return QString::number(first + 1) + separator + QString::number(last + 1);
}

} // namespace

QString noteListText(const std::vector<int> &notes)
{
    QStringList runs;
    // Each turn takes the longest run of consecutive notes and jumps past it, so the loop header
    // has no increment. Notes 0, 1, 4, 5, 6 give "1 2 5-7"; the input must ascend for runs to be
    // found.
    for (std::size_t i = 0; i < notes.size();) {
        std::size_t end = i;
        while (end + 1 < notes.size() && notes[end + 1] == notes[end] + 1)
            ++end;
        runs << noteRun(notes[i], notes[end]);
        i = end + 1;
    }
    return runs.join(u' ');
}

QString describeTuning(const QString &scaleSpaceName, const std::vector<int> &notes)
{
    return QStringLiteral("%1, notes %2, tuned by Corvanth")
        .arg(scaleSpaceName, noteListText(notes));
}

QStringList tuningReport(const std::vector<long double> &tuning)
{
    QStringList lines;
    if (tuning.empty())
        return lines;
    lines << QStringLiteral("Decimal tuning");
    for (const long double ratio : tuning)
        lines << reportLine(ratio);
    lines << QString() << QStringLiteral("Cents tuning");
    // 1200 cents make an octave, so ratio 1 gives 0 and ratio 2 gives 1200. The ratios must be
    // above 0.
    for (const long double ratio : tuning)
        lines << reportLine(1200 * log2l(ratio));
    return lines;
}
