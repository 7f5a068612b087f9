#include "model/intervaltable.h"

#include "model/boundedmemo.h"
#include "model/scalespace.h"
#include "model/weights.h"

#include <algorithm>
#include <cmath>

namespace {

// A cell's numbers as computed, before Interval clamps them.
struct Span
{
    long double size = 1;
    long double weight = 1;
};

class SpanMemo
{
public:
    explicit SpanMemo(const IntervalTable &table)
        : table(table), notes(table.scaleSpace() ? table.scaleSpace()->noteCount() : 0)
    {
    }

    const Span &span(int from, int to)
    {
        return spans.get(SpanKey::of(from, to, notes), [&] {
            const long double size = table.scaleSpaceSize(from, to);
            return Span{size, table.functionWeight(size)};
        });
    }

private:
    const IntervalTable &table;
    const int notes;
    BoundedMemo<SpanKey, Span, SpanKeyHash> spans;
};

} // namespace

IntervalTable::IntervalTable(ScaleSpace *scaleSpace) : space(scaleSpace)
{
    setRange(space ? space->noteCount() + 1 : 0);
    rebuild();
}

void IntervalTable::setRange(int newRange)
{
    if (newRange == current.range || newRange < 0)
        return;
    std::erase_if(current.fixedNotes, [newRange](int note) { return note >= newRange; });
    const int oldRange = current.range;
    std::vector<Interval> resized(std::size_t(newRange) * std::size_t(newRange));
    const int kept = std::min(newRange, oldRange);
    for (int from = 0; from < kept; ++from) {
        for (int to = 0; to < kept; ++to)
            resized[std::size_t(from) * newRange + to] =
                current.cells[std::size_t(from) * oldRange + to];
    }
    current.cells = std::move(resized);
    current.range = newRange;
}

void IntervalTable::setAttenuation(int newAttenuation)
{
    current.previousAttenuation = current.attenuation;
    current.attenuation = newAttenuation;
}

void IntervalTable::setWeightFunction(const WeightFunction &function)
{
    current.weightFunction = function;
    current.weightMode = Function;
}

void IntervalTable::rebuild()
{
    current.cells.assign(current.cells.size(), Interval());
    computeCellsFrom(0);
}

void IntervalTable::computeCellsFrom(int oldRange)
{
    const int range = current.range;
    SpanMemo memo(*this);
    for (int from = 0; from < range; ++from) {
        for (int to = from < oldRange ? oldRange : 0; to < range; ++to) {
            const Span &span = memo.span(from, to);
            // A fresh cell in WeightMode::Arbitrary keeps its default weight, 1.
            const long double weight =
                current.weightMode == Arbitrary ? cell(from, to).weight : span.weight;
            setCell(from, to, Interval(span.size, weight));
        }
    }
}

void IntervalTable::refreshWeights()
{
    const int range = current.range;
    if (current.weightMode == Arbitrary) {
        for (Interval &interval : current.cells)
            interval.setWeight(reattenuatedWeight(interval.weight));
        return;
    }
    SpanMemo memo(*this);
    for (int from = 0; from < range; ++from) {
        for (int to = 0; to < range; ++to)
            setCellWeight(from, to, memo.span(from, to).weight);
    }
}

void IntervalTable::setFixedNotes(const std::vector<int> &notes)
{
    current.fixedNotes.clear();
    for (const int note : notes) {
        if (note < current.range && note != 0)
            current.fixedNotes.push_back(note);
    }
}

void IntervalTable::fixAllNotes()
{
    if (current.range == 1)
        return;
    current.fixedNotes.clear();
    for (int note = 1; note < current.range; ++note)
        current.fixedNotes.push_back(note);
}

Interval IntervalTable::interval(int from, int to) const
{
    if (inRange(from, to))
        return cell(from, to);
    const long double size = scaleSpaceSize(from, to);
    return Interval(size, calculateWeight(size));
}

long double IntervalTable::scaleSpaceSize(int from, int to) const
{
    return space->getIntervalSize(to, from);
}

long double IntervalTable::functionWeight(long double size) const
{
    return functionWeight(size, attenuationExponent(current.attenuation));
}

long double IntervalTable::functionWeight(long double size, long double exponent) const
{
    return powl(current.weightFunction(size), exponent);
}

long double IntervalTable::calculateWeight(long double size) const
{
    if (current.weightMode == Arbitrary)
        return 1;
    return functionWeight(size);
}

long double IntervalTable::reattenuatedWeight(long double weight) const
{
    return powl(powl(weight, 1 / attenuationExponent(current.previousAttenuation)),
                attenuationExponent(current.attenuation));
}
