/*
 * Computes the cells of a scale table one at a time in long double arithmetic and compares them
 * with what a ScaleSpaceModel has cached. referenceCells fills a row-major vector of range * range
 * cells, and firstDifference walks the model in the same order and describes the first mismatch.
 * Nothing is kept between calls.
 */
#include "support/referencetable.h"

#include "model/numbertext.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace testsupport {

QString streamText(long double value, int precision, bool scientific)
{
    std::ostringstream stream;
    // A new stream takes the global locale, which could bring a decimal comma or digit grouping.
    stream.imbue(std::locale::classic());
    stream.precision(precision);
    // In scientific form the precision counts digits after the point, otherwise significant
    // digits: with precision 4, 0.5 becomes 5.0000e-01 or 0.5.
    if (scientific)
        stream << std::scientific;
    stream << value;
    return QString::fromStdString(stream.str());
}

std::vector<ScaleSpaceModel::CellCache>
referenceCells(const ScaleSpace &space, const TableSettings &settings,
               const std::vector<ScaleSpaceModel::CellCache> &kept, int keptRange,
               const NumberFormat &format)
{
    const int range = settings.range;
    // Attenuation 0 gives exponent 10, 50 gives 1 and 100 gives 0.1. The cast matters: in integer
    // division 25 / 50 would be 0.
    const long double exponent = powl(10, 1 - static_cast<long double>(settings.attenuation) / 50);
    std::vector<ScaleSpaceModel::CellCache> cells(std::size_t(range) * range);
    for (int r = 0; r < range; ++r) {
        for (int c = 0; c < range; ++c) {
            auto &cell = cells[std::size_t(r) * range + c];
            if (r < keptRange && c < keptRange) {
                // The kept cells have their own row length: cell (1, 2) is at 15 in a kept table
                // of 13, but at 22 in one of 20.
                cell = kept[std::size_t(r) * keptRange + c];
                continue;
            }
            const long double size = space.getIntervalSize(c, r);
            const long double weight = powl(settings.weightFunction(size), exponent);
            cell.sizeText = settings.displayMode == Cents
                                ? format(1200 * log2l(size), settings.precision, true)
                                : format(size, settings.precision, false);
            cell.weightText = format(weight, settings.precision, true);
            cell.interval = Interval(size, weight);
        }
    }
    return cells;
}

QString firstDifference(const ScaleSpaceModel &model,
                        const std::vector<ScaleSpaceModel::CellCache> &expected,
                        bool compareWeights)
{
    const int range = model.getRange();
    // Comes first because the indexing below relies on equal dimensions.
    if (std::size_t(range) * range != expected.size())
        return QStringLiteral("range %1 for %2 expected cells").arg(range).arg(expected.size());
    // One text serves both the comparison and the message, so a reported difference is visible in
    // its digits.
    const auto number = [](long double value) {
        return QString::fromStdString(exactLongDoubleText(value));
    };
    for (int r = 0; r < range; ++r) {
        for (int c = 0; c < range; ++c) {
            const auto &actual = model.cellCache(r, c);
            const auto &wanted = expected[std::size_t(r) * range + c];
            const QString where = QStringLiteral("(%1, %2): ").arg(r).arg(c);
            if (number(actual.interval.size) != number(wanted.interval.size))
                return where + "size " + number(actual.interval.size) + ", expected " +
                       number(wanted.interval.size);
            if (actual.sizeText != wanted.sizeText)
                return where + "size text " + actual.sizeText + ", expected " + wanted.sizeText;
            if (!compareWeights)
                continue;
            if (number(actual.interval.weight) != number(wanted.interval.weight))
                return where + "weight " + number(actual.interval.weight) + ", expected " +
                       number(wanted.interval.weight);
            if (actual.weightText != wanted.weightText)
                return where + "weight text " + actual.weightText + ", expected " +
                       wanted.weightText;
        }
    }
    return {};
}

} // namespace testsupport
