#include "audio/synthesizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// One voice at full level peaks below this, so that four notes sound before the limiter acts.
constexpr double voicePeak = 0.2;
// The limiter lets go of a peak over about this many seconds.
constexpr double limiterReleaseSeconds = 0.1;
// Volume changes are spread over this many seconds, so that turning it makes no zipper noise.
constexpr double volumeRampSeconds = 0.01;

} // namespace

Synthesizer::Synthesizer(int sampleRateHz)
    : rate(std::max(sampleRateHz, 1000)),
      limiterRelease(std::exp(-1.0 / (limiterReleaseSeconds * rate))),
      volumeStep(1.0 / (volumeRampSeconds * rate))
{
}

Synthesizer::VoiceId Synthesizer::noteOn(double frequencyHz, double level)
{
    if (!(frequencyHz > 0) || frequencyHz >= rate / 2.0)
        return 0;
    const std::lock_guard lock(mutex);
    int held = 0;
    for (const Voice &voice : voices)
        held += voice.stage == Stage::Attack || voice.stage == Stage::Held;
    if (held >= maximumVoices) {
        if (Voice *stolen = oldestHeld())
            startRamp(*stolen, Stage::Release, 0, stealSeconds);
    }
    Voice *voice = freeSlot();
    if (!voice)
        voice = quietestFading();

    *voice = Voice();
    voice->id = nextId++;
    voice->phaseStep = frequencyHz / rate;
    // Harmonics above 0.45 of the rate would fold back as tones that do not belong.
    double harmonicSum = 0;
    for (int k = 1; k <= harmonicCount && k * frequencyHz < 0.45 * rate; ++k) {
        voice->harmonics = k;
        harmonicSum += 1.0 / k;
    }
    voice->gain = voicePeak / std::max(harmonicSum, 1.0);
    startRamp(*voice, Stage::Attack, std::clamp(level, 0.0, 1.0), attackSeconds);
    return voice->id;
}

void Synthesizer::noteOff(VoiceId id)
{
    const std::lock_guard lock(mutex);
    for (Voice &voice : voices) {
        if (voice.id == id && (voice.stage == Stage::Attack || voice.stage == Stage::Held))
            startRamp(voice, Stage::Release, 0, releaseSeconds);
    }
}

void Synthesizer::allNotesOff()
{
    const std::lock_guard lock(mutex);
    for (Voice &voice : voices) {
        if (voice.stage == Stage::Attack || voice.stage == Stage::Held)
            startRamp(voice, Stage::Release, 0, releaseSeconds);
    }
}

void Synthesizer::setVolume(double volume)
{
    const std::lock_guard lock(mutex);
    targetVolume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
}

double Synthesizer::volume() const
{
    const std::lock_guard lock(mutex);
    return targetVolume;
}

int Synthesizer::heldVoiceCount() const
{
    const std::lock_guard lock(mutex);
    return int(std::count_if(voices.begin(), voices.end(), [](const Voice &voice) {
        return voice.stage == Stage::Attack || voice.stage == Stage::Held;
    }));
}

bool Synthesizer::isSounding(VoiceId id) const
{
    const std::lock_guard lock(mutex);
    return id != 0 && std::any_of(voices.begin(), voices.end(), [id](const Voice &voice) {
               return voice.id == id && voice.stage != Stage::Idle;
           });
}

void Synthesizer::render(float *samples, int frameCount)
{
    const std::lock_guard lock(mutex);
    for (int frame = 0; frame < frameCount; ++frame) {
        double mix = 0;
        for (Voice &voice : voices) {
            if (voice.stage != Stage::Idle)
                mix += renderVoice(voice);
        }
        if (currentVolume < targetVolume)
            currentVolume = std::min(targetVolume, currentVolume + volumeStep);
        else if (currentVolume > targetVolume)
            currentVolume = std::max(targetVolume, currentVolume - volumeStep);
        mix *= currentVolume;

        // The envelope never falls below the sample it follows, so the output never passes
        // the ceiling; it falls slowly, so a chord is turned down, not distorted.
        limiterEnvelope = std::max(std::abs(mix), limiterEnvelope * limiterRelease);
        const double gain = limiterEnvelope > ceiling ? ceiling / limiterEnvelope : 1.0;
        samples[frame] = float(std::clamp(mix * gain, -double(ceiling), double(ceiling)));
    }
}

void Synthesizer::startRamp(Voice &voice, Stage stage, double target, double seconds)
{
    voice.stage = stage;
    voice.startLevel = voice.level;
    voice.targetLevel = target;
    voice.position = 0;
    voice.length = std::max(1.0, seconds * rate);
}

double Synthesizer::nextLevel(Voice &voice)
{
    if (voice.stage != Stage::Attack && voice.stage != Stage::Release)
        return voice.level;
    voice.position += 1;
    const double t = std::min(voice.position / voice.length, 1.0);
    // Half a cosine starts and ends flat: the envelope adds no corner to the waveform.
    const double shape = 0.5 - 0.5 * std::cos(std::numbers::pi * t);
    voice.level = voice.startLevel + (voice.targetLevel - voice.startLevel) * shape;
    if (t >= 1)
        voice.stage = voice.stage == Stage::Attack ? Stage::Held : Stage::Idle;
    return voice.level;
}

Synthesizer::Voice *Synthesizer::freeSlot()
{
    const auto slot = std::find_if(voices.begin(), voices.end(),
                                   [](const Voice &voice) { return voice.stage == Stage::Idle; });
    return slot == voices.end() ? nullptr : &*slot;
}

Synthesizer::Voice *Synthesizer::oldestHeld()
{
    Voice *oldest = nullptr;
    for (Voice &voice : voices) {
        if ((voice.stage == Stage::Attack || voice.stage == Stage::Held) &&
            (!oldest || voice.id < oldest->id))
            oldest = &voice;
    }
    return oldest;
}

Synthesizer::Voice *Synthesizer::quietestFading()
{
    // Only when every slot is busy: many notes stolen within a few milliseconds.
    Voice *quietest = &voices.front();
    for (Voice &voice : voices) {
        if (voice.stage == Stage::Release && voice.level < quietest->level)
            quietest = &voice;
    }
    return quietest;
}

float Synthesizer::renderVoice(Voice &voice)
{
    const double level = nextLevel(voice);
    const double angle = 2 * std::numbers::pi * voice.phase;
    const double first = std::sin(angle);
    const double twiceCosine = 2 * std::cos(angle);
    // sin((k + 1) x) = 2 cos(x) sin(k x) - sin((k - 1) x): one sine and one cosine a sample for
    // all harmonics.
    double previous = 0;
    double current = first;
    double sum = first;
    for (int k = 2; k <= voice.harmonics; ++k) {
        const double next = twiceCosine * current - previous;
        previous = current;
        current = next;
        sum += current / k;
    }
    voice.phase += voice.phaseStep;
    if (voice.phase >= 1)
        voice.phase -= 1;
    return float(sum * voice.gain * level);
}
