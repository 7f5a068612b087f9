#pragma once

#include "model/intervaltable.h"
#include "model/packedlongdouble.h"
#include "model/scalespace.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// What one change did to a scale space's pattern and an interval table, stored as what it
// changed, so that either side can be made again from the other, bit for bit. Sizes are not
// stored: a cell's size follows from the pattern. Nor are the weights of a side whose weights
// come from the weight function: they follow from the sizes, the function and the attenuation.
// So an edit of one size holds one pattern entry, one weight entry below 1 two cells, and only
// a change that moves every weight by hand (an entry of 1 or more, an attenuation change over
// arbitrary weights, a paste of weights) holds the table's weights, 10 bytes a cell a side.
class TableDelta
{
public:
    // Everything one side is: the pattern of the scale space and the table's state, cells and
    // all.
    struct Table
    {
        SizePattern pattern;
        IntervalTable::State state;
    };
    enum Side
    {
        Before,
        After
    };

    TableDelta() = default;
    TableDelta(const Table &before, const Table &after)
        : TableDelta(before.pattern, before.state, after.pattern, after.state)
    {
    }
    TableDelta(const SizePattern &patternBefore, const IntervalTable::State &before,
               const SizePattern &patternAfter, const IntervalTable::State &after);

    // Nothing the table holds changed. (Weight functions are not compared: the caller knows
    // when it installed another.)
    bool isEmpty() const;
    bool changesPattern() const { return patternBefore || !entryChanges.empty(); }
    // The pattern of `side`, made from the pattern the other side left.
    SizePattern pattern(Side side, const SizePattern &other) const;
    // The state of `side`, made from the state the other side left. Its cells hold the
    // side's weights where they are arbitrary; their sizes, and function weights, are left to
    // be computed from the pattern.
    IntervalTable::State state(Side side, IntervalTable::State other) const;
    // The cells a change of a few cells touched, when that is all it changed: the pairs of
    // base notes (low < high) whose pattern entry changed, and the cells (row-major) whose
    // arbitrary weight changed. Nothing when the whole table has to be computed again: other
    // weight settings or range, another pattern shape, the repetition interval, weights
    // stored whole. The weight function is the caller's to compare.
    struct Cells
    {
        std::vector<std::pair<int, int>> basePairs;
        std::vector<std::uint32_t> weightCells;
    };
    std::optional<Cells> touchedCells() const;
    // The bytes this delta holds, itself included: the capacity of every container it owns.
    std::size_t bytes() const;

private:
    // A state without its cells.
    struct Header
    {
        int range = 0;
        int attenuation = 50;
        int previousAttenuation = 50;
        WeightMode weightMode = Function;
        IntervalTable::WeightFunction weightFunction;
        std::vector<int> fixedNotes;

        bool sameAs(const Header &other) const;
    };
    struct EntryChange
    {
        std::uint32_t row = 0;
        std::uint32_t column = 0;
        PackedLongDouble before;
        PackedLongDouble after;
    };
    // The weights of one side that the other side does not give.
    struct Weights
    {
        // Per changed cell of the common square, in the order of `changedCells`, or per cell of
        // the common square when the change is dense.
        std::vector<PackedLongDouble> common;
        // The cells outside the common square, row-major in the side's own range.
        std::vector<PackedLongDouble> outside;
    };

    static Header headerOf(const IntervalTable::State &state);
    void takeWeights(const IntervalTable::State &before, const IntervalTable::State &after);
    const Header &header(Side side) const { return side == Before ? before : after; }
    const Weights &weights(Side side) const
    {
        return side == Before ? weightsBefore : weightsAfter;
    }

    Header before;
    Header after;
    std::vector<EntryChange> entryChanges;
    // Both whole patterns, when the pattern changed its shape (a note inserted or deleted).
    std::optional<SizePattern> patternBefore;
    std::optional<SizePattern> patternAfter;
    // The rows of the pattern on both sides, when its shape stayed.
    std::size_t patternRows = 0;
    // The square of cells both ranges share.
    int commonRange = 0;
    // Row-major in the common square; unused when every cell is stored.
    std::vector<std::uint32_t> changedCells;
    bool dense = false;
    bool weightsChanged = false;
    Weights weightsBefore;
    Weights weightsAfter;
};
