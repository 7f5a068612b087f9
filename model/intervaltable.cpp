/*
 * Keeps a square table of intervals, row by lower note, filled with sizes from the scale space and
 * weights derived from those sizes or, in Arbitrary mode, kept per cell. Whole fills go through a
 * memo that lives for one pass. An edited size is written to the scale space, not to the cell:
 * setSize() returns what it changed, and computeCellsOf() then recomputes the cells that depend on
 * it.
 */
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

// Reads the table's scale space, weight function and attenuation when a key is first asked for, so
// one memo must not be used across a change to any of them.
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
    // One note more than the space has, so that the repetition is in the table: 12 notes give
    // range 13, notes 0 to 12.
    setRange(space ? space->noteCount() + 1 : 0);
    rebuild();
}

// Keeps the cells both ranges share and leaves new ones at size 1 and weight 1; computeCellsFrom()
// with the old range fills those in. A negative or unchanged range does nothing.
void IntervalTable::setRange(int newRange)
{
    if (newRange == current.range || newRange < 0)
        return;
    std::erase_if(current.fixedNotes, [newRange](int note) { return note >= newRange; });
    const int oldRange = current.range;
    std::vector<Interval> resized(std::size_t(newRange) * std::size_t(newRange));
    // A restored state whose cells do not fill its range keeps nothing rather than reading
    // past their end.
    const bool holdsOld = std::size_t(oldRange) * std::size_t(oldRange) <= current.cells.size();
    const int kept = holdsOld ? std::min(newRange, oldRange) : 0;
    for (int from = 0; from < kept; ++from) {
        // The row length changes, so cells are moved one by one: from range 13 to 25, cell (1, 2)
        // goes from index 15 to 27.
        for (int to = 0; to < kept; ++to)
            resized[std::size_t(from) * newRange + to] =
                current.cells[std::size_t(from) * oldRange + to];
    }
    current.cells = std::move(resized);
    current.range = newRange;
}

void IntervalTable::setAttenuation(int newAttenuation)
{
    // reattenuatedWeight() needs the attenuation the stored weights were made with. In Arbitrary
    // mode refreshWeights() therefore has to run once after each call, before the next one
    // overwrites it.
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
    resetCells();
    computeCellsFrom(0);
}

void IntervalTable::computeCellsFrom(int oldRange)
{
    const int range = current.range;
    SpanMemo memo(*this);
    for (int from = 0; from < range; ++from) {
        // Old rows need only their new columns, new rows need all: growing from 13 to 25, row 5
        // starts at column 13 and row 13 at column 0.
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
    // Arbitrary weights cannot be derived from the sizes, so each is converted from its own stored
    // value.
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
    // With range 1 the list stays as it was, while range 0 leaves it empty.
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
    // Cells outside the table are computed on every call and not stored; in Arbitrary mode their
    // weight is 1.
    const long double size = scaleSpaceSize(from, to);
    return Interval(size, calculateWeight(size));
}

long double IntervalTable::scaleSpaceSize(int from, int to) const
{
    // The scale space takes the upper note first.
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
    // The inner power undoes the old exponent, the outer one applies the new: going from exponent
    // 2 to 3, weight 4 becomes 2 and then 8.
    return powl(powl(weight, 1 / attenuationExponent(current.previousAttenuation)),
                attenuationExponent(current.attenuation));
}

IntervalTable::SizeEdit IntervalTable::setSize(int from, int to, long double size)
{
    const int n = space ? space->noteCount() : 0;
    const int span = to - from;
    if (n == 0 || span == 0)
        return {};
    if (span % n == 0) {
        // The cell spans span / n periods, so the period is that root of the size: 12 notes, span
        // 24 and size 4 give 4^(12/24) = 2. A negative span inverts the size as well.
        const long double period =
            powl(size, static_cast<long double>(n) / static_cast<long double>(span));
        space->setIntervalSize(n, 0, period);
        return {SizeEdit::Repetition, 0, 0};
    }

    const long double current = space->getIntervalSize(to, from);
    long double ratio = size / current;
    int low = space->getBaseNote(from);
    int high = space->getBaseNote(to);
    const bool upward = low < high;
    if (!upward) {
        std::swap(low, high);
        // A downward cell holds periods divided by the entry, so the entry changes by the inverse
        // factor. With 12 notes, period 2 and entry 1.5 from 0 to 7, cell 7 to 12 is 4/3; setting
        // it to 1.6 gives factor 1.2 and entry 1.5 / 1.2 = 1.25, and 2 / 1.25 is 1.6.
        ratio = 1 / ratio;
    }
    long double entry = space->getIntervalSize(high, low) * ratio;
    if (current == 0 || !std::isfinite(current)) {
        // No factor turns 0, infinity or NaN into the new size, and the cell would stay stuck
        // there: the entry is set so that the cell's P^d times it (or over it) is the size.
        const long double periods = space->repetitionIntervalSize(to / n - from / n);
        entry = upward ? size / periods : periods / size;
    }
    space->setIntervalSize(high, low, entry);
    return {SizeEdit::Entry, low, high};
}

void IntervalTable::computeCellsOf(const SizeEdit &edit)
{
    switch (edit.kind) {
    case SizeEdit::Nothing:
        return;
    case SizeEdit::Repetition:
        // The period enters cells all over the table, so no smaller set will do.
        rebuild();
        return;
    case SizeEdit::Entry:
        break;
    }
    const int n = space->noteCount();
    // Visits every pair of notes that repeats the two base notes, in both directions. With 12
    // notes, range 25 and entry 0 to 7, i is 0, 12, 24 and j is 7, 19, which makes 12 cells.
    for (int i = edit.low; i < current.range; i += n) {
        for (int j = edit.high; j < current.range; j += n) {
            computeCell(i, j);
            computeCell(j, i);
        }
    }
}

void IntervalTable::computeCell(int from, int to)
{
    const long double size = scaleSpaceSize(from, to);
    // An Arbitrary weight belongs to the cell and outlives a change of its size.
    const long double weight =
        current.weightMode == Arbitrary ? cell(from, to).weight : functionWeight(size);
    setCell(from, to, Interval(size, weight));
}
