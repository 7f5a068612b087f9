/*
 * Turns the errors of a tuning analysis into colours. A pair of table notes is mapped to positions
 * in the analysis, the positions to one stored error and weight, and these, through the weight
 * threshold and the scale, to a colour. Without an analysis the look-up gives no colour, so the
 * caller can paint its usual background.
 */
#include "table/errorshading.h"

#include "model/tuninganalysis.h"

#include <cmath>

namespace {

// A diverging pair that reads apart for most colour-blind eyes, around a near white.
const QColor flatColour(33, 102, 172);
const QColor sharpColour(178, 24, 43);
const QColor neutralColour(247, 247, 247);

QColor mix(const QColor &from, const QColor &to, double share)
{
    const auto channel = [share](int a, int b) {
        return int(std::lround(a + (b - a) * share));
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

} // namespace

ErrorShading::ErrorShading(std::shared_ptr<const TuningAnalysis> analysis, double scaleCents,
                           long double minimumWeight)
    : analysis(std::move(analysis)), scale(scaleCents), weightThreshold(minimumWeight)
{
}

std::optional<QColor> ErrorShading::colourBetweenNotes(int from, int to) const
{
    if (!analysis)
        return std::nullopt;
    const std::optional<int> a = analysis->positionOf(from);
    const std::optional<int> b = analysis->positionOf(to);
    if (!a || !b || *a == *b)
        return std::nullopt;
    // One row serves both directions: it is looked up with the smaller position first, and the
    // sign flips when the cell runs the other way, so (a, b) and (b, a) shade oppositely.
    const TuningAnalysis::IntervalError &row =
        analysis->intervals()[analysis->intervalIndex(std::min(*a, *b), std::max(*a, *b))];
    return colourFor(*a < *b ? row.errorCents : -row.errorCents, row.weight);
}

QColor ErrorShading::colourFor(double errorCents, long double weight) const
{
    if (weight < weightThreshold)
        return lightWeightColour();
    return errorColour(errorCents, scale);
}

QColor ErrorShading::errorColour(double errorCents, double scaleCents)
{
    // Written as a negation so that a NaN scale also ends here.
    if (!(scaleCents > 0) || !std::isfinite(errorCents))
        return neutralColour;
    // On a scale of 20, an error of -5 goes a quarter of the way to blue.
    const double share = std::min(1.0, std::fabs(errorCents) / scaleCents);
    return mix(neutralColour, errorCents < 0 ? flatColour : sharpColour, share);
}

QColor ErrorShading::lightWeightColour()
{
    return QColor(150, 150, 150);
}

double ErrorShading::roundedScale(double largestErrorCents)
{
    if (!(largestErrorCents > 1) || !std::isfinite(largestErrorCents))
        return 1;
    // For 70 the decade is 10; 10, 20 and 50 fall short, so the next decade gives 100.
    double decade = std::pow(10.0, std::floor(std::log10(largestErrorCents)));
    for (;;) {
        for (const double step : {1.0, 2.0, 5.0}) {
            if (step * decade >= largestErrorCents)
                return step * decade;
        }
        decade *= 10;
    }
}
