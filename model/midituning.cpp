/*
 * Turns a table's frequencies into tuning messages, byte by byte. Both kinds of message take a key
 * along the same path: hertz to semitones, then to a note and fraction, then to three data bytes.
 * The functions keep no state and only read the table. Values between the framing bytes are
 * clamped or masked to 7 bits, since a set top bit would mark a status byte.
 */
#include "model/midituning.h"

#include "model/frequencytable.h"

#include <algorithm>
#include <cmath>

namespace midiTuning {

namespace {

constexpr int fractionSteps = 16384;
// 7F 7F 7F means "no change": the highest pitch is one unit below it.
constexpr double highestSemitones = 127.0 + double(fractionSteps - 2) / fractionSteps;

char dataByte(int value)
{
    return char(value & 0x7F);
}

int programByte(int program)
{
    return std::clamp(program, 0, 127);
}

} // namespace

double semitones(double hz)
{
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

KeyFrequency keyFrequency(double hz)
{
    double pitch = semitones(hz);
    if (!(pitch >= 0))
        pitch = 0; // also a NaN or a non-positive frequency
    pitch = std::min(pitch, highestSemitones);
    int note = int(std::floor(pitch));
    long fraction = std::lround((pitch - note) * fractionSteps);
    // Rounding can reach a whole semitone, which 14 bits can't hold: pitch 59.99999 gives note 59
    // and 16383.84, rounded to 16384, and so becomes note 60, fraction 0. Note 127 never carries,
    // as the cap above leaves it at most 16382.
    if (fraction == fractionSteps) {
        ++note;
        fraction = 0;
    }
    return {std::uint8_t(note), std::uint16_t(fraction)};
}

QByteArray keyBytes(const KeyFrequency &frequency)
{
    QByteArray bytes;
    bytes += dataByte(frequency.note);
    // Half a semitone, 8192, goes out as 40 00: 8192 >> 7 is 64, and the low 7 bits are 0.
    bytes += dataByte(frequency.fraction >> 7);
    bytes += dataByte(frequency.fraction);
    return bytes;
}

QByteArray dumpName(const QString &name)
{
    QByteArray bytes;
    for (const QChar c : name.left(dumpNameSize))
        bytes += (c.unicode() >= 0x20 && c.unicode() < 0x7F) ? char(c.unicode()) : '?';
    return bytes.leftJustified(dumpNameSize, ' ');
}

QByteArray bulkDump(const FrequencyTable &table, int program, const QString &name)
{
    QByteArray message("\xF0\x7E", 2);
    message += char(allDevices);
    message += "\x08\x01";
    message += char(programByte(program));
    message += dumpName(name);
    for (int key = 0; key < FrequencyTable::keyCount; ++key)
        message += keyBytes(keyFrequency(table.hz(key)));
    char checksum = 0;
    // Runs before the checksum and F7 are appended, because it covers everything after F0.
    for (qsizetype i = 1; i < message.size(); ++i)
        checksum ^= message[i];
    message += dataByte(checksum);
    message += '\xF7';
    return message;
}

QByteArray singleNoteChange(const FrequencyTable &table, int program, int key)
{
    QByteArray message("\xF0\x7F", 2);
    message += char(allDevices);
    message += "\x08\x02";
    message += char(programByte(program));
    message += '\x01';
    message += dataByte(key);
    message += keyBytes(keyFrequency(table.hz(key)));
    message += '\xF7';
    return message;
}

std::vector<QByteArray> singleNoteChanges(const FrequencyTable &table, int program)
{
    std::vector<QByteArray> messages;
    messages.reserve(FrequencyTable::keyCount);
    for (int key = 0; key < FrequencyTable::keyCount; ++key)
        messages.push_back(singleNoteChange(table, program, key));
    return messages;
}

} // namespace midiTuning
