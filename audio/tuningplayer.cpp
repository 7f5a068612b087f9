/*
 * Turns ratios and tuning steps into frequencies and plays them as timed note-ons and note-offs on
 * the synthesizer, from which the sound output renders. Each timed request calls startSequence for
 * a fresh timer context, then lays out its chords with playFrequencies; destroying that context
 * cancels whatever has not run yet. Notes from startStep stand outside this schedule and are held
 * until something releases them.
 */
#include "audio/tuningplayer.h"

#include "audio/soundoutput.h"
#include "model/referencepitch.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

TuningPlayer::TuningPlayer(QObject *parent)
    : QObject(parent), synth(std::make_unique<Synthesizer>()),
      soundOutput(new SoundOutput(synth.get(), this)), reference(referencePitch::defaultHz)
{
    connect(soundOutput, &SoundOutput::availabilityChanged, this,
            &TuningPlayer::availabilityChanged);
}

// Left to ~QObject, the output would be deleted as a child only after the members, the synthesizer
// among them, were gone.
TuningPlayer::~TuningPlayer()
{
    sequence.reset();
    // The output pulls from the synthesizer: it has to stop first.
    delete soundOutput;
}

void TuningPlayer::setTuning(const PlayableTuning &tuning)
{
    // Notes already sounding or scheduled keep their pitch: their frequencies were worked out when
    // they were asked for.
    played = tuning;
}

void TuningPlayer::setReferencePitch(double hz)
{
    // std::clamp would hand NaN back, as every comparison with it is false.
    const double kept = std::isnan(hz)
                            ? referencePitch::defaultHz
                            : std::clamp(hz, referencePitch::minimumHz, referencePitch::maximumHz);
    if (kept == reference)
        return;
    reference = kept;
    emit referencePitchChanged(reference);
}

double TuningPlayer::frequencyOfStep(int step) const
{
    return reference * played.ratioOfStep(step);
}

bool TuningPlayer::isAvailable() const
{
    return soundOutput->isAvailable();
}

bool TuningPlayer::hasLookedForOutput() const
{
    return soundOutput->hasLooked();
}

QString TuningPlayer::problem() const
{
    return soundOutput->problem();
}

void TuningPlayer::playRatios(const std::vector<double> &ratios, int milliseconds)
{
    std::vector<double> frequencies;
    for (const double ratio : ratios)
        frequencies.push_back(reference * ratio);
    startSequence();
    playFrequencies(0, frequencies, milliseconds);
}

void TuningPlayer::playSteps(const std::vector<int> &steps, int milliseconds)
{
    std::vector<double> frequencies;
    for (const int step : steps)
        frequencies.push_back(frequencyOfStep(step));
    startSequence();
    playFrequencies(0, frequencies, milliseconds);
}

void TuningPlayer::playComparison(double lowerRatio, double tunedSize, double targetSize)
{
    const double lower = reference * lowerRatio;
    startSequence();
    playFrequencies(0, {lower, lower * tunedSize}, comparisonMilliseconds);
    playFrequencies(comparisonMilliseconds + comparisonGapMilliseconds, {lower, lower * targetSize},
                    comparisonMilliseconds);
}

void TuningPlayer::playScale()
{
    if (played.isEmpty())
        return;
    std::vector<int> steps;
    for (int step = 0; step <= played.size(); ++step)
        steps.push_back(step);
    // Starts one below the top so that the turn is not struck twice: size 3 gives 0 1 2 3 2 1 0,
    // with the last note starting at 2100 ms.
    for (int step = played.size() - 1; step >= 0; --step)
        steps.push_back(step);
    startSequence();
    for (std::size_t i = 0; i < steps.size(); ++i)
        playFrequencies(int(i) * scaleStepMilliseconds, {frequencyOfStep(steps[i])},
                        scaleStepMilliseconds);
}

Synthesizer::VoiceId TuningPlayer::startStep(int step)
{
    return synth->noteOn(frequencyOfStep(step));
}

void TuningPlayer::stopNote(Synthesizer::VoiceId voice)
{
    synth->noteOff(voice);
}

void TuningPlayer::stopAll()
{
    // Without this, chords still waiting on timers would sound after the fade.
    sequence.reset();
    synth->allNotesOff();
}

void TuningPlayer::setVolume(double volume)
{
    synth->setVolume(volume);
}

double TuningPlayer::volume() const
{
    return synth->volume();
}

void TuningPlayer::startSequence()
{
    // The notes of a sequence that was cut short end with it.
    if (sequence) {
        // The context outlives its last timer, so this also runs after a sequence that played to
        // its end, and notes held through startStep fade too.
        sequence.reset();
        synth->allNotesOff();
    }
    sequence = std::make_unique<QObject>();
}

void TuningPlayer::at(int milliseconds, const std::function<void()> &action)
{
    // The first chord starts before the caller gets control back, without waiting for the event
    // loop.
    if (milliseconds <= 0) {
        action();
        return;
    }
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, sequence.get(), action);
}

void TuningPlayer::playFrequencies(int atMilliseconds, const std::vector<double> &frequencies,
                                   int milliseconds)
{
    // The voices are known only once started; the stop shares them with the start.
    auto voices = std::make_shared<std::vector<Synthesizer::VoiceId>>();
    at(atMilliseconds, [this, frequencies, voices] { *voices = start(frequencies); });
    // A cancelled sequence never reaches this stop, which is why startSequence and stopAll release
    // the notes themselves.
    at(atMilliseconds + milliseconds, [this, voices] { stop(*voices); });
}

std::vector<Synthesizer::VoiceId> TuningPlayer::start(const std::vector<double> &frequencies)
{
    std::vector<Synthesizer::VoiceId> voices;
    for (const double hz : frequencies)
        voices.push_back(synth->noteOn(hz));
    return voices;
}

void TuningPlayer::stop(const std::vector<Synthesizer::VoiceId> &voices)
{
    // A frequency that noteOn refused left a 0 here, which matches no sounding voice because ids
    // start at 1.
    for (const Synthesizer::VoiceId voice : voices)
        synth->noteOff(voice);
}

// Compiled here: the library takes this layer as object files, without its moc collection.
#include "moc_tuningplayer.cpp"
