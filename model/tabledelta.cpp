/*
 * Stores what differs between two snapshots of an interval table, each a size pattern with a
 * state, so that either one can be rebuilt from the other. The constructor compares the patterns
 * entry by entry and then hands the states to takeWeights, which keeps weights for the sides in
 * Arbitrary mode. pattern and state reverse this: each takes the data of the opposite side and
 * overwrites what differs. touchedCells narrows the change to single cells where that is possible.
 * Sizes inside the states are not recorded; they are left to the pattern.
 */
#include "model/tabledelta.h"

#include <algorithm>

namespace {

bool sameShape(const SizePattern &a, const SizePattern &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t row = 0; row < a.size(); ++row) {
        if (a[row].size() != b[row].size())
            return false;
    }
    return true;
}

// Heap bytes of a stored pattern, by capacity rather than size; 0 when none is stored.
std::size_t patternBytes(const std::optional<SizePattern> &pattern)
{
    if (!pattern)
        return 0;
    std::size_t bytes = pattern->capacity() * sizeof(std::vector<long double>);
    for (const std::vector<long double> &row : *pattern)
        bytes += row.capacity() * sizeof(long double);
    return bytes;
}

template <typename T> std::size_t vectorBytes(const std::vector<T> &vector)
{
    return vector.capacity() * sizeof(T);
}

// Calls visit(row, column) for every cell of a table of `range` outside the top-left square of
// `common`, row-major.
template <typename Visit> void forEachOutside(int range, int common, Visit visit)
{
    // With range 3 and common 2 the visits are (0,2), (1,2), (2,0), (2,1), (2,2), the 9 - 4 cells
    // left over; with range equal to common there are none. Weights are stored and restored by
    // position in this order, so both passes must use it.
    for (int row = 0; row < range; ++row) {
        for (int column = row < common ? common : 0; column < range; ++column)
            visit(row, column);
    }
}

} // namespace

// Compares the scalar settings and the fixed notes, whose order and duplicates count.
// weightFunction takes no part.
bool TableDelta::Header::sameAs(const Header &other) const
{
    // Note 0 is fixed in every tuning: listed or not, the table is the same.
    const auto withoutNoteZero = [](std::vector<int> notes) {
        std::erase(notes, 0);
        return notes;
    };
    return range == other.range && attenuation == other.attenuation &&
           previousAttenuation == other.previousAttenuation && weightMode == other.weightMode &&
           withoutNoteZero(fixedNotes) == withoutNoteZero(other.fixedNotes);
}

TableDelta::Header TableDelta::headerOf(const IntervalTable::State &state)
{
    return {state.range,      state.attenuation,    state.previousAttenuation,
            state.weightMode, state.weightFunction, state.fixedNotes};
}

// Patterns of different shape have no entries to pair up, so both are stored whole; a filled
// patternBefore marks that case for the other methods.
TableDelta::TableDelta(const SizePattern &from, const IntervalTable::State &stateBefore,
                       const SizePattern &to, const IntervalTable::State &stateAfter)
    : before(headerOf(stateBefore)), after(headerOf(stateAfter))
{
    if (!sameShape(from, to)) {
        patternBefore = from;
        patternAfter = to;
    } else {
        // touchedCells needs the row count to recognise the repetition interval.
        patternRows = from.size();
        for (std::size_t row = 0; row < from.size(); ++row) {
            for (std::size_t column = 0; column < from[row].size(); ++column) {
                if (!PackedLongDouble::sameBits(from[row][column], to[row][column]))
                    entryChanges.push_back({std::uint32_t(row), std::uint32_t(column),
                                            from[row][column], to[row][column]});
            }
        }
        entryChanges.shrink_to_fit();
    }
    takeWeights(stateBefore, stateAfter);
}

// Fills one list of changed cells for both sides, and for each side in Arbitrary mode its own
// weights. The square both ranges share is stored either densely or by changed cell; cells beyond
// it are stored in full, as the other side has no counterpart for them.
void TableDelta::takeWeights(const IntervalTable::State &from, const IntervalTable::State &to)
{
    commonRange = std::min(from.range, to.range);
    const bool keepBefore = from.weightMode == Arbitrary;
    const bool keepAfter = to.weightMode == Arbitrary;
    // Function weights on both sides follow from the sizes alone.
    if (!keepBefore && !keepAfter)
        return;
    const auto weightOf = [](const IntervalTable::State &state, int row, int column) {
        return state.cells[std::size_t(row) * std::size_t(state.range) + std::size_t(column)]
            .weight;
    };

    // The indices count along rows of the common square, not of either table, so they are split
    // again with common as the divisor.
    const int common = commonRange;
    for (int row = 0; row < common; ++row) {
        for (int column = 0; column < common; ++column) {
            if (!PackedLongDouble::sameBits(weightOf(from, row, column), weightOf(to, row, column)))
                changedCells.push_back(std::uint32_t(row) * std::uint32_t(common) +
                                       std::uint32_t(column));
        }
    }
    // Recorded now because the list is emptied below when the dense form is chosen, and isEmpty
    // still has to know.
    weightsChanged = !changedCells.empty();
    // A list of changed cells costs an index beside each stored weight; past the point where
    // that outweighs the square, every cell is stored in order instead.
    const std::size_t sides = std::size_t(keepBefore) + std::size_t(keepAfter);
    const std::size_t perWeight = sizeof(PackedLongDouble);
    const std::size_t squareCells = std::size_t(common) * std::size_t(common);
    // With packed weights of 10 bytes and both sides kept, a changed cell costs 4 + 20 bytes
    // against 20 for each cell of the square. For a common range of 12 that is 24 n > 2880, so the
    // dense form starts at 121 changed cells of 144.
    dense = changedCells.size() * (sizeof(std::uint32_t) + sides * perWeight) >
            squareCells * sides * perWeight;

    const auto keep = [&](const IntervalTable::State &state, Weights &weights) {
        if (dense) {
            weights.common.reserve(squareCells);
            for (int row = 0; row < common; ++row) {
                for (int column = 0; column < common; ++column)
                    weights.common.push_back(weightOf(state, row, column));
            }
        } else {
            weights.common.reserve(changedCells.size());
            for (const std::uint32_t cell : changedCells)
                weights.common.push_back(weightOf(state, int(cell / std::uint32_t(common)),
                                                  int(cell % std::uint32_t(common))));
        }
        forEachOutside(state.range, common, [&](int row, int column) {
            weights.outside.push_back(weightOf(state, row, column));
        });
        weights.outside.shrink_to_fit();
    };
    if (keepBefore)
        keep(from, weightsBefore);
    if (keepAfter)
        keep(to, weightsAfter);
    if (dense) {
        changedCells.clear();
        changedCells.shrink_to_fit();
    }
}

