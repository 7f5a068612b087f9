/*
 * Turns the ratios of a tuning into one frequency per key. make() first checks everything the
 * later steps index or divide by, then copies one period of ratios, extends it periodically over
 * the keys and scales it so that the reference key gets its frequency. Both the raw and the
 * clamped value are kept. A failed check returns a default table with an error text.
 */
#include "model/frequencytable.h"

#include <algorithm>
#include <cmath>

double FrequencyTable::highestHz()
{
    static const double hz = 440.0 * std::exp2((127.0 + 16382.0 / 16384.0 - 69.0) / 12.0);
    return hz;
}

namespace {

bool isKey(int key)
{
    return key >= KeyboardMapping::lowestKey && key <= KeyboardMapping::highestKey;
}

long double floorDivision(long double value, int divisor)
{
    // Rounds down below 0 too, where integer division would round toward 0: -1 over 12 gives -1.
    return std::floor(value / divisor);
}

// The ratio of degree d above note 1, taken periodically.
long double degreeRatio(const std::vector<long double> &ratios, int degrees, long double period,
                        int degree)
{
    const long double repetitions = floorDivision(degree, degrees);
    // Stays within 0 ... degrees - 1: degree -1 of 12 has repetition -1 and lands on 11, whose
    // ratio is then divided by the period once.
    const int within = degree - int(repetitions) * degrees;
    return ratios[std::size_t(within)] * std::pow(period, repetitions);
}

FrequencyTableMaking makingError(const QString &error)
{
    return {FrequencyTable(), error};
}

} // namespace

FrequencyTableMaking FrequencyTable::make(const std::vector<long double> &tuning,
                                          const KeyboardMapping &mapping)
{
    const int noteCount = int(tuning.size());
    if (noteCount < 2)
        return makingError(QStringLiteral("a keyboard needs a tuning of at least two notes"));
    const int periodAt = mapping.periodPositionFor(noteCount);
    // Keeps the copy of the ratios inside the tuning and the divisor in degreeRatio() above 0.
    if (periodAt < 1 || periodAt >= noteCount)
        return makingError(QStringLiteral("the period must be a tuned note after the first"));
    if (!isKey(mapping.keyOfNote1) || !isKey(mapping.referenceKey))
        return makingError(QStringLiteral("keys run from 0 to 127"));
    if (!(mapping.referenceHz > 0) || !std::isfinite(mapping.referenceHz))
        return makingError(QStringLiteral("the reference frequency must be a positive number"));
    for (int k = 1; k <= periodAt; ++k) {
        // The comparison rejects NaN as well, isnormal() infinity and subnormal values. Notes
        // after the period are not checked, as nothing below reads them.
        if (!(tuning[std::size_t(k)] > 0) || !std::isnormal(tuning[std::size_t(k)]))
            return makingError(QStringLiteral("tuned note %1 has no usable ratio").arg(k + 1));
    }

    FrequencyTable table;
    table.keyboard = mapping;
    table.period = periodAt;
    table.periodSize = tuning[std::size_t(periodAt)];
    table.ratios.assign(tuning.begin(), tuning.begin() + periodAt + 1);
    // The loop above starts at 1, so the first ratio is set here rather than taken unchecked.
    table.ratios[0] = 1;

    const long double referenceRatio = degreeRatio(table.ratios, periodAt, table.periodSize,
                                                   mapping.referenceKey - mapping.keyOfNote1);
    const long double lowest = lowestHz;
    const long double highest = highestHz();
    for (int key = 0; key < keyCount; ++key) {
        const long double ratio =
            degreeRatio(table.ratios, periodAt, table.periodSize, key - mapping.keyOfNote1);
        const long double hz = mapping.referenceHz * ratio / referenceRatio;
        table.unclamped[std::size_t(key)] = hz;
        // A NaN from an overflowing period counts as out of range too.
        const bool inRange = hz >= lowest && hz <= highest;
        if (!inRange)
            ++table.clampedCount;
        // A NaN is not below the lowest pitch, so it ends up at the highest.
        table.frequencies[std::size_t(key)] =
            inRange ? double(hz) : double(hz < lowest ? lowest : highest);
    }
    return {table, {}};
}
