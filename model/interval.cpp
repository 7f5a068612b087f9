/*
 * Passes every size and weight given to the constructor or a setter through the clamp, so 0,
 * negative and infinite values are never stored here.
 */
#include "model/interval.h"

Interval::Interval(const long double &size, const long double &weight)
    : size(clampToNormalRange(size)), weight(clampToNormalRange(weight))
{
}

void Interval::setSize(const long double &newSize)
{
    size = clampToNormalRange(newSize);
}

void Interval::setWeight(const long double &newWeight)
{
    weight = clampToNormalRange(newWeight);
}

void Interval::setInterval(const long double &newSize, const long double &newWeight)
{
    setSize(newSize);
    setWeight(newWeight);
}
