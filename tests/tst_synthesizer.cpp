/*
 * Plays notes on a Synthesizer, renders them to sample buffers and measures the result: pitch,
 * partials, jumps between samples, peak level and amplitude at chosen frequencies. Rendering is
 * what moves time forward, so the order of noteOn, render and noteOff calls decides what a buffer
 * holds, and successive buffers continue the same sound. Measurements of a steady tone cut away
 * the beginning, where the attack still changes the level. The last tests leave sound aside and
 * check how PlayableTuning turns step numbers into ratios and reduces a tuning to one period.
 */
#include "audio/playabletuning.h"
#include "audio/synthesizer.h"
#include "support/frequencyscan.h"
#include "support/testsuite.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using Samples = std::vector<float>;

namespace {

constexpr int rate = Synthesizer::defaultSampleRate;

// Rounds to the nearest frame. Buffers and slices use the same rounding, so a slice that ends at
// the rendered length ends exactly at the buffer's end.
int frames(double seconds)
{
    return int(std::lround(seconds * rate));
}

// Advances the synthesizer by the given time, so a second call returns what follows and not the
// same samples again.
Samples render(Synthesizer &synthesizer, double seconds)
{
    Samples samples(std::size_t(frames(seconds)));
    synthesizer.render(samples.data(), int(samples.size()));
    return samples;
}

// The times must be in order and lie within the buffer, because the iterators are not checked.
Samples slice(const Samples &samples, double fromSeconds, double toSeconds)
{
    return Samples(samples.begin() + frames(fromSeconds), samples.begin() + frames(toSeconds));
}

// The largest change from one sample to the next: what a click shows as.
float largestJump(const Samples &samples)
{
    // Starting at index 1 makes buffers of no or one sample give 0. The samples 0, 0.2, -0.1 give
    // 0.3, from the second step.
    float largest = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
    return largest;
}

// Takes magnitudes, so a negative swing counts as much as a positive one; an empty buffer gives 0.
float peak(const Samples &samples)
{
    float largest = 0;
    for (const float sample : samples)
        largest = std::max(largest, std::abs(sample));
    return largest;
}

} // namespace

// Each test that makes sound builds its own Synthesizer, so held voices and volume do not carry
// over from one test or row to the next.
class tst_Synthesizer : public QObject
{
    Q_OBJECT

private slots:
    void voiceFrequency_data();
    void voiceFrequency();
    void dyadFrequencies();
    void harmonics();
    void noClick_data();
    void noClick();
    void fullChordStaysInRange_data();
    void fullChordStaysInRange();
    void stealsTheOldestVoice();
    void volume();
    void unplayableFrequencies_data();
    void unplayableFrequencies();
    void stepRatios_data();
    void stepRatios();
    void playableFromTuning();
};

// The test multiplies the two columns: a cent above 440 Hz is 440 * 2^(1/1200), about 440.254 Hz.
// The ratios include just, 19edo and 22edo intervals, so rounding to 12 equal notes would be
// noticed.
void tst_Synthesizer::voiceFrequency_data()
{
    QTest::addColumn<double>("referenceHz");
    QTest::addColumn<double>("ratio");

    QTest::newRow("note 1 at middle C") << 261.6256 << 1.0;
    QTest::newRow("12edo fifth above middle C") << 261.6256 << std::exp2(7.0 / 12);
    QTest::newRow("just fifth above middle C") << 261.6256 << 1.5;
    QTest::newRow("just third above A 440") << 440.0 << 1.25;
    QTest::newRow("a cent above A 440") << 440.0 << std::exp2(1.0 / 1200);
    QTest::newRow("low A, 19edo step") << 27.5 << std::exp2(1.0 / 19);
    QTest::newRow("septimal seventh above 415 Hz") << 415.0 << 7.0 / 4;
    QTest::newRow("high C, two octaves and a 22edo step") << 1046.5 << 4 * std::exp2(1.0 / 22);
}

