#pragma once

// The frequency of note 1 of a tuning, in Hz: what playing and the synthesizer files start
// from. Remembered between runs; 261.6256 Hz (middle C) until the user sets another.
namespace referencePitch {

constexpr double defaultHz = 261.6256;
// The lowest and highest reference the user may set.
constexpr double minimumHz = 8.0;
constexpr double maximumHz = 12000.0;

// The stored reference, or defaultHz when none is stored or what is stored is no frequency.
double load();
// Stores hz clamped into [minimumHz, maximumHz] (defaultHz for a NaN) and returns it.
double store(double hz);

} // namespace referencePitch
