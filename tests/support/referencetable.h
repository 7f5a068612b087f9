#pragma once

#include "model/scalespace.h"
#include "table/scalespacemodel.h"

#include <QString>

#include <functional>
#include <vector>

namespace testsupport {

// The plain way to write a number: a fresh std::ostringstream in the classic locale with the
// given precision, scientific when asked, general otherwise. ldtqs must give the same text.
QString streamText(long double value, int precision, bool scientific);

// The settings a table's cells depend on in WeightMode::Function.
struct TableSettings
{
    int range = 13;
    int precision = 4;
    DisplayMode displayMode = Decimal;
    std::function<long double(long double)> weightFunction = [](long double) {
        return 1.0L;
    };
    int attenuation = 50;
};

// How a number becomes text: value, precision, scientific.
using NumberFormat = std::function<QString(long double, int, bool)>;

// Every cell of the table computed on its own, each text formatted on its own (by default from
// its own stream): the size from note r to note c, the weight f(size)^(10^(1 - attenuation /
// 50)), both texts from the values before they are clamped. The cells of `kept` inside its
// first keptRange rows and columns are copied instead, as a table that grows keeps them.
std::vector<ScaleSpaceModel::CellCache>
referenceCells(const ScaleSpace &space, const TableSettings &settings,
               const std::vector<ScaleSpaceModel::CellCache> &kept = {}, int keptRange = 0,
               const NumberFormat &format = streamText);

// Where the model's cache differs from the given cells ("(3, 4): weight text 1.0000e+00, expected
// 5.0000e-01"), or an empty text when every cell agrees bit for bit.
QString firstDifference(const ScaleSpaceModel &model,
                        const std::vector<ScaleSpaceModel::CellCache> &expected,
                        bool compareWeights = true);

} // namespace testsupport