void tst_Synthesizer::voiceFrequency()
{
    QFETCH(double, referenceHz);
    QFETCH(double, ratio);
    const double expected = referenceHz * ratio;

    Synthesizer synthesizer;
    // A voice id of 0 means that the note was refused, which would leave only silence to measure.
    QVERIFY(synthesizer.noteOn(expected) != 0);
    // A second of the held tone, after the attack.
    const Samples samples = slice(render(synthesizer, 1.2), 0.1, 1.1);
    const double measured = testsupport::scanFrequency(samples, rate, expected);
    const double error = testsupport::centsBetween(expected, measured);
    // The limit is a twentieth of a cent, about 0.013 Hz at 440 Hz, well below the one-cent row's
    // difference from a plain A.
    QVERIFY2(std::abs(error) < 0.05, qPrintable(QStringLiteral("%1 Hz measured for %2 Hz: %3 cents")
                                                    .arg(measured, 0, 'f', 6)
                                                    .arg(expected, 0, 'f', 6)
                                                    .arg(error)));
}

void tst_Synthesizer::dyadFrequencies()
{
    // Two voices of a fifth, each found at its own pitch: the mix keeps both exact.
    const double lower = 261.6256;
    const double upper = lower * std::exp2(7.0 / 12);
    Synthesizer synthesizer;
    synthesizer.noteOn(lower);
    synthesizer.noteOn(upper);
    const Samples samples = slice(render(synthesizer, 1.2), 0.1, 1.1);
    // Both pitches are sought in the same mixed buffer, so one voice pulling the other off pitch
    // would fail here.
    for (const double expected : {lower, upper}) {
        const double measured = testsupport::scanFrequency(samples, rate, expected);
        QVERIFY2(std::abs(testsupport::centsBetween(expected, measured)) < 0.05,
                 qPrintable(QString::number(measured, 'f', 6)));
    }
}

void tst_Synthesizer::harmonics()
{
    // The partials that make a mistuned fifth or third beat: the k-th at 1/k of the first.
    const double fundamental = 261.6256;
    Synthesizer synthesizer;
    synthesizer.noteOn(fundamental);
    const Samples samples = slice(render(synthesizer, 1.2), 0.1, 1.1);
    const double first = testsupport::amplitudeAt(samples, rate, fundamental);
    for (int k = 2; k <= 6; ++k) {
        const double partial = testsupport::amplitudeAt(samples, rate, k * fundamental);
        // Multiplying by k undoes the 1/k fall: the third partial must be a third of the first,
        // and partial * 3 / first then comes to 1, within one percent.
        QVERIFY2(std::abs(partial * k / first - 1) < 0.01,
                 qPrintable(QStringLiteral("partial %1: %2").arg(k).arg(partial / first)));
    }
    // The series ends at the sixth partial. If it went on, the seventh would stand at about 0.14
    // of the first, far above this limit.
    QVERIFY(testsupport::amplitudeAt(samples, rate, 7 * fundamental) < first / 1000);
}

void tst_Synthesizer::noClick_data()
{
    QTest::addColumn<double>("frequencyHz");
    // When the key is let go, in seconds after it was pressed.
    QTest::addColumn<double>("releaseAt");

    // The 0.5 s rows let go of a steady tone; the short ones let go while the level is still
    // rising, so the release has to start from wherever the attack had got to.
    QTest::newRow("low A, held") << 55.0 << 0.5;
    QTest::newRow("middle C, held") << 261.6256 << 0.5;
    QTest::newRow("high note, held") << 3000.0 << 0.5;
    QTest::newRow("released during the attack") << 261.6256 << 0.003;
    QTest::newRow("low A released during the attack") << 55.0 << 0.006;
}

