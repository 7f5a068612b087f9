#pragma once

#include "model/interval.h"
#include "model/intervaltable.h"
// ldtqs and parseFraction, which the table's entries and texts go through.
#include "model/numbertext.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class ScaleSpace;

// How the table shows sizes: as frequency ratios (1.5) or in cents (7.0196e+02).
enum DisplayMode : int
{
    Decimal,
    Cents
};
// What the table shows and edits: interval sizes or their weights.
enum IntervalMode : int
{
    Size,
    Weight
};
// The interval table: cell (r, c) is the interval from note r up to note c, any repetition, so
// the table may show several repetitions of the scale. The numbers are an IntervalTable's;
// this model shows them: every cell's size, weight and both display texts are cached,
// answering the view is a lookup, and formatting happens only when a setting, an edit or the
// range changes. It computes each cell itself, to make its texts from the numbers before
// Interval clamps them, and stores the numbers in the IntervalTable as it goes.
//
// The scale space is not owned and must outlive the model; it must be set before any cell is
// asked for.
class ScaleSpaceModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct CellCache
    {
        Interval interval;
        // Ratio (Decimal, general notation) or cents (Cents, scientific notation).
        QString sizeText;
        // Always scientific notation.
        QString weightText;
    };

    // Range N + 1: one repetition of the scale, with note 0 of the next one.
    explicit ScaleSpaceModel(ScaleSpace *scaleSpace, QObject *parent = nullptr);
    // No scale space and range 0.
    explicit ScaleSpaceModel(QObject *parent = nullptr);
    ~ScaleSpaceModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // The cached text for Qt::DisplayRole; nothing for any other role, so an editor opens empty.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Takes a decimal, a fraction or (in Cents) a cents value for a size, or a weight; false
    // when the entry is refused, and then nothing changes.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // The diagonal is disabled; so is every interval between two notes other than 0 of which
    // one is fixed.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setDisplayMode(DisplayMode mode);
    DisplayMode getDisplayMode() const;
    void setIntervalMode(IntervalMode mode);
    IntervalMode getIntervalMode() const;
    // Arbitrary keeps the current weights as the user's and emits weightModeArbitrary; the way
    // back to Function is setWeightFunction.
    void setWeightMode(WeightMode mode);
    WeightMode getWeightMode() const;
    void setPrecision(const int &precision);
    int getPrecision() const;
    // 0 ... 100: weights are raised to 10^(1 - attenuation / 50), so 50 keeps them.
    void setAttenuation(int attenuation);
    // Must not be empty. Always returns to WeightMode::Function and recomputes every weight.
    void setWeightFunction(const std::function<long double(long double)> &function);

    // The number of notes shown, rows and columns alike. Shrinking drops notes from the fixed
    // list; growing keeps the old cells and computes only the new ones.
    void setRange(int range);
    int getRange() const;
    // Every cell afresh from the scale space; arbitrary weights go back to 1.
    void reset();
    void setScaleSpace(ScaleSpace *scaleSpace);
    // Keeps the notes below the range other than 0, in the given order.
    void setFixedNotes(const std::vector<int> &notes);
    std::vector<int> getFixedNotes() const;
    // Fixes notes 1 ... range - 1 without notifying the view.
    void fixAllNotes();

    // Cells outside the range are answered from the scale space.
    Interval interval(const int &row, const int &col) const;
    long double weightValue(const int &row, const int &col) const;
    // Ratio, or cents in DisplayMode::Cents; the cell must be in range.
    long double sizeValue(const int &row, const int &col) const;
    // What the cell shows: sizeValue or weightValue; in IntervalMode::Size the cell must be in
    // range.
    long double currentValue(const int &row, const int &col) const;
    // The cell must be in range.
    const CellCache &cellCache(const int &row, const int &col) const;
    QString makeValue(int row, int col) const;
    // The display text from the scale space, without the cache.
    QString calculateValue(const int &row, const int &col) const;
    QString sizeText(long double size) const;
    QString weightText(long double weight) const;
    // f(size)^A in WeightMode::Function, 1 in WeightMode::Arbitrary.
    long double calculateIntervalWeight(const long double &size) const;
    // A displayed size back to a ratio: 700 cents gives 2^(700/1200).
    long double forceEditValueRatio(const long double &value) const;
    // The neutral entry of the current modes: "0" for a size in cents, "1" otherwise.
    QString defaultText() const;

    // Entry reading: the value the text stands for (a ratio in IntervalMode::Size, a weight in
    // IntervalMode::Weight), or 1 with ok false when the entry is refused.
    long double makeDataValue(const QModelIndex &index, const QVariant &value, const int &role,
                              bool &ok) const;
    // Why the last entry read was refused, naming the entry: "\"-3\": a ratio must be above 0";
    // empty when it was taken or was no entry at all (empty text, the diagonal, a wrong role).
    QString lastRefusal() const;
    // Changes the one pattern entry behind the cell and refreshes every cell that shows it.
    void setSizeData(const QModelIndex &index, const long double &size);
    // Sets the pair of mirror cells; a weight of 1 or more rescales every other weight instead.
    void setWeightData(const QModelIndex &index, const long double &weight);
    // Weights set by hand, as a file keeps them: `weights` is side * side, row-major, the
    // weight from note r up to note c; the cells both squares share take them as they are.
    // Goes to WeightMode::Arbitrary and emits weightModeArbitrary.
    void setArbitraryWeights(int side, const std::vector<long double> &weights);

    // Edits between these two calls leave every cell they change to be computed once, at the
    // end, and notify the view once, with one dataChanged over the whole table: a paste of a
    // million cells ends exactly as if each entry had been made alone, bit for bit. Size
    // edits change the pattern at once and the cells at the end; weight edits are logged and
    // replayed per cell at the end. Not nested.
    void beginEditBatch();
    void endEditBatch();

    // Cache maintenance. The cache is mutable, so these serve const queries and setters alike.
    void updateCache(const int &row, const int &col) const;
    void updateCacheWeight(long double weight, const int &row, const int &col) const;
    void updateCacheWeight(const int &row, const int &col) const;
    void refreshWeightCache() const;
    void refreshSizeDisplayCache() const;
    void updateDisplayCaches() const;
    // With range already set: keeps the square both ranges share, default cells elsewhere.
    void resizeCache(const int &oldRange) const;
    // resizeCache, then computes the cells outside the old square; 0 rebuilds every cell.
    void updateCache(const int &oldRange) const;

    // The numbers behind the cells, for whatever reads them without their texts.
    const IntervalTable &intervalTable() const { return numbers; }
    // Shows the table a state describes, with the scale space already holding the pattern it
    // was made from: sizes and function weights computed again from it, arbitrary weights as
    // the state holds them, every text made afresh. One model reset.
    void restoreTable(IntervalTable::State state);
    // restoreTable for a change of some cells only: the state's settings and numbers, with the
    // cells of the given pairs of base notes (low < high) computed again from the scale space
    // and the given cells (row-major) showing the state's weight; every other cell keeps its
    // numbers and texts. The range and the weight settings must be those shown.
    void restoreCells(IntervalTable::State state, const std::vector<std::pair<int, int>> &basePairs,
                      const std::vector<std::uint32_t> &weightCells);

