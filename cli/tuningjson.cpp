/*
 * Renders a tuning for the command line: tuningJson as one JSON document, errorReport as lines of
 * text with tabs between the columns. The settings come from the record, the notes, intervals and
 * summary from the analysis, and nothing here checks that the two belong to the same tuning. Notes
 * are held from 0 and written from 1. The low and high of an interval are positions in
 * analysis.notes(), not note numbers, so they are looked up there before one is added.
 */
#include "cli/tuningjson.h"

#include "model/tuninganalysis.h"
#include "model/tuningrecord.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace {

// Notes 0, 4 and 7 become [1, 5, 8]; no notes give an empty array, not null.
QJsonArray countedFromOne(const std::vector<int> &notes)
{
    QJsonArray array;
    for (const int note : notes)
        array.append(note + 1);
    return array;
}

// The index is a position in analysis.intervals() and is not checked against its size, so it must
// come from the same analysis. Without an index the result is null, which keeps the key in the
// document.
QJsonValue intervalReference(const TuningAnalysis &analysis, std::optional<std::size_t> index)
{
    if (!index)
        return QJsonValue::Null;
    const TuningAnalysis::IntervalError &row = analysis.intervals()[*index];
    // With notes 0, 4 and 7 tuned, a row with low 1 and high 2 is written as from 5 to 8.
    return QJsonObject{{QStringLiteral("from"), analysis.notes()[std::size_t(row.low)].note + 1},
                       {QStringLiteral("to"), analysis.notes()[std::size_t(row.high)].note + 1},
                       {QStringLiteral("errorCents"), row.errorCents}};
}

// thresholdCents, timeBudgetSeconds, end ("settled", "top", "time", "cancelled") and the steps
// tried: {dial, seconds, changeCents (null for the first), finished}.
QJsonObject autoDialJson(const AutoDialOutcome &outcome, const AutoDialSettings &autoDial)
{
    QJsonArray steps;
    for (const AutoDialStep &step : outcome.steps) {
        // A negative change means that there was none to measure and becomes null. A change of 0
        // is a real result and stays a number.
        steps.append(
            QJsonObject{{QStringLiteral("dial"), step.dial},
                        {QStringLiteral("seconds"), step.seconds},
                        {QStringLiteral("changeCents"),
                         step.changeCents >= 0 ? QJsonValue(step.changeCents) : QJsonValue::Null},
                        {QStringLiteral("finished"), step.finished}});
    }
    // Cancelled leaves the switch by the break, so its name is also the fallback at the end.
    const auto endName = [&outcome] {
        switch (outcome.end) {
        case AutoDialOutcome::End::Settled:
            return QStringLiteral("settled");
        case AutoDialOutcome::End::TopReached:
            return QStringLiteral("top");
        case AutoDialOutcome::End::OutOfTime:
            return QStringLiteral("time");
        case AutoDialOutcome::End::Cancelled:
            break;
        }
        return QStringLiteral("cancelled");
    };
    return QJsonObject{{QStringLiteral("thresholdCents"), autoDial.thresholdCents},
                       {QStringLiteral("timeBudgetSeconds"), autoDial.timeBudgetSeconds},
                       {QStringLiteral("end"), endName()},
                       {QStringLiteral("steps"), steps}};
}

} // namespace

