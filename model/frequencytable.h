#pragma once

#include "model/keyboardmapping.h"

#include <QString>

#include <array>
#include <vector>

struct FrequencyTableMaking;

// The frequency of every MIDI key for a tuning on a keyboard: what the synthesizer files and
// the MIDI tuning messages are written from.
//
// Key k plays degree d = k - keyOfNote1 of the tuning, taken periodically: with p degrees
// (the notes before the period) and the period ratio P, degree d is ratio[d mod p] times
// P^floor(d / p). The reference key sounds exactly the reference frequency, so
//   hz(k) = referenceHz * R(k - keyOfNote1) / R(referenceKey - keyOfNote1).
// "12edo" tuned unweighted with the defaults gives key 60 at 261.6256 Hz and key 72 at
// 523.2512 Hz.
class FrequencyTable
{
public:
    static constexpr int keyCount = 128;
    // Key 0 of 440 Hz tuning, 440 * 2^(-69/12): the lowest pitch a MIDI tuning message holds.
    static constexpr double lowestHz = 8.1757989156437073336;
    // The highest pitch a MIDI tuning message holds: note 127 and 16382/16384 of a semitone,
    // since 7F 7F 7F means "no change". Just under 13,289.75 Hz, the top of note 127.
    static double highestHz();

    // The table of a tuning: ratios[k] is the ratio of tuned note k above note 0 (ratios[0] is
    // 1). An error when there are fewer than two notes, the period position or a key lies
    // outside its range, the reference is not a positive frequency, or a ratio is not a
    // positive normal number.
    static FrequencyTableMaking make(const std::vector<long double> &ratios,
                                     const KeyboardMapping &mapping);

    // The frequency of a key 0 ... 127 in Hz, clamped into [lowestHz, highestHz()].
    double hz(int key) const { return frequencies[std::size_t(key)]; }
    // The frequency before clamping.
    long double unclampedHz(int key) const { return unclamped[std::size_t(key)]; }
    // Keys whose frequency lay below lowestHz or above highestHz() and were clamped.
    int clampedKeys() const { return clampedCount; }

    const KeyboardMapping &mapping() const { return keyboard; }
    // Position in the tuning of the period note: also the number of degrees in one period.
    int periodPosition() const { return period; }
    // The period as a ratio (2 for an octave).
    long double periodRatio() const { return periodSize; }
    // The ratios of degrees 0 ... periodPosition() - 1, then the period.
    const std::vector<long double> &degreeRatios() const { return ratios; }

private:
    KeyboardMapping keyboard;
    int period = 0;
    long double periodSize = 1;
    std::vector<long double> ratios;
    std::array<double, keyCount> frequencies{};
    std::array<long double, keyCount> unclamped{};
    int clampedCount = 0;
};

struct FrequencyTableMaking
{
    FrequencyTable table;
    QString error; // "the period note 14 is not a tuned note", empty when made

    bool ok() const { return error.isEmpty(); }
};
