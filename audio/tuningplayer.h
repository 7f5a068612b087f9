#pragma once

#include "audio/playabletuning.h"
#include "audio/synthesizer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class SoundOutput;

// Plays a finished tuning at a reference pitch through the system's sound output: single notes,
// chords, an interval as tuned and then at its target size, the scale up through the period and
// back, and held notes for keys. One sequence plays at a time: a new one stops the old.
class TuningPlayer : public QObject
{
    Q_OBJECT

public:
    // How long a note or a chord asked for by a click sounds.
    static constexpr int noteMilliseconds = 1000;
    // The two dyads of a comparison and the silence between them.
    static constexpr int comparisonMilliseconds = 1200;
    static constexpr int comparisonGapMilliseconds = 300;
    // One note of the scale.
    static constexpr int scaleStepMilliseconds = 350;

    explicit TuningPlayer(QObject *parent = nullptr);
    ~TuningPlayer() override;

    void setTuning(const PlayableTuning &tuning);
    const PlayableTuning &tuning() const { return played; }
    // The frequency of note 1 in Hz; kept within what the synthesizer plays well. Every view
    // that names frequencies follows referencePitchChanged.
    void setReferencePitch(double hz);
    double referencePitch() const { return reference; }
    // The frequency of a step of the tuning (PlayableTuning::ratioOfStep) in Hz.
    double frequencyOfStep(int step) const;

    bool isAvailable() const;
    // Whether the output has looked for a device yet (SoundOutput::hasLooked).
    bool hasLookedForOutput() const;
    // Empty while sound can be played; otherwise why not, in one line.
    QString problem() const;

    // A note or a chord of ratios from note 1, for `milliseconds`.
    void playRatios(const std::vector<double> &ratios, int milliseconds = noteMilliseconds);
    // A note or a chord of steps of the tuning.
    void playSteps(const std::vector<int> &steps, int milliseconds = noteMilliseconds);
    // Two notes lowerRatio and lowerRatio * tunedSize from note 1, then the same lower note
    // with lowerRatio * targetSize, so that the ear compares the tuned and the wanted interval.
    void playComparison(double lowerRatio, double tunedSize, double targetSize);
    // The tuned notes from note 1 up to note 1 a period higher and back down.
    void playScale();

    // A note held until stopNote, for a key or a mouse button.
    Synthesizer::VoiceId startStep(int step);
    void stopNote(Synthesizer::VoiceId voice);
    // Ends every note and every sequence, each with its release.
    void stopAll();

    // Master volume, 0 to 1.
    void setVolume(double volume);
    double volume() const;

    Synthesizer &synthesizer() { return *synth; }
    SoundOutput &output() { return *soundOutput; }

signals:
    void availabilityChanged(bool available);
    void referencePitchChanged(double hz);

private:
    void startSequence();
    void at(int milliseconds, const std::function<void()> &action);
    std::vector<Synthesizer::VoiceId> start(const std::vector<double> &frequencies);
    void stop(const std::vector<Synthesizer::VoiceId> &voices);
    void playFrequencies(int atMilliseconds, const std::vector<double> &frequencies,
                         int milliseconds);

    std::unique_ptr<Synthesizer> synth;
    SoundOutput *soundOutput;
    // Parent of the timers of the sequence that plays; deleting it cancels them.
    std::unique_ptr<QObject> sequence;
    PlayableTuning played;
    double reference;
};