void tst_Synthesizer::noClick()
{
    QFETCH(double, frequencyHz);
    QFETCH(double, releaseAt);

    // The steady tone of the same voice: the jumps it makes by itself.
    Synthesizer steady;
    steady.noteOn(frequencyHz);
    // This is the yardstick: a high note changes more from sample to sample than a low one, so a
    // fixed limit would not suit every row.
    const float toneJump = largestJump(slice(render(steady, 0.5), 0.1, 0.5));

    Synthesizer synthesizer;
    // A stretch of silence comes first, so that the step into the note's first sample is measured
    // as well.
    Samples samples = render(synthesizer, 0.01);
    const Synthesizer::VoiceId voice = synthesizer.noteOn(frequencyHz);
    const Samples held = render(synthesizer, releaseAt);
    // The pieces are joined into one buffer so that a jump at the moment of noteOff, between two
    // render calls, is not missed.
    samples.insert(samples.end(), held.begin(), held.end());
    synthesizer.noteOff(voice);
    // Rendering runs 0.02 s past the release, so that the voice must have ended and the last
    // sample must be exactly zero.
    const Samples released = render(synthesizer, Synthesizer::releaseSeconds + 0.02);
    samples.insert(samples.end(), released.begin(), released.end());

    QVERIFY(samples.front() == 0);
    // The small factor leaves room for rounding; beyond it, attack and release may not jump more
    // than the steady tone does.
    QVERIFY2(
        largestJump(samples) <= toneJump * 1.0001f,
        qPrintable(
            QStringLiteral("jump %1, the tone itself %2").arg(largestJump(samples)).arg(toneJump)));
    QVERIFY(!synthesizer.isSounding(voice));
    QCOMPARE(samples.back(), 0.0f);
}

void tst_Synthesizer::fullChordStaysInRange_data()
{
    QTest::addColumn<int>("voices");
    QTest::addColumn<int>("stepsApart");

    // The columns give the number of voices and the semitones between neighbours. With 32 voices
    // one step apart the top one is at about 392 Hz; with 0 steps they share one frequency and
    // their levels add up the most.
    QTest::newRow("12-note chromatic chord") << 12 << 1;
    QTest::newRow("32 notes, 12edo from 65 Hz") << 32 << 1;
    QTest::newRow("32 notes in unison") << 32 << 0;
}

void tst_Synthesizer::fullChordStaysInRange()
{
    QFETCH(int, voices);
    QFETCH(int, stepsApart);

    Synthesizer synthesizer;
    synthesizer.setVolume(1);
    for (int voice = 0; voice < voices; ++voice)
        synthesizer.noteOn(65.4064 * std::exp2(voice * stepsApart / 12.0));
    // Equal frequencies are not merged: the unison row must hold 32 voices too.
    QCOMPARE(synthesizer.heldVoiceCount(), voices);
    const Samples samples = render(synthesizer, 1.0);
    QVERIFY2(peak(samples) <= 1.0f, qPrintable(QString::number(peak(samples))));
    QVERIFY(peak(samples) <= Synthesizer::ceiling);
    // Turned down, not silenced.
    QVERIFY(peak(slice(samples, 0.5, 1.0)) > Synthesizer::ceiling / 2);
}

