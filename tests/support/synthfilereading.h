#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Small readers of the synthesizer files, written from the formats' descriptions, to read back
// what the program writes. They read what the program writes and common variations of it;
// anything else gives nothing.
namespace synthfilereading {

struct KeyboardMappingFile
{
    int mapSize = 0;
    int firstKey = 0;
    int lastKey = 0;
    int middleKey = 0;
    int referenceKey = 0;
    double referenceHz = 0;
    int formalOctave = 0;
    std::vector<std::optional<int>> map; // nothing for "x", an unmapped key
};

std::optional<KeyboardMappingFile> readKeyboardMapping(const QByteArray &text);

// The frequency of a key from a Scala scale (cents of pitches 1 ... N, the last the period)
// and a keyboard mapping, as a synthesizer reading the pair computes it; nothing for an
// unmapped key.
std::optional<double> mappedHz(const std::vector<double> &scaleCents,
                               const KeyboardMappingFile &mapping, int key);

struct AnamarkFile
{
    std::vector<std::optional<long long>> roundedCents; // [Tuning], by note
    std::vector<std::optional<double>> exactCents;      // [Exact Tuning], by note
    double baseHz = 8.1757989156437073336;
    QString name;
};

std::optional<AnamarkFile> readAnamark(const QByteArray &text);

} // namespace synthfilereading