signals:
    void weightModeArbitrary();
    // An entry was refused: the reason of lastRefusal(), for the status bar.
    void entryRefused(const QString &message);

private:
    struct Memo;
    // Weight edits of a batch, kept as a log: an entry of 1 or more divides every other
    // weight, so applying each at once would cost the whole table per entry.
    struct PendingWeights
    {
        // Per cell, row-major: -1 for a cell no entry set, else the number of divisors
        // logged when it was set, and the value it was set to (as passed, before clamping).
        std::vector<int> setAt;
        std::vector<long double> setTo;
        // Every entry of 1 or more, in order, and the running sums of their log2.
        std::vector<long double> divisors;
        std::vector<long double> log2Sums{0};
    };
    // What an edit batch has left to compute: the pairs of base notes whose cells changed,
    // or every cell once the repetition interval changed; the logged weight entries.
    struct EditBatch
    {
        std::set<std::pair<int, int>> basePairs;
        bool rebuild = false;
        bool changed = false;
        PendingWeights weights;
    };

    CellCache &cell(int row, int col) const;
    bool inRange(int row, int col) const;
    long double functionWeight(long double size, long double exponent) const;
    void computeCell(int row, int col, Memo &memo) const;
    void storeWeight(long double weight, int row, int col, Memo &memo) const;
    void refreshWeight(int row, int col, Memo &memo) const;
    void computeBasePair(int low, int high, Memo &memo) const;
    void applyPendingSizes();
    void logWeight(int row, int col, long double weight);
    void applyPendingWeights();
    void divideAlong(long double &weight, QString &text, std::size_t from, Memo &memo) const;
    void emitCellChanged(int row, int col);
    void emitAllChanged();

    int range() const { return numbers.range(); }
    ScaleSpace *scaleSpace() const { return numbers.scaleSpace(); }

    int precision = 4;
    DisplayMode displayMode = Decimal;
    IntervalMode intervalMode = Size;
    // The numbers behind the cells; every number the cache holds is also here.
    mutable IntervalTable numbers;
    mutable std::vector<CellCache> cache;
    std::optional<EditBatch> batch;
    mutable QString refusal;
};
