#pragma once

#include "model/interval.h"

#include <QString>

#include <array>
#include <functional>
#include <utility>

class ScaleSpace;

// From an interval's size (a frequency ratio) to its weight: how strongly a tuning should keep
// that size.
using SizeToWeightFunction = std::function<long double(const long double &)>;

// The named weight functions, in the order of settings::weightFunctionNames:
// "Uniform" (1 for every size) and "Benedetti" (inverseBenedettiHeight).
using WeightFunctionTable = std::array<std::pair<QString, SizeToWeightFunction>, 2>;

WeightFunctionTable populateWeightFunctionsMap();

// 1 / (h * k) for the fraction h/k that approximates |size| through its continued fraction,
// with denominators up to 1,000,000: simple ratios weigh much, irrational ones next to
// nothing. 3/2 gives 1/6, 2 and 0.5 give 0.5, 2^(1/12) stops at 720009/679598 (about 2.04e-12).
// 0 for 0, a NaN, an infinity or a size of 2^63 or more.
long double inverseBenedettiHeight(const long double &size);

// The exponent A of a weight under the table's attenuation setting (0 ... 100): a size's weight
// is f(size)^A with A = 10^(1 - attenuation / 50), so attenuation 50 keeps the function's
// weight, 0 sharpens it (A = 10) and 100 flattens it towards 1 (A = 0.1).
long double attenuationExponent(int attenuation);

// Sizes and weights of the intervals between notes 0 ... count of the scale space, continued
// over as many repetitions as count needs; count = N gives the space's own pattern.
IntervalsPattern makeIntervalsPattern(const ScaleSpace &space,
                                      const SizeToWeightFunction &weightFunction, const int &count);
