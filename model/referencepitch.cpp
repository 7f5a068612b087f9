/*
 * Reads and writes one number in QSettings, bounding it in both directions.
 */
#include "model/referencepitch.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {
const char *const settingsKey = "tuning/referencePitchHz";
}

namespace referencePitch {

double load()
{
    bool ok = false;
    const double hz = QSettings().value(settingsKey).toDouble(&ok);
    if (!ok || !std::isfinite(hz) || hz < minimumHz || hz > maximumHz)
        return defaultHz;
    return hz;
}

double store(double hz)
{
    // Comparisons with a NaN are all false, so std::clamp would let it through; infinities end at
    // a limit.
    const double kept = std::isnan(hz) ? defaultHz : std::clamp(hz, minimumHz, maximumHz);
    QSettings().setValue(settingsKey, kept);
    return kept;
}

} // namespace referencePitch
