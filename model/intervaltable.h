#pragma once

#include "model/interval.h"

#include <functional>
#include <vector>

class ScaleSpace;

// Where weights come from: the weight function under the attenuation, or the user's entries,
// which then live only in the table's cells.
enum WeightMode : int
{
    Function,
    Arbitrary
};

// The numbers of the interval table: cell (r, c) is the interval from note r up to note c,
// any repetition, for the notes 0 ... range - 1. Sizes come from the scale space; weights
// from a weight function under an attenuation, or one by one from the user (Arbitrary);
// some notes are fixed. No text and no notification: ScaleSpaceModel shows it, the
// command-line tuner and the tuning request read it directly.
//
// The scale space is not owned and must outlive the table.
class IntervalTable
{
public:
    using WeightFunction = std::function<long double(long double)>;

    // Everything the table owns, as one value to copy away and restore.
    struct State
    {
        int range = 0;
        // 0 ... 100; the attenuation before the last change, whose exponent an arbitrary
        // weight is taken off by when the attenuation changes again.
        int attenuation = 50;
        int previousAttenuation = 50;
        WeightMode weightMode = Function;
        WeightFunction weightFunction = [](long double) {
            return 1.0L;
        };
        // Note 0 only until the first setFixedNotes, which never keeps note 0.
        std::vector<int> fixedNotes{0};
        // range * range, row-major: cell (r, c) is element r * range + c.
        std::vector<Interval> cells;
    };

    // Range N + 1 over a scale space of N notes, every cell computed; none gives range 0.
    explicit IntervalTable(ScaleSpace *scaleSpace = nullptr);

    // Setters store; the cells follow at the next rebuild, computeCellsFrom or refreshWeights.
    // (ScaleSpaceModel computes the cells itself, to make each text from the numbers as
    // computed, and sets them here one by one.)

    ScaleSpace *scaleSpace() const { return space; }
    void setScaleSpace(ScaleSpace *scaleSpace) { space = scaleSpace; }
    int range() const { return current.range; }
    // Drops the fixed notes not below the new range and keeps the cells both ranges share;
    // the others are default intervals (size 1, weight 1) until computed.
    void setRange(int range);
    WeightMode weightMode() const { return current.weightMode; }
    // Arbitrary keeps the current weights as the user's; the way back is setWeightFunction.
    void setWeightMode(WeightMode mode) { current.weightMode = mode; }
    int attenuation() const { return current.attenuation; }
    int previousAttenuation() const { return current.previousAttenuation; }
    // The old attenuation becomes the previous one.
    void setAttenuation(int attenuation);
    // Must not be empty. Back to WeightMode::Function.
    void setWeightFunction(const WeightFunction &function);
    const std::vector<int> &fixedNotes() const { return current.fixedNotes; }
    // Keeps the notes below the range other than 0, in the given order.
    void setFixedNotes(const std::vector<int> &notes);
    // Fixes notes 1 ... range - 1; nothing at range 1.
    void fixAllNotes();

    // Every cell afresh from the scale space; arbitrary weights go back to 1.
    void rebuild();
    // Every cell a default interval (size 1, weight 1), until computed.
    void resetCells()
    {
        current.cells.assign(std::size_t(current.range) * std::size_t(current.range), Interval());
    }
    // The cells outside the square of the old range, after setRange grew it.
    void computeCellsFrom(int oldRange);
    // Function weights computed again from the scale space's sizes; arbitrary weights with
    // the previous attenuation taken off and the current one put on.
    void refreshWeights();
    // What a size edit changed in the scale space.
    struct SizeEdit
    {
        enum Kind
        {
            // Nothing: the same note twice, or a scale space without notes.
            Nothing,
            // The repetition interval: every cell between notes of different repetitions.
            Repetition,
            // The one pattern entry from base note low up to base note high: the cells
            // between a note of base low and a note of base high, both ways.
            Entry
        };
        Kind kind = Nothing;
        int low = 0;
        int high = 0;
    };
    // Makes the interval from note `from` up to note `to` the given size (a ratio) by changing
    // the one scale-space entry behind it, so that every interval between notes of the same
    // two bases changes by the same factor; a span of whole repetitions changes the
    // repetition interval, to size^(N / span). The cells follow at computeCellsOf.
    // On "12edo", setSize(0, 7, 1.5) sets the entry from note 0 to note 7 to 1.5, and cell
    // (12, 7) becomes 0.75.
    SizeEdit setSize(int from, int to, long double size);
    // The cells a size edit changed, computed again.
    void computeCellsOf(const SizeEdit &edit);

    // The interval from note `from` up to note `to`: the cell in range, otherwise computed
    // from the scale space under the current weights (1 when they are arbitrary).
    Interval interval(int from, int to) const;
    // The size the scale space gives, before any clamping: a ratio.
    long double scaleSpaceSize(int from, int to) const;
    // f(size)^A with A = attenuationExponent(attenuation), before any clamping. Benedetti of
    // 1.5 at attenuation 50 gives 1/6; at 0, (1/6)^10.
    long double functionWeight(long double size) const;
    long double functionWeight(long double size, long double exponent) const;
    // functionWeight in WeightMode::Function, 1 in WeightMode::Arbitrary.
    long double calculateWeight(long double size) const;
    // What an attenuation change does to an arbitrary weight: (weight^(1/B))^A, with B the
    // previous attenuation's exponent and A the current one's.
    long double reattenuatedWeight(long double weight) const;

    // The cell (from, to), which must be in range.
    const Interval &cell(int from, int to) const { return current.cells[at(from, to)]; }
    void setCell(int from, int to, const Interval &interval)
    {
        current.cells[at(from, to)] = interval;
    }
    // Clamped as Interval clamps it.
    void setCellWeight(int from, int to, long double weight)
    {
        current.cells[at(from, to)].setWeight(weight);
    }
    bool inRange(int from, int to) const
    {
        return from >= 0 && to >= 0 && from < current.range && to < current.range;
    }

    const State &state() const { return current; }
    // The state as it was, cells and all; the scale space is not touched.
    void restore(State state) { current = std::move(state); }

private:
    std::size_t at(int from, int to) const
    {
        return std::size_t(from) * std::size_t(current.range) + std::size_t(to);
    }

    // The cell in range from the scale space, keeping its weight when weights are arbitrary.
    void computeCell(int from, int to);

    ScaleSpace *space = nullptr;
    State current;
};
