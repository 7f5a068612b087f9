/*
 * Keeps the automatic dial's choices in QSettings, one key per value. Numbers are checked when
 * they are read, not when they are stored, so a value out of range is turned away at the next
 * load.
 */
#include "model/autodialpreferences.h"

#include <QSettings>

namespace {

const char *const thresholdKey = "autoDial/thresholdCents";
const char *const timeBudgetKey = "autoDial/timeBudgetSeconds";
const char *const enabledKey = "autoDial/enabled";

double storedNumber(const QSettings &stored, const char *key, double maximum, double fallback)
{
    bool ok = false;
    // A missing key converts with ok false, just as text that is no number does. With a maximum of
    // 1200, a stored 1200 is kept, while 0 and 1200.5 give the fallback.
    const double value = stored.value(key).toDouble(&ok);
    // The negated test also turns NaN away.
    if (!ok || !(value > 0 && value <= maximum))
        return fallback;
    return value;
}

} // namespace

namespace autoDialPreferences {

AutoDialSettings load()
{
    const QSettings stored;
    AutoDialSettings settings;
    settings.thresholdCents = storedNumber(stored, thresholdKey, maximumThresholdCents,
                                           AutoDialSettings::defaultThresholdCents);
    settings.timeBudgetSeconds = storedNumber(stored, timeBudgetKey, maximumTimeBudgetSeconds,
                                              AutoDialSettings::defaultTimeBudgetSeconds);
    return settings;
}

void store(const AutoDialSettings &settings)
{
    QSettings stored;
    stored.setValue(thresholdKey, settings.thresholdCents);
    stored.setValue(timeBudgetKey, settings.timeBudgetSeconds);
}

bool loadEnabled()
{
    return QSettings().value(enabledKey, false).toBool();
}

void storeEnabled(bool enabled)
{
    QSettings().setValue(enabledKey, enabled);
}

void clear()
{
    QSettings stored;
    // Removed key by key, because clearing the whole QSettings would take the application's other
    // settings along.
    stored.remove(thresholdKey);
    stored.remove(timeBudgetKey);
    stored.remove(enabledKey);
}

} // namespace autoDialPreferences