void tst_Synthesizer::stealsTheOldestVoice()
{
    // Quiet notes, so that the limiter adds no tones of its own to the spectrum.
    Synthesizer synthesizer;
    std::vector<Synthesizer::VoiceId> voices;
    // The second argument keeps these notes quiet; the newcomer below leaves it at its default.
    // The first voice, at 110 Hz, is the oldest and the lowest.
    for (int voice = 0; voice < Synthesizer::maximumVoices; ++voice)
        voices.push_back(synthesizer.noteOn(110.0 * std::exp2(voice / 12.0), 0.1));
    render(synthesizer, 0.05);
    QCOMPARE(synthesizer.heldVoiceCount(), Synthesizer::maximumVoices);

    const double newcomerHz = 1500;
    const Synthesizer::VoiceId newcomer = synthesizer.noteOn(newcomerHz);
    QVERIFY(newcomer != 0);
    // The count stays at the maximum, so the newcomer takes a place and does not add one.
    QCOMPARE(synthesizer.heldVoiceCount(), Synthesizer::maximumVoices);
    const Samples samples = render(synthesizer, 1.05);
    // Asked only after more than a second of rendering, which gives the stolen voice time to end.
    // The loop below makes sure that no other voice was taken with it.
    QVERIFY(!synthesizer.isSounding(voices.front()));
    for (std::size_t i = 1; i < voices.size(); ++i)
        QVERIFY(synthesizer.isSounding(voices[i]));
    QVERIFY(synthesizer.isSounding(newcomer));
    // The stolen note is gone from the sound, the newcomer is in it.
    const Samples after = slice(samples, 0.05, 1.05);
    const double newcomerAmplitude = testsupport::amplitudeAt(after, rate, newcomerHz);
    QVERIFY(newcomerAmplitude > 1e-3);
    // The remaining voices have their fundamentals above 110 Hz, so what is left at that frequency
    // can be put down to the stolen note.
    QVERIFY2(testsupport::amplitudeAt(after, rate, 110.0) < newcomerAmplitude / 100,
             qPrintable(QString::number(testsupport::amplitudeAt(after, rate, 110.0))));

    // Letting go of the stolen note's key later touches nobody else.
    synthesizer.noteOff(voices.front());
    QCOMPARE(synthesizer.heldVoiceCount(), Synthesizer::maximumVoices);
}

void tst_Synthesizer::volume()
{
    Synthesizer loud;
    loud.setVolume(1);
    loud.noteOn(440);
    Synthesizer half;
    half.setVolume(0.5);
    half.noteOn(440);
    Synthesizer muted;
    muted.setVolume(0);
    muted.noteOn(440);

    const double full = testsupport::amplitudeAt(slice(render(loud, 0.5), 0.1, 0.5), rate, 440);
    QVERIFY(full > 0.01);
    // Volume scales amplitude linearly: half the setting gives half the amplitude, not half the
    // loudness in decibels.
    QCOMPARE(testsupport::amplitudeAt(slice(render(half, 0.5), 0.1, 0.5), rate, 440) / full, 0.5);
    QCOMPARE(peak(slice(render(muted, 0.5), 0.1, 0.5)), 0.0f);

    // Out of range settings are clamped, not taken.
    muted.setVolume(7);
    QCOMPARE(muted.volume(), 1.0);
    // NaN compares false with both limits, so a plain range check would let it through; it has to
    // end up as silence.
    muted.setVolume(std::nan(""));
    QCOMPARE(muted.volume(), 0.0);
}

void tst_Synthesizer::unplayableFrequencies_data()
{
    QTest::addColumn<double>("frequencyHz");

    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -440.0;
    QTest::newRow("not a number") << std::nan("");
    QTest::newRow("infinite") << HUGE_VAL;
    // The limit itself is excluded: a tone must lie below half the sample rate to be represented
    // in the samples.
    QTest::newRow("half the sample rate") << rate / 2.0;
}

void tst_Synthesizer::unplayableFrequencies()
{
    QFETCH(double, frequencyHz);

    Synthesizer synthesizer;
    // A refusal returns id 0, takes up no voice and leaves the output silent.
    QCOMPARE(synthesizer.noteOn(frequencyHz), Synthesizer::VoiceId(0));
    QCOMPARE(synthesizer.heldVoiceCount(), 0);
    QCOMPARE(peak(render(synthesizer, 0.1)), 0.0f);
}

