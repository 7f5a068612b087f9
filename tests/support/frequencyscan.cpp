/*
 * Measures the pitch and strength of a partial in recorded samples. hannWindowed() tapers the
 * signal once, and amplitude() then passes over that copy for each frequency asked.
 * scanFrequency() walks a coarse grid to find the highest point, then narrows a bracket around it.
 */
#include "support/frequencyscan.h"

#include <cmath>
#include <numbers>

namespace {

struct Windowed
{
    std::vector<double> samples;
    double windowSum = 0;
};

Windowed hannWindowed(const std::vector<float> &samples)
{
    Windowed windowed;
    const std::size_t count = samples.size();
    for (std::size_t n = 0; n < count; ++n) {
        const double window =
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(n) / double(count - 1));
        windowed.windowSum += window;
        windowed.samples.push_back(window * samples[n]);
    }
    return windowed;
}

// Goertzel's recursion; its end state gives the magnitude at any real frequency, not only at
// the bins of the signal's length.
double amplitude(const Windowed &windowed, int sampleRate, double frequencyHz)
{
    // With one sample the window above is 0 / 0, so such input must end here, before the division
    // by windowSum.
    if (windowed.samples.size() < 2)
        return 0;
    const double omega = 2 * std::numbers::pi * frequencyHz / sampleRate;
    const double coefficient = 2 * std::cos(omega);
    double previous = 0;
    double beforePrevious = 0;
    for (const double sample : windowed.samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double real = previous - beforePrevious * std::cos(omega);
    const double imaginary = beforePrevious * std::sin(omega);
    // A sine of amplitude A at this frequency sums to about A * windowSum / 2, so the scaling
    // undoes both the halving and the window's loss.
    return 2 * std::hypot(real, imaginary) / windowed.windowSum;
}

} // namespace

namespace testsupport {

double amplitudeAt(const std::vector<float> &samples, int sampleRate, double frequencyHz)
{
    return amplitude(hannWindowed(samples), sampleRate, frequencyHz);
}

double scanFrequency(const std::vector<float> &samples, int sampleRate, double expectedHz,
                     double searchCents)
{
    // 1200 cents make an octave: 440 Hz with 50 cents gives about 427.5 to 452.9 Hz.
    const double low = expectedHz * std::exp2(-searchCents / 1200);
    const double high = expectedHz * std::exp2(searchCents / 1200);
    const Windowed windowed = hannWindowed(samples);
    const auto at = [&](double hz) {
        return amplitude(windowed, sampleRate, hz);
    };
    double best = low;
    // Below every real amplitude, so even a silent first step is taken; on silence best stays at
    // low.
    double bestAmplitude = -1;
    for (double hz = low; hz <= high; hz += 0.25) {
        const double value = at(hz);
        if (value > bestAmplitude) {
            bestAmplitude = value;
            best = hz;
        }
    }
    // The main lobe is smooth and has one top: a golden-section search finds it.
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double a = best - 0.25;
    double b = best + 0.25;
    double c = b - ratio * (b - a);
    double d = a + ratio * (b - a);
    double amplitudeC = at(c);
    double amplitudeD = at(d);
    while (b - a > 1e-6) {
        // The golden ratio lets one inner point serve again, so each round costs one new pass;
        // about 28 rounds bring 0.5 Hz below 1e-6.
        if (amplitudeC > amplitudeD) {
            b = d;
            d = c;
            amplitudeD = amplitudeC;
            c = b - ratio * (b - a);
            amplitudeC = at(c);
        } else {
            a = c;
            c = d;
            amplitudeC = amplitudeD;
            d = a + ratio * (b - a);
            amplitudeD = at(d);
        }
    }
    return (a + b) / 2;
}

double centsBetween(double expectedHz, double measuredHz)
{
    return 1200 * std::log2(measuredHz / expectedHz);
}

} // namespace testsupport
