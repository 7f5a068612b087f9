/*
 * Puts a finished tuning's record into short lines of text: its settings, and how an automatic
 * dial ended. The record is only read.
 */
#include "model/tuningrecord.h"

QString settingsText(const TuningRecord &record)
{
    const QString fixed =
        record.fixedNotes.empty() ? QStringLiteral("none") : noteListText(record.fixedNotes);
    // Each arg call fills the lowest-numbered markers left, so the calls must keep the order of
    // the numbers. The call with three texts fills %3 to %5 at once.
    return QStringLiteral("%1, range %2, notes %3, fixed %4, %5, attenuation %6, dial %7 of %8%9")
        .arg(record.scaleSpaceName)
        .arg(record.range)
        .arg(noteListText(record.request.notes), fixed, record.weightFunction)
        .arg(record.attenuation)
        .arg(record.dial)
        .arg(record.dialMaximum)
        .arg(record.request.unweighted ? QStringLiteral(", unweighted method") : QString());
}

QString autoDialEndText(AutoDialOutcome::End end, const AutoDialSettings &settings)
{
    switch (end) {
    case AutoDialOutcome::End::Settled:
        return QStringLiteral("below %1 cents").arg(settings.thresholdCents, 0, 'g', 6);
    case AutoDialOutcome::End::TopReached:
        return QStringLiteral("dial at its maximum");
    case AutoDialOutcome::End::OutOfTime:
        return QStringLiteral("time budget of %1 s too short for the next dial")
            .arg(settings.timeBudgetSeconds, 0, 'g', 6);
    case AutoDialOutcome::End::Cancelled:
        // Leaves the switch for the return below it, which also serves a value outside the
        // enumeration.
        break;
    }
    return QStringLiteral("cancelled");
}

QString dialStepText(const TuningRecord &record)
{
    if (!record.autoDial || !record.autoDialSettings)
        return {};
    const AutoDialOutcome &outcome = *record.autoDial;
    const QString why = autoDialEndText(outcome.end, *record.autoDialSettings);
    // The pointers refer to steps inside the record, so they hold only while it lives unchanged.
    std::vector<const AutoDialStep *> finished;
    for (const AutoDialStep &step : outcome.steps) {
        if (step.finished)
            finished.push_back(&step);
    }
    // A change needs two finished steps to lie between. With 600 and 650 finished and 700 broken
    // off, the text compares 600 with 650.
    if (finished.size() < 2)
        return QStringLiteral("Auto tried dial %1 only (%2)").arg(record.dial).arg(why);
    const AutoDialStep &last = *finished.back();
    const AutoDialStep &before = *finished[finished.size() - 2];
    return QStringLiteral("Dial %1 to %2 changed no note by more than %3 cents (Auto stopped: %4)")
        .arg(before.dial)
        .arg(last.dial)
        .arg(last.changeCents, 0, 'g', 3)
        .arg(why);
}
