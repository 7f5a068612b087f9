#pragma once

#include "model/autodialrunner.h"

// The automatic dial as the user left it in the window: whether "Auto" is on, where it stops
// and how long it may take, remembered between runs. `corvanth-cli tune --dial auto` takes the
// threshold and the time as its defaults, as --memory takes the window's memory setting.
namespace autoDialPreferences {

// The largest threshold and time budget anyone may set (1200 cents is a whole octave).
constexpr double maximumThresholdCents = 1200;
constexpr double maximumTimeBudgetSeconds = 24 * 3600;

// AutoDialSettings' defaults with the stored threshold and time budget; a stored value that
// is not a number within (0, maximum] (a hand-edited settings file) gives the default.
AutoDialSettings load();
// Stores the threshold and time budget of the settings; the dials they climb are not kept.
void store(const AutoDialSettings &settings);

// Whether the window's "Auto" box was checked; false when nothing is stored.
bool loadEnabled();
void storeEnabled(bool enabled);

// Forgets everything stored, so that the defaults apply again.
void clear();

} // namespace autoDialPreferences