void tst_Synthesizer::stepRatios_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("ratio");

    // 12 equal notes a period of 2: the literal 2^(step / 12).
    QTest::newRow("note 1") << 0 << 1.0;
    QTest::newRow("fifth") << 7 << std::exp2(7.0 / 12);
    QTest::newRow("a period up") << 12 << 2.0;
    QTest::newRow("fifth a period up") << 19 << std::exp2(19.0 / 12);
    // Negative steps need division that rounds down, where C++ rounds toward zero. Step -1 is note
    // 11 one period lower, 2^(11/12) / 2 or about 0.944; step -25 is -3 * 12 + 11, so 2^(11/12) /
    // 8.
    QTest::newRow("just below note 1") << -1 << std::exp2(-1.0 / 12);
    QTest::newRow("a period down") << -12 << 0.5;
    QTest::newRow("two periods and a note down") << -25 << std::exp2(-25.0 / 12);
}

void tst_Synthesizer::stepRatios()
{
    QFETCH(int, step);
    QFETCH(double, ratio);

    // Only ratios and notes are filled in. The period keeps its default, which has to be 2 for the
    // expected values to come out.
    PlayableTuning tuning;
    for (int note = 0; note < 12; ++note) {
        tuning.ratios.push_back(std::exp2(note / 12.0));
        tuning.notes.push_back(note);
    }
    QVERIFY(std::abs(tuning.ratioOfStep(step) / ratio - 1) < 1e-14);
}

void tst_Synthesizer::playableFromTuning()
{
    // Notes 1, 5, 8 and 13 of a 12-note scale space tuned: a triad and its octave, which
    // is the period as tuned.
    const PlayableTuning triad =
        PlayableTuning::fromTuning({1.0L, 1.25L, 1.5L, 2.01L}, {0, 4, 7, 12}, 12, 2.0);
    // Index 12 falls in the same class as index 0, so it is not kept as a fourth note: its ratio
    // 2.01 becomes the period, ahead of the target 2.0.
    QCOMPARE(triad.notes, (std::vector<int>{0, 4, 7}));
    QCOMPARE(triad.ratios, (std::vector<double>{1.0, 1.25, 1.5}));
    QCOMPARE(triad.period, 2.01);
    // Steps count tuned notes, not places in the scale space: with three notes, step 4 is one
    // period plus the second note, 2.5125.
    QCOMPARE(triad.ratioOfStep(4), 1.25 * 2.01);

    // Notes 5 to 16 tuned from note 5, which lies a target 1.25 above note 1: every class
    // once, the repetitions of notes 1 to 4 brought down by the target period.
    const std::vector<long double> fromFive = {1.0L, 1.2L, 1.6L, 1.7L, 1.8L, 1.9L, 2.0L, 2.1L};
    const PlayableTuning shifted =
        PlayableTuning::fromTuning(fromFive, {4, 5, 12, 13, 16, 17, 18, 19}, 12, 2.0, 1.25);
    // Taken modulo 12 the indices are 4, 5, 0, 1, 4, 5, 6, 7. Classes 4 and 5 occur twice but
    // appear once, and the result is sorted by class.
    QCOMPARE(shifted.notes, (std::vector<int>{0, 1, 4, 5, 6, 7}));
    // Index 12 has ratio 1.6 above note 5; times 1.25 it is 2.0 above note 1, and one target
    // period down gives 1.0.
    QCOMPARE(shifted.ratios.front(), 1.6 * 1.25 / 2);
    // For class 4 the first entry wins: 1.0 * 1.25 is kept, while index 16 would have given 1.8 *
    // 1.25 / 2 = 1.125.
    QCOMPARE(shifted.ratios[2], 1.25);

    // Nothing usable: nothing to play, and the period falls back to an octave.
    const PlayableTuning broken = PlayableTuning::fromTuning({}, {}, 12, std::nan(""));
    QVERIFY(broken.isEmpty());
    // With no notes, a step still gives a neutral ratio of 1.
    QCOMPARE(broken.ratioOfStep(5), 1.0);
    // Zero notes per period leaves no classes to sort notes into, so a valid ratio does not help
    // and the result is empty.
    QVERIFY(PlayableTuning::fromTuning({1.0L}, {0}, 0, 2.0).isEmpty());
}

CORVANTH_TEST_CLASS(tst_Synthesizer)
#include "tst_synthesizer.moc"