QJsonDocument tuningJson(const TuningRecord &record, const TuningAnalysis &analysis)
{
    // QJsonObject keeps its keys sorted, so the order here does not set the order in the output.
    // The cutoff is narrowed to double, the type in which JSON values hold fractions.
    QJsonObject settings{{QStringLiteral("scaleSpace"), record.scaleSpaceName},
                         {QStringLiteral("notesPerPeriod"), record.notesPerPeriod},
                         {QStringLiteral("range"), record.range},
                         {QStringLiteral("notes"), countedFromOne(record.request.notes)},
                         {QStringLiteral("fixed"), countedFromOne(record.fixedNotes)},
                         {QStringLiteral("weightFunction"), record.weightFunction},
                         {QStringLiteral("attenuation"), record.attenuation},
                         {QStringLiteral("dial"), record.dial},
                         {QStringLiteral("dialMaximum"), record.dialMaximum},
                         {QStringLiteral("cutoff"), double(record.request.cutoff)},
                         {QStringLiteral("unweighted"), record.request.unweighted}};
    // Written only when both the outcome and its settings are there; otherwise the key is missing
    // altogether rather than null.
    if (record.autoDial && record.autoDialSettings)
        settings.insert(QStringLiteral("autoDial"),
                        autoDialJson(*record.autoDial, *record.autoDialSettings));

    QJsonArray notes;
    for (const TuningAnalysis::Note &note : analysis.notes()) {
        // A note without a fraction or a step gets null for it, so the objects for all notes have
        // the same keys.
        notes.append(QJsonObject{
            {QStringLiteral("note"), note.note + 1},
            {QStringLiteral("ratio"), double(note.ratio)},
            {QStringLiteral("cents"), note.cents},
            {QStringLiteral("fraction"),
             note.fraction ? QJsonValue(fractionText(note.fraction)) : QJsonValue::Null},
            {QStringLiteral("stepCents"),
             note.stepCents ? QJsonValue(*note.stepCents) : QJsonValue::Null},
            {QStringLiteral("deviationCents"), note.equalStepDeviation}});
    }

    QJsonArray intervals;
    for (const TuningAnalysis::IntervalError &row : analysis.intervals()) {
        intervals.append(
            QJsonObject{{QStringLiteral("from"), analysis.notes()[std::size_t(row.low)].note + 1},
                        {QStringLiteral("to"), analysis.notes()[std::size_t(row.high)].note + 1},
                        {QStringLiteral("target"), row.target},
                        {QStringLiteral("tuned"), row.tuned},
                        {QStringLiteral("errorCents"), row.errorCents},
                        {QStringLiteral("weight"), double(row.weight)}});
    }

    const TuningAnalysis::Summary &totals = analysis.summary();
    // The counts are cast because QJsonValue has no constructor for std::size_t and the conversion
    // would be ambiguous. The largest error and the period drift go through intervalReference and
    // may be null.
    const QJsonObject summary{
        {QStringLiteral("weightedRmsCents"), totals.weightedRmsCents},
        {QStringLiteral("largest"), intervalReference(analysis, totals.largest)},
        {QStringLiteral("withinOneCent"), qint64(totals.withinOneCent)},
        {QStringLiteral("withinFiveCents"), qint64(totals.withinFiveCents)},
        {QStringLiteral("intervalCount"), qint64(analysis.intervals().size())},
        {QStringLiteral("periodDrift"), intervalReference(analysis, totals.period)}};

    return QJsonDocument(QJsonObject{{QStringLiteral("settings"), settings},
                                     {QStringLiteral("notes"), notes},
                                     {QStringLiteral("intervals"), intervals},
                                     {QStringLiteral("summary"), summary}});
}

QStringList errorReport(const TuningAnalysis &analysis, std::size_t count)
{
    QStringList lines{QStringLiteral("Errors")};
    lines << summaryLines(analysis);
    // Holds positions in analysis.intervals(), not the rows themselves. When there are none the
    // report ends after the summary, without an empty table.
    const std::vector<std::size_t> worst = worstIntervals(analysis, count);
    if (worst.empty())
        return lines;
    lines << QString() << QStringLiteral("Worst intervals")
          << QStringLiteral("From\tTo\tTarget (c)\tTuned (c)\tError (c)\tWeight");
    for (const std::size_t index : worst) {
        const TuningAnalysis::IntervalError &row = analysis.intervals()[index];
        // Target and tuned are frequency ratios and are turned into cents here, 3/2 into about
        // 702. The error is in cents already and must not be converted again.
        lines << QStringList{QString::number(analysis.notes()[std::size_t(row.low)].note + 1),
                             QString::number(analysis.notes()[std::size_t(row.high)].note + 1),
                             centsText(1200 * std::log2(row.target)),
                             centsText(1200 * std::log2(row.tuned)),
                             signedCentsText(row.errorCents),
                             QString::number(double(row.weight), 'g', 4)}
                     .join(u'\t');
    }
    return lines;
}
