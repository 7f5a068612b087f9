#include "model/workprogress.h"

#include <algorithm>
#include <cmath>

WorkProgress::WorkProgress(double expectedCalls) : expected(expectedCalls) {}

int WorkProgress::update(std::int64_t callsDone, int notePercent, double elapsedSeconds,
                         bool finished)
{
    if (finished) {
        shownPerMille = 1000;
        left = 0;
        return 100;
    }
    double fraction = 0;
    if (expected > 0) {
        const double ratio = double(std::max<std::int64_t>(callsDone, 0)) / expected;
        // Past 0.9 the rest approaches 1 without reaching it: 0.9 + 0.1 (1 - e^(-(r - 0.9) / 0.1)).
        fraction = ratio <= 0.9 ? ratio : 1.0 - 0.1 * std::exp(-(ratio - 0.9) / 0.1);
    }
    fraction = std::max(fraction, std::clamp(notePercent, 0, 100) / 100.0);
    const int perMille = std::min(int(fraction * 1000), 999);
    shownPerMille = std::max(shownPerMille, perMille);
    const double shown = shownPerMille / 1000.0;
    // A second of running and a hundredth done before the rate means anything.
    left = shown >= 0.01 && elapsedSeconds >= 1 ? elapsedSeconds * (1 - shown) / shown : -1;
    return shownPerMille / 10;
}
