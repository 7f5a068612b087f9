#pragma once

#include <limits>
#include <vector>

// Clamps a size or weight into the positive normal range of long double: below the smallest
// normal value gives that value, above the largest finite one gives that one. A NaN passes
// unchanged. clampToNormalRange(0) == 2^-16382.
inline long double clampToNormalRange(long double value)
{
    constexpr long double lowest = std::numeric_limits<long double>::min();
    constexpr long double highest = std::numeric_limits<long double>::max();
    if (value < lowest)
        return lowest;
    if (value > highest)
        return highest;
    return value;
}

// One interval between two notes: its size, a frequency ratio from the lower note to the
// upper one (1.5 for a just fifth), and its weight, how much that size matters to a tuning.
// Both are clamped into the positive normal range whenever they are stored.
class Interval
{
public:
    Interval() = default;
    Interval(const long double &size, const long double &weight);

    void setSize(const long double &size);
    void setWeight(const long double &weight);
    void setInterval(const long double &size, const long double &weight);

    long double size = 1;
    long double weight = 1;
};

// Sizes and weights of the intervals between the notes 0 ... R of a tuning: row i, entry k is
// the interval from note i up to note i + k + 1, so row i has R - i entries.
using IntervalsPattern = std::vector<std::vector<Interval>>;

// Whether row r of a matrix of n rows has exactly n - r entries, for every r. An empty matrix
// is triangular.
template <typename Matrix> bool isTriangular(const Matrix &matrix)
{
    const std::size_t rows = matrix.size();
    for (std::size_t r = 0; r < rows; ++r) {
        if (matrix[r].size() != rows - r)
            return false;
    }
    return true;
}
