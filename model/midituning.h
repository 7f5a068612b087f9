#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class FrequencyTable;

// MIDI Tuning Standard messages (system exclusive) of a frequency table. Every byte between
// F0 and F7 is a 7-bit data byte.
namespace midiTuning {

// One key's frequency as the standard writes it: the equal-tempered note at or below the
// pitch (note 69 is 440 Hz) and a 14-bit fraction of the semitone above, one unit being
// 100/16384 cents. 261.6256 Hz is note 60 and fraction 0 to within a unit.
struct KeyFrequency
{
    std::uint8_t note = 0;
    std::uint16_t fraction = 0; // 0 ... 16383

    bool operator==(const KeyFrequency &) const = default;
};

// Pitches outside what the message holds (below note 0, or at 7F 7F 7F, "no change", and
// above) are clamped into it.
KeyFrequency keyFrequency(double hz);
// Semitones above note 0 of 440 Hz tuning: 69 is 440 Hz, 69.5 a quarter tone above.
double semitones(double hz);

// The three bytes of one key: note, the fraction's high 7 bits, its low 7 bits.
QByteArray keyBytes(const KeyFrequency &frequency);

// Device number 7F addresses every device.
constexpr std::uint8_t allDevices = 0x7F;
constexpr int bulkDumpSize = 408;
constexpr int dumpNameSize = 16;

// The dump's name: 16 printable ASCII bytes, padded with spaces; anything else becomes "?".
QByteArray dumpName(const QString &name);

// Bulk tuning dump (non-real-time): F0 7E <device> 08 01 <program> <name> <3 bytes x 128>
// <checksum> F7, 408 bytes. The checksum is the exclusive-or of the bytes from 7E to the last
// frequency byte, in 7 bits. program is taken in 0 ... 127.
QByteArray bulkDump(const FrequencyTable &table, int program, const QString &name);

// Single-note tuning change (real-time): F0 7F <device> 08 02 <program> 01 <key> <3 bytes>
// F7, 12 bytes, one message a key. One key a message is what every receiver takes, and lets
// a sender stop between keys.
QByteArray singleNoteChange(const FrequencyTable &table, int program, int key);
// The 128 messages that retune every key, key 0 first.
std::vector<QByteArray> singleNoteChanges(const FrequencyTable &table, int program);

} // namespace midiTuning
