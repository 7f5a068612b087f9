/*
 * Reads a keyboard mapping or an AnaMark tuning from its text and computes the frequency that a
 * mapping gives a key. The readers go line by line and return nothing at the first value they
 * cannot use. mappedHz takes the mapping with a scale's cents, turns the key and the reference key
 * into cents above the middle key, and scales the reference frequency by their difference.
 */
#include "support/synthfilereading.h"

#include <QList>
#include <QLocale>

#include <cmath>

namespace synthfilereading {

namespace {

std::optional<double> cNumber(const QByteArray &text)
{
    // The C locale reads a decimal point whatever the user's locale is; text left over after the
    // number makes the conversion fail.
    bool ok = false;
    const double value = QLocale::c().toDouble(QString::fromUtf8(text.trimmed()), &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<int> cInteger(const QByteArray &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::optional<KeyboardMappingFile> readKeyboardMapping(const QByteArray &text)
{
    // Holds the first word of each line that is neither blank nor a comment: values 0 to 6 are the
    // header, the rest the map entries.
    std::vector<QByteArray> values;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('!'))
            continue;
        values.push_back(trimmed.split(' ').first());
    }
    if (values.size() < 7)
        return std::nullopt;
    KeyboardMappingFile file;
    const std::optional<int> header[] = {cInteger(values[0]), cInteger(values[1]),
                                         cInteger(values[2]), cInteger(values[3]),
                                         cInteger(values[4])};
    const std::optional<double> hz = cNumber(values[5]);
    const std::optional<int> octave = cInteger(values[6]);
    for (const auto &value : header) {
        if (!value)
            return std::nullopt;
    }
    if (!hz || !octave)
        return std::nullopt;
    file.mapSize = *header[0];
    file.firstKey = *header[1];
    file.lastKey = *header[2];
    file.middleKey = *header[3];
    file.referenceKey = *header[4];
    file.referenceHz = *hz;
    file.formalOctave = *octave;
    // The sign is tested first, as a negative size would wrap in the unsigned comparison. A map of
    // 12 needs exactly 19 values, which also keeps the index below in range.
    if (file.mapSize < 0 || values.size() != std::size_t(7 + file.mapSize))
        return std::nullopt;
    for (int i = 0; i < file.mapSize; ++i) {
        const QByteArray &entry = values[std::size_t(7 + i)];
        if (entry == "x") {
            file.map.push_back(std::nullopt);
            continue;
        }
        const std::optional<int> degree = cInteger(entry);
        if (!degree)
            return std::nullopt;
        file.map.push_back(degree);
    }
    return file;
}

namespace {

// Cents of a scale degree, any integer, with the scale's last pitch as its period.
std::optional<double> degreeCents(const std::vector<double> &scaleCents, int degree)
{
    const int size = int(scaleCents.size());
    if (size == 0)
        return std::nullopt;
    // Rounding down, not towards zero, keeps the remainder in 0 ... size - 1 for negative degrees.
    // With 12 equal steps, degree -1 gives repetition -1 and remainder 11, so 1100 - 1200 = -100
    // cents.
    const int repetitions = int(std::floor(double(degree) / size));
    const int within = degree - repetitions * size;
    // Degree 0 is the unison, which the list leaves out, so degree k is at index k - 1.
    return (within == 0 ? 0.0 : scaleCents[std::size_t(within - 1)]) +
           repetitions * scaleCents.back();
}

// Cents of a key above the middle key: the map repeats every mapSize keys, moved by the
// formal octave's degree each time; a map of size 0 is linear.
std::optional<double> keyCents(const std::vector<double> &scaleCents,
                               const KeyboardMappingFile &mapping, int key)
{
    const int offset = key - mapping.middleKey;
    if (mapping.mapSize == 0)
        return degreeCents(scaleCents, offset);
    // Rounded down as in degreeCents: with a map of 12 and middle key 60, key 59 has offset -1,
    // repetition -1 and entry 11.
    const int repetitions = int(std::floor(double(offset) / mapping.mapSize));
    const int entry = offset - repetitions * mapping.mapSize;
    const std::optional<int> degree = mapping.map[std::size_t(entry)];
    if (!degree)
        return std::nullopt;
    // A formal octave of 0 stands for the scale's last pitch.
    const int octaveDegree =
        mapping.formalOctave == 0 ? int(scaleCents.size()) : mapping.formalOctave;
    const std::optional<double> octave = degreeCents(scaleCents, octaveDegree);
    const std::optional<double> within = degreeCents(scaleCents, *degree);
    if (!octave || !within)
        return std::nullopt;
    return *within + repetitions * *octave;
}

} // namespace

std::optional<double> mappedHz(const std::vector<double> &scaleCents,
                               const KeyboardMappingFile &mapping, int key)
{
    // Both are measured from the middle key, which cancels out in the difference. With 12 equal
    // steps, a linear map and reference key 69 at 440 Hz, middle key 60 lies 900 cents lower, at
    // about 261.63 Hz.
    const std::optional<double> cents = keyCents(scaleCents, mapping, key);
    const std::optional<double> reference = keyCents(scaleCents, mapping, mapping.referenceKey);
    // An unmapped reference key leaves every key without a frequency. Only the asked key has to
    // lie in the first to last range; the reference key may be outside it.
    if (!cents || !reference || key < mapping.firstKey || key > mapping.lastKey)
        return std::nullopt;
    return mapping.referenceHz * std::exp2((*cents - *reference) / 1200);
}

std::optional<AnamarkFile> readAnamark(const QByteArray &text)
{
    AnamarkFile file;
    // All 128 notes start empty, so a note the file doesn't list stays distinguishable from one at
    // 0 cents.
    file.roundedCents.resize(128);
    file.exactCents.resize(128);
    QByteArray section;
    for (const QByteArray &line : text.split('\n')) {
        QByteArray trimmed = line.trimmed();
        const qsizetype comment = trimmed.indexOf(';');
        // The comment goes before the section test, so that a header with a comment behind it
        // still ends in a bracket.
        if (comment >= 0)
            trimmed = trimmed.left(comment).trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            section = trimmed.mid(1, trimmed.size() - 2).toLower();
            continue;
        }
        const qsizetype equals = trimmed.indexOf('=');
        if (equals < 0)
            return std::nullopt;
        const QByteArray key = trimmed.left(equals).trimmed().toLower();
        const QByteArray value = trimmed.mid(equals + 1).trimmed();
        if (section == "info" && key == "name") {
            // Drops the first and last characters, the quotes around the name.
            file.name = QString::fromUtf8(value.mid(1, value.size() - 2));
            continue;
        }
        if (section == "exact tuning" && key == "basefreq") {
            const std::optional<double> hz = cNumber(value);
            if (!hz)
                return std::nullopt;
            file.baseHz = *hz;
            continue;
        }
        // Unknown keys and sections are passed over, while a bad note number or value below
        // refuses the whole file.
        if (!key.startsWith("note ") || (section != "tuning" && section != "exact tuning"))
            continue;
        const std::optional<int> note = cInteger(key.mid(5));
        if (!note || *note < 0 || *note > 127)
            return std::nullopt;
        // This section takes whole cents only, so "100.5" is refused here but read under exact
        // tuning. A note given twice keeps its last value.
        if (section == "tuning") {
            bool ok = false;
            const long long cents = value.toLongLong(&ok);
            if (!ok)
                return std::nullopt;
            file.roundedCents[std::size_t(*note)] = cents;
        } else {
            const std::optional<double> cents = cNumber(value);
            if (!cents)
                return std::nullopt;
            file.exactCents[std::size_t(*note)] = *cents;
        }
    }
    return file;
}

} // namespace synthfilereading
