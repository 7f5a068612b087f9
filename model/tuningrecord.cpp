#include "model/tuningrecord.h"

QString settingsText(const TuningRecord &record)
{
    const QString fixed =
        record.fixedNotes.empty() ? QStringLiteral("none") : noteListText(record.fixedNotes);
    return QStringLiteral("%1, range %2, notes %3, fixed %4, %5, attenuation %6, dial %7 of %8%9")
        .arg(record.scaleSpaceName)
        .arg(record.range)
        .arg(noteListText(record.request.notes), fixed, record.weightFunction)
        .arg(record.attenuation)
        .arg(record.dial)
        .arg(record.dialMaximum)
        .arg(record.request.unweighted ? QStringLiteral(", unweighted method") : QString());
}
