#pragma once

#include <vector>

namespace testsupport {

// The frequency in Hz of the strongest partial within `searchCents` of `expectedHz`, measured
// from mono samples: a Goertzel scan of the Hann-windowed signal in steps of a quarter of a Hz,
// its peak then narrowed down to a millionth of a Hz. Over a second of a steady tone the result
// is exact to far below a hundredth of a cent, as long as no other partial lies within a few Hz.
double scanFrequency(const std::vector<float> &samples, int sampleRate, double expectedHz,
                     double searchCents = 50);

// The amplitude of the windowed signal at frequencyHz, 1 for a full-scale sine.
double amplitudeAt(const std::vector<float> &samples, int sampleRate, double frequencyHz);

// 1200 log2(measured / expected): positive when sharp.
double centsBetween(double expectedHz, double measuredHz);

} // namespace testsupport
