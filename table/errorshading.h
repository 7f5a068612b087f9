#pragma once

#include <QColor>

#include <memory>
#include <optional>

class TuningAnalysis;

// The colours of interval errors, shared by the panel's error map and the table: blue for
// flat, red for sharp, on one scale symmetric about 0, and grey where an interval weighs too
// little for its error to matter.
class ErrorShading
{
public:
    ErrorShading() = default;
    ErrorShading(std::shared_ptr<const TuningAnalysis> analysis, double scaleCents,
                 long double minimumWeight);

    bool isEmpty() const { return !analysis; }
    const TuningAnalysis *shownAnalysis() const { return analysis.get(); }
    double scaleCents() const { return scale; }
    long double minimumWeight() const { return weightThreshold; }

    // The colour of the interval from table note `from` to note `to`, both tuned and
    // different; none for any other cell.
    std::optional<QColor> colourBetweenNotes(int from, int to) const;
    // The colour of an error on this scale; errors beyond it take the end colours.
    QColor colourFor(double errorCents, long double weight) const;

    // White at 0, full blue at -scaleCents, full red at +scaleCents.
    static QColor errorColour(double errorCents, double scaleCents);
    static QColor lightWeightColour();
    // The scale for a largest error: the next of 1, 2, 5, 10, 20, 50 ... cents at or above
    // it, and at least 1 cent: 13.7 gives 20, 0.2 gives 1.
    static double roundedScale(double largestErrorCents);

private:
    std::shared_ptr<const TuningAnalysis> analysis;
    double scale = 1;
    long double weightThreshold = 0;
};
