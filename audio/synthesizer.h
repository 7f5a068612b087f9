#pragma once

#include <array>
#include <cstdint>
#include <mutex>

// Makes the samples of up to 32 notes at once and knows nothing of devices: mono float samples
// in [-1, 1] at a fixed rate. Each voice is a tone of six harmonics falling as 1/k, so that a
// mistuned fifth or third beats audibly, shaped by a raised-cosine attack and release so that no
// note starts or ends with a click; the mix goes through a peak limiter so that a full chord never
// clips. Thread-safe: notes may come from one thread while another renders.
class Synthesizer
{
public:
    static constexpr int defaultSampleRate = 48000;
    static constexpr int maximumVoices = 32;
    // A voice asked to end is faded over this many seconds.
    static constexpr double releaseSeconds = 0.08;
    static constexpr double attackSeconds = 0.01;
    // A voice stolen for a new note fades this fast, so that the new one is heard at once.
    static constexpr double stealSeconds = 0.005;
    // The limiter keeps the mix at or below this level.
    static constexpr float ceiling = 0.9f;

    // Identifies a note between noteOn and noteOff; never reused within one synthesizer.
    using VoiceId = std::int64_t;

    explicit Synthesizer(int sampleRateHz = defaultSampleRate);

    int sampleRate() const { return rate; }

    // Starts a note of frequencyHz (261.6256 is middle C) at a level from 0 to 1. Beyond 32
    // sounding notes the oldest is faded out for it. Frequencies at or above half the sample
    // rate, or not above zero, sound nothing and give no voice (0).
    VoiceId noteOn(double frequencyHz, double level = 1.0);
    // Fades the note out over releaseSeconds; unknown or ended voices are ignored.
    void noteOff(VoiceId voice);
    // Fades every note out.
    void allNotesOff();

    // The master volume, 0 to 1, reached smoothly over a few milliseconds.
    void setVolume(double volume);
    double volume() const;

    // Notes held, not counting those fading out.
    int heldVoiceCount() const;
    // True while the voice makes any sound, its release included.
    bool isSounding(VoiceId voice) const;

    // Writes frameCount samples.
    void render(float *samples, int frameCount);

private:
    static constexpr int harmonicCount = 6;
    // Room for voices fading out next to 32 held ones.
    static constexpr int slotCount = maximumVoices + 16;

    enum class Stage
    {
        Idle,
        Attack,
        Held,
        Release
    };
    struct Voice
    {
        VoiceId id = 0;
        Stage stage = Stage::Idle;
        // Cycles of the fundamental, in [0, 1): double precision keeps the pitch exact to far
        // below a cent over hours.
        double phase = 0;
        double phaseStep = 0;
        int harmonics = 0;
        double gain = 0;
        // The envelope: from startLevel to targetLevel along half a cosine of `length` samples.
        double level = 0;
        double startLevel = 0;
        double targetLevel = 0;
        double position = 0;
        double length = 1;
    };

    void startRamp(Voice &voice, Stage stage, double target, double seconds);
    double nextLevel(Voice &voice);
    Voice *freeSlot();
    Voice *oldestHeld();
    Voice *quietestFading();
    float renderVoice(Voice &voice);

    const int rate;
    mutable std::mutex mutex;
    std::array<Voice, slotCount> voices;
    VoiceId nextId = 1;
    double targetVolume = 0.8;
    double currentVolume = 0.8;
    double limiterEnvelope = 0;
    double limiterRelease;
    double volumeStep;
};