bool TableDelta::isEmpty() const
{
    return before.sameAs(after) && entryChanges.empty() && !patternBefore && !weightsChanged;
}

// `other` is the pattern of the opposite side. It is ignored when whole patterns are stored;
// otherwise it supplies every unchanged entry, and a change that falls outside its shape is
// skipped.
SizePattern TableDelta::pattern(Side side, const SizePattern &other) const
{
    if (patternBefore)
        return side == Before ? *patternBefore : *patternAfter;
    SizePattern pattern = other;
    for (const EntryChange &change : entryChanges) {
        if (change.row < pattern.size() && change.column < pattern[change.row].size())
            pattern[change.row][change.column] = side == Before ? change.before : change.after;
    }
    return pattern;
}

// `other` is the state of the opposite side, whose cells supply everything that was not stored.
IntervalTable::State TableDelta::state(Side side, IntervalTable::State other) const
{
    const Header &target = header(side);
    IntervalTable::State state = std::move(other);
    const int range = target.range;
    const int common = commonRange;
    // A new range changes the row stride, so the common cells move: from range 2 to 3, cell (1,0)
    // goes from index 2 to index 3. This has to precede the assignment of state.range, which still
    // holds the old stride here. Cells outside the common square start as default Intervals.
    if (state.range != range) {
        std::vector<Interval> cells(std::size_t(range) * std::size_t(range));
        for (int row = 0; row < common; ++row) {
            for (int column = 0; column < common; ++column)
                cells[std::size_t(row) * range + column] =
                    state.cells[std::size_t(row) * state.range + column];
        }
        state.cells = std::move(cells);
    }
    state.range = range;
    state.attenuation = target.attenuation;
    state.previousAttenuation = target.previousAttenuation;
    state.weightMode = target.weightMode;
    state.weightFunction = target.weightFunction;
    state.fixedNotes = target.fixedNotes;
    // No weights are stored for such a side: the cells keep those of `other`, and their sizes are
    // likewise not updated here.
    if (target.weightMode != Arbitrary)
        return state;

    const Weights &kept = weights(side);
    const auto cellAt = [&](int row, int column) -> Interval & {
        return state.cells[std::size_t(row) * std::size_t(range) + std::size_t(column)];
    };
    if (dense) {
        std::size_t next = 0;
        for (int row = 0; row < common; ++row) {
            for (int column = 0; column < common; ++column)
                cellAt(row, column).weight = kept.common[next++];
        }
    } else {
        for (std::size_t k = 0; k < changedCells.size(); ++k) {
            const std::uint32_t cell = changedCells[k];
            cellAt(int(cell / std::uint32_t(common)), int(cell % std::uint32_t(common))).weight =
                kept.common[k];
        }
    }
    // Does nothing unless this side has the larger range.
    std::size_t next = 0;
    forEachOutside(range, common,
                   [&](int row, int column) { cellAt(row, column).weight = kept.outside[next++]; });
    return state;
}

// Gives nullopt when the change cannot be narrowed to single cells.
std::optional<TableDelta::Cells> TableDelta::touchedCells() const
{
    if (patternBefore || dense || before.range != after.range ||
        before.attenuation != after.attenuation ||
        before.previousAttenuation != after.previousAttenuation ||
        before.weightMode != after.weightMode)
        return std::nullopt;
    Cells cells;
    for (const EntryChange &change : entryChanges) {
        const int low = int(change.row);
        // Column c of row r is the interval from note r up to note r + c + 1: row 2, column 0
        // gives the pair (2, 3).
        const int high = low + int(change.column) + 1;
        // The last entry of row 0 is the repetition interval, behind every cell across
        // repetitions.
        if (low == 0 && change.column + 1 == patternRows)
            return std::nullopt;
        cells.basePairs.emplace_back(low, high);
    }
    // The ranges are equal at this point, so the common square is the whole table and these
    // indices address its cells directly.
    cells.weightCells = changedCells;
    return cells;
}

// Counts the object itself and the capacity of the vectors it owns.
std::size_t TableDelta::bytes() const
{
    std::size_t total = sizeof(*this);
    for (const Header *side : {&before, &after})
        total += vectorBytes(side->fixedNotes);
    total += vectorBytes(entryChanges) + patternBytes(patternBefore) + patternBytes(patternAfter);
    total += vectorBytes(changedCells);
    for (const Weights *side : {&weightsBefore, &weightsAfter})
        total += vectorBytes(side->common) + vectorBytes(side->outside);
    return total;
}
