/*
 * Serves a square table of interval sizes and weights to Qt views, with the texts of both cached
 * so that showing a cell inside the range only copies a string. The cache also holds the numbers,
 * and the code that writes a cell writes them to the table in numbers too, so the two must change
 * together. Entries arrive through setData and are applied at once or, between beginEditBatch and
 * endEditBatch, logged and applied in one pass. Settings such as display mode, precision or range
 * are changed inside a model reset, while cell edits are announced with dataChanged. Work on many
 * cells shares one Memo, which lives for a single pass.
 */
#include "table/scalespacemodel.h"

#include "app/constants.h"
#include "model/boundedmemo.h"
#include "model/interval.h"
#include "model/numbertext.h"
#include "model/packedlongdouble.h"
#include "model/scalespace.h"
#include "model/weights.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// Built once and shared, as one edit may announce many cells.
const QList<int> &changedRoles()
{
    static const QList<int> roles{Qt::DisplayRole, Qt::EditRole};
    return roles;
}

} // namespace

// What one refresh remembers, so that a million cells cost a few thousand computations.
struct ScaleSpaceModel::Memo
{
    // A freshly computed cell, as far as its position in the scale decides it. The texts are
    // formatted when first asked for.
    struct Span
    {
        long double size = 1;
        long double weight = 1;
        // A flag of its own, since the default weight of 1 is also a possible result and could not
        // mark a missing one.
        bool weightKnown = false;
        QString sizeText;
        QString weightText;
    };

    // The exponent and the note count are read once here. A Memo therefore has to be created after
    // such settings change, and must not be kept across a later change.
    explicit Memo(const ScaleSpaceModel &model)
        : model(model), exponent(attenuationExponent(model.numbers.attenuation())),
          notes(model.scaleSpace() ? model.scaleSpace()->noteCount() : 0)
    {
    }

    // The cell (row, col) of the range. ScaleSpace computes a size from the two base notes and
    // the number of repetitions between them alone, so cells a whole number of repetitions
    // apart share it bit for bit; powl makes it worth asking only once.
    Span &span(int row, int col)
    {
        // The weight is left unknown, so a pass over arbitrary weights does not pay for the weight
        // function.
        return spans.get(SpanKey::of(row, col, notes), [&] {
            return Span{model.numbers.scaleSpaceSize(row, col), 1, false, {}, {}};
        });
    }

    const QString &sizeTextOf(Span &span)
    {
        // A null string means not formatted yet, which Qt keeps apart from an empty one.
        if (span.sizeText.isNull())
            span.sizeText = model.sizeText(span.size);
        return span.sizeText;
    }

    long double functionWeightOf(Span &span)
    {
        if (!span.weightKnown) {
            span.weight = model.functionWeight(span.size, exponent);
            span.weightKnown = true;
        }
        return span.weight;
    }

    const QString &weightTextOf(Span &span)
    {
        if (span.weightText.isNull())
            span.weightText = model.weightText(functionWeightOf(span));
        return span.weightText;
    }

    const QString &sizeText(long double size)
    {
        // Keyed by the number rather than by the cell's position, for passes that only reformat
        // values already stored.
        return sizeTexts.get(NumberKey::of(size), [&] { return model.sizeText(size); });
    }

    const QString &weightText(long double weight)
    {
        return weightTexts.get(NumberKey::of(weight), [&] { return model.weightText(weight); });
    }

    // The old attenuation taken off, the new one put on: repeated changes compose.
    long double reattenuated(long double weight)
    {
        return reattenuations.get(NumberKey::of(weight),
                                  [&] { return model.numbers.reattenuatedWeight(weight); });
    }

private:
    const ScaleSpaceModel &model;
    const long double exponent;
    const int notes;
    BoundedMemo<SpanKey, Span, SpanKeyHash> spans;
    BoundedMemo<NumberKey, QString, NumberKeyHash> sizeTexts;
    BoundedMemo<NumberKey, QString, NumberKeyHash> weightTexts;
    BoundedMemo<NumberKey, long double, NumberKeyHash> reattenuations;
};

ScaleSpaceModel::ScaleSpaceModel(ScaleSpace *scaleSpace, QObject *parent)
    : QAbstractTableModel(parent), precision(settings::precision), numbers(scaleSpace)
{
    // An old range of 0 tells updateCache that there is nothing to keep, so the whole table is
    // computed.
    updateCache(0);
}

ScaleSpaceModel::ScaleSpaceModel(QObject *parent) : ScaleSpaceModel(nullptr, parent) {}

ScaleSpaceModel::~ScaleSpaceModel() = default;

int ScaleSpaceModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has to report none.
    return parent.isValid() ? 0 : range();
}

int ScaleSpaceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : range();
}

QVariant ScaleSpaceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return makeValue(index.row(), index.column());
}

bool ScaleSpaceModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // An invalid index has row and column -1, so this test turns it away along with the diagonal.
    if (index.row() == index.column())
        return false;
    // A scale space without notes has no pattern entry behind any cell.
    if (intervalMode == Size && scaleSpace()->noteCount() == 0)
        return false;
    bool ok = false;
    // The value comes back already converted to a ratio when sizes are shown in cents. A failure
    // without a reason, such as an empty entry, stays silent.
    const long double v = makeDataValue(index, value, role, ok);
    if (!ok) {
        if (!refusal.isEmpty())
            emit entryRefused(refusal);
        return false;
    }
    if (intervalMode == Size)
        setSizeData(index, v);
    else
        setWeightData(index, v);
    return true;
}

Qt::ItemFlags ScaleSpaceModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags base = QAbstractTableModel::flags(index);
    const Qt::ItemFlags disabled = base & ~(Qt::ItemIsEditable | Qt::ItemIsEnabled);
    const int row = index.row();
    const int col = index.column();
    if (row == col)
        return disabled;
    // Row 0 and column 0 stay editable whichever notes are fixed; elsewhere one fixed note is
    // enough to disable a cell. With note 4 fixed, (4, 7) and (7, 4) are disabled, while (0, 4) is
    // not.
    const std::vector<int> &fixedNotes = numbers.fixedNotes();
    if (fixedNotes.empty() || row == 0 || col == 0)
        return base | Qt::ItemIsEditable;
    const auto isFixed = [&fixedNotes](int note) {
        return std::find(fixedNotes.begin(), fixedNotes.end(), note) != fixedNotes.end();
    };
    if (isFixed(row) || isFixed(col))
        return disabled;
    return base | Qt::ItemIsEditable;
}

void ScaleSpaceModel::setDisplayMode(DisplayMode mode)
{
    if (mode == displayMode)
        return;
    // Only the size texts depend on the display mode, so the weights and their texts are left
    // alone.
    beginResetModel();
    displayMode = mode;
    refreshSizeDisplayCache();
    endResetModel();
}

DisplayMode ScaleSpaceModel::getDisplayMode() const
{
    return displayMode;
}

void ScaleSpaceModel::setIntervalMode(IntervalMode mode)
{
    if (mode == intervalMode)
        return;
    // Both texts of each cell are kept up to date whichever is shown, so switching recomputes
    // nothing: the reset makes the views ask again, and makeValue picks the other text.
    beginResetModel();
    intervalMode = mode;
    endResetModel();
}

IntervalMode ScaleSpaceModel::getIntervalMode() const
{
    return intervalMode;
}

void ScaleSpaceModel::setWeightMode(WeightMode mode)
{
    if (mode == numbers.weightMode())
        return;
    // No cell is recomputed here. Weights already in the cache stay until something refreshes
    // them, such as setAttenuation or setWeightFunction.
    numbers.setWeightMode(mode);
    if (mode == Arbitrary)
        emit weightModeArbitrary();
}

WeightMode ScaleSpaceModel::getWeightMode() const
{
    return numbers.weightMode();
}

void ScaleSpaceModel::setPrecision(const int &newPrecision)
{
    if (newPrecision == precision)
        return;
    beginResetModel();
    precision = newPrecision;
    updateDisplayCaches();
    endResetModel();
}

int ScaleSpaceModel::getPrecision() const
{
    return precision;
}

void ScaleSpaceModel::setAttenuation(int newAttenuation)
{
    if (newAttenuation == numbers.attenuation())
        return;
    beginResetModel();
    // Has to come before the refresh, whose Memo reads the attenuation as it is created. The
    // refresh then rescales arbitrary weights and recomputes those that follow the function.
    numbers.setAttenuation(newAttenuation);
    refreshWeightCache();
    endResetModel();
}

void ScaleSpaceModel::setWeightFunction(const std::function<long double(long double)> &function)
{
    beginResetModel();
    numbers.setWeightFunction(function);
    refreshWeightCache();
    endResetModel();
}

void ScaleSpaceModel::setRange(int newRange)
{
    if (newRange == range() || newRange < 0)
        return;
    beginResetModel();
    // Read before the table takes the new range: updateCache needs the old row length to find the
    // kept cells in the cache.
    const int oldRange = range();
    numbers.setRange(newRange);
    updateCache(oldRange);
    endResetModel();
}

int ScaleSpaceModel::getRange() const
{
    return range();
}

// Rebuilds from default cells, as nothing of the old cache is kept; weights entered by hand go
// with it.
void ScaleSpaceModel::reset()
{
    beginResetModel();
    updateCache(0);
    endResetModel();
}

void ScaleSpaceModel::setScaleSpace(ScaleSpace *newScaleSpace)
{
    beginResetModel();
    numbers.setScaleSpace(newScaleSpace);
    updateCache(0);
    endResetModel();
}

void ScaleSpaceModel::restoreTable(IntervalTable::State state)
{
    beginResetModel();
    // Edits still pending belong to the table being replaced. A later endEditBatch finds no batch
    // and does nothing.
    batch.reset();
    const std::size_t cellCount = std::size_t(state.range) * std::size_t(state.range);
    state.cells.resize(cellCount);
    const int oldRange = range();
    // The same range reuses the cache in place: an undone edit of one cell then costs a look
    // at every cell, not a new text for each.
    const bool inPlace = state.range == oldRange && cache.size() == cellCount;
    std::vector<CellCache> old;
    if (!inPlace) {
        old = std::move(cache);
        cache.assign(cellCount, CellCache());
    }
    // Guards the indexing of the old cells below, which relies on a full square with rows of the
    // old range.
    const bool oldFits = old.size() == std::size_t(oldRange) * std::size_t(oldRange);
    numbers.restore(std::move(state));
    // Compares bits rather than values, and only the significant bytes, because the padding a long
    // double may carry has no defined content.
    const auto sameBits = [](const Interval &a, const Interval &b) {
        constexpr std::size_t bytes = PackedLongDouble::significantBytes;
        return std::memcmp(&a.size, &b.size, bytes) == 0 &&
               std::memcmp(&a.weight, &b.weight, bytes) == 0;
    };
    const bool arbitrary = numbers.weightMode() == Arbitrary;
    Memo memo(*this);
    for (int row = 0; row < range(); ++row) {
        for (int col = 0; col < range(); ++col) {
            // Taken before the code below writes this cell back to the table.
            const long double restoredWeight = numbers.cell(row, col).weight;
            Memo::Span &span = memo.span(row, col);
            // Built as an Interval so that it goes through the same clamping as the cached one;
            // otherwise a clamped value would never match bit for bit.
            const Interval wanted(span.size,
                                  arbitrary ? restoredWeight : memo.functionWeightOf(span));
            CellCache *previous = nullptr;
            if (inPlace)
                previous = &cell(row, col);
            else if (oldFits && row < oldRange && col < oldRange)
                previous = &old[std::size_t(row) * std::size_t(oldRange) + std::size_t(col)];
            // A cell the restore does not change keeps its texts: a weight entered as 0 still
            // shows 0, not the smallest weight it is stored as.
            if (previous && sameBits(previous->interval, wanted)) {
                if (!inPlace)
                    cell(row, col) = std::move(*previous);
                // The restored state has just replaced the table's own cells, so the numbers are
                // written there even though the cache needs no change.
                numbers.setCell(row, col, wanted);
                continue;
            }
            // computeCell keeps the cached weight when weights are arbitrary.
            cell(row, col).interval.weight = restoredWeight;
            computeCell(row, col, memo);
        }
    }
    endResetModel();
}

// The short way for a caller that knows what differs: basePairs names the note pairs whose sizes
// change, weightCells the cells whose weights change, as row * range + column. Cells not named
// keep their cached numbers and texts, so the lists must cover every difference.
void ScaleSpaceModel::restoreCells(IntervalTable::State state,
                                   const std::vector<std::pair<int, int>> &basePairs,
                                   const std::vector<std::uint32_t> &weightCells)
{
    // The lists only make sense on a cache of the same shape; with another range everything is
    // restored.
    if (state.range != range() || cache.size() != state.cells.size()) {
        restoreTable(std::move(state));
        return;
    }
    // A reset still: fixed notes change which cells are enabled.
    beginResetModel();
    batch.reset();
    numbers.restore(std::move(state));
    Memo memo(*this);
    // Splits the flat cell number: with a range of 24, 53 is row 2, column 5.
    const auto count = std::uint32_t(range());
    // Weights first: a recomputed cell keeps its arbitrary weight.
    for (const std::uint32_t at : weightCells)
        storeWeight(numbers.cell(int(at / count), int(at % count)).weight, int(at / count),
                    int(at % count), memo);
    for (const auto &[low, high] : basePairs)
        computeBasePair(low, high, memo);
    endResetModel();
}

void ScaleSpaceModel::setFixedNotes(const std::vector<int> &notes)
{
    beginResetModel();
    numbers.setFixedNotes(notes);
    endResetModel();
}

void ScaleSpaceModel::setArbitraryWeights(int side, const std::vector<long double> &weights)
{
    // The weights are a square stored row by row, so their count must be side times side; anything
    // else is ignored.
    if (side < 0 || weights.size() != std::size_t(side) * std::size_t(side))
        return;
    beginResetModel();
    numbers.setWeightMode(Arbitrary);
    Memo memo(*this);
    // Only the corner common to both squares is set. With a side of 12 and a range of 24, cell (3,
    // 4) takes entry 40, and cells from row or column 12 on keep their weights.
    const int shared = std::min(side, range());
    for (int row = 0; row < shared; ++row) {
        for (int col = 0; col < shared; ++col)
            storeWeight(weights[std::size_t(row) * std::size_t(side) + std::size_t(col)], row, col,
                        memo);
    }
    endResetModel();
    // Sent after the reset has ended, so that a receiver reads the finished table.
    emit weightModeArbitrary();
}

std::vector<int> ScaleSpaceModel::getFixedNotes() const
{
    return numbers.fixedNotes();
}

void ScaleSpaceModel::fixAllNotes()
{
    numbers.fixAllNotes();
}

Interval ScaleSpaceModel::interval(const int &row, const int &col) const
{
    if (inRange(row, col))
        return cell(row, col).interval;
    // Cells outside the range are not cached and have no stored weight, so both numbers are worked
    // out on the spot. The column goes first in this call, unlike in the cell look-ups.
    const long double size = scaleSpace()->getIntervalSize(col, row);
    return Interval(size, calculateIntervalWeight(size));
}

long double ScaleSpaceModel::weightValue(const int &row, const int &col) const
{
    if (inRange(row, col))
        return cell(row, col).interval.weight;
    return calculateIntervalWeight(scaleSpace()->getIntervalSize(col, row));
}

long double ScaleSpaceModel::sizeValue(const int &row, const int &col) const
{
    const long double size = cell(row, col).interval.size;
    return displayMode == Cents ? 1200 * log2l(size) : size;
}

long double ScaleSpaceModel::currentValue(const int &row, const int &col) const
{
    return intervalMode == Size ? sizeValue(row, col) : weightValue(row, col);
}

const ScaleSpaceModel::CellCache &ScaleSpaceModel::cellCache(const int &row, const int &col) const
{
    return cell(row, col);
}

QString ScaleSpaceModel::makeValue(int row, int col) const
{
    if (!inRange(row, col))
        return calculateValue(row, col);
    switch (intervalMode) {
    case Size:
        return cell(row, col).sizeText;
    case Weight:
        return cell(row, col).weightText;
    }
    return QStringLiteral("Invalid Interval Mode");
}

QString ScaleSpaceModel::calculateValue(const int &row, const int &col) const
{
    const long double size = scaleSpace()->getIntervalSize(col, row);
    if (intervalMode == Size)
        return sizeText(size);
    return weightText(calculateIntervalWeight(size));
}

QString ScaleSpaceModel::sizeText(long double size) const
{
    if (displayMode == Cents)
        return ldtqs(1200 * log2l(size), precision, true);
    return ldtqs(size, precision, false);
}

QString ScaleSpaceModel::weightText(long double weight) const
{
    return ldtqs(weight, precision, true);
}

long double ScaleSpaceModel::calculateIntervalWeight(const long double &size) const
{
    return numbers.calculateWeight(size);
}

// The reverse of the conversion in sizeValue: 1200 cents give the ratio 2, and a decimal value
// passes through unchanged.
long double ScaleSpaceModel::forceEditValueRatio(const long double &value) const
{
    return displayMode == Cents ? powl(2, value / 1200) : value;
}

// The value of a unison in the units shown: 0 cents or the ratio 1; in weight mode, the weight 1.
QString ScaleSpaceModel::defaultText() const
{
    return intervalMode == Size && displayMode == Cents ? QStringLiteral("0") : QStringLiteral("1");
}

// Parses an entry in steps, each of which may refuse it. The 1 returned then is only a filler, so
// callers have to test ok. The reason is cleared first, so that an earlier refusal is not reported
// again for an entry that fails without one.
long double ScaleSpaceModel::makeDataValue(const QModelIndex &index, const QVariant &value,
                                           const int &role, bool &ok) const
{
    constexpr long double refused = 1;
    ok = false;
    refusal.clear();
    if (!index.isValid() || !value.canConvert(QMetaType::fromType<QString>()) ||
        role != Qt::EditRole)
        return refused;
    const QString text = value.toString().trimmed();
    // An entry that was never there (an editor closed empty, the diagonal) is no refusal.
    if (text.isEmpty() || index.row() == index.column())
        return refused;
    const auto refuse = [&](const char *reason) {
        refusal = u'"' + text + QStringLiteral("\": ") + QLatin1StringView(reason);
        return refused;
    };
    if (value == QVariant(QStringLiteral("inf")))
        return refuse("not a finite number");

    // This parse only decides whether the text is a decimal number; its value is thrown away.
    bool isDecimal = false;
    text.toDouble(&isDecimal);
    const bool isFraction = isFractionText(text);
    if (!isDecimal && !isFraction)
        return refuse("not a number");

    long double v = 0;
    if (isFraction) {
        // The order of the handlers matters: runtime_error derives from exception, so with the
        // general one first a zero denominator would be reported as not a number.
        try {
            v = parseFraction(text);
        } catch (const std::runtime_error &) {
            return refuse("zero denominator");
        } catch (const std::exception &) {
            return refuse("not a number");
        }
    } else {
        // Again at full long double precision; toDouble gave only 53 bits.
        v = readLongDouble(QStringView(text)).value;
    }
    if (std::isnan(v))
        return refuse("not a number");
    // A ratio of 0 or below would be stored as the smallest positive one and tune to ratios
    // of 0; in cents every finite entry is a positive ratio.
    if (intervalMode == Size && displayMode == Decimal && !(v > 0))
        return refuse("a ratio must be above 0");
    // From here on a size is a ratio whatever the display: an entry of 1200 cents leaves as 2.
    if (intervalMode == Size && displayMode == Cents)
        v = powl(2, v / 1200);
    ok = true;
    return v;
}

QString ScaleSpaceModel::lastRefusal() const
{
    return refusal;
}

void ScaleSpaceModel::setSizeData(const QModelIndex &index, const long double &size)
{
    const int n = scaleSpace()->noteCount();
    const int row = index.row();
    const int col = index.column();
    const int span = col - row;
    if (n == 0 || span == 0)
        return;
    // Keeps the edits in the order they were made: weights logged so far are applied before this
    // size edit is, as setWeightData does the other way round.
    if (batch)
        applyPendingWeights();

    const IntervalTable::SizeEdit edit = numbers.setSize(row, col, size);
    // Sizes across the table depend on the repetition interval, so instead of a list of cells the
    // whole cache is rebuilt, at once or when the batch is applied.
    if (edit.kind == IntervalTable::SizeEdit::Repetition) {
        if (batch) {
            batch->rebuild = true;
            batch->changed = true;
            return;
        }
        updateCache(0);
        emitAllChanged();
        return;
    }
    const int low = edit.low;
    const int high = edit.high;
    if (batch) {
        // A cell's size depends on its own pattern entry and the repetition interval alone,
        // so computing it after the last edit of its entry gives what every edit would have.
        batch->basePairs.emplace(low, high);
        batch->changed = true;
        return;
    }

    Memo memo(*this);
    computeBasePair(low, high, memo);
    // Announced only once all copies of the pair are computed, so a view that reads any of them in
    // response gets the new text.
    for (int i = low; i < range(); i += n) {
        for (int j = high; j < range(); j += n) {
            emitCellChanged(i, j);
            emitCellChanged(j, i);
        }
    }
}

// Recomputes every copy of one pattern entry, along with its mirror cells. With 12 notes, a range
// of 24 and the pair (2, 5), these are rows 2 and 14 against columns 5 and 17, and the same cells
// with row and column swapped.
void ScaleSpaceModel::computeBasePair(int low, int high, Memo &memo) const
{
    const int n = scaleSpace()->noteCount();
    for (int i = low; i < range(); i += n) {
        for (int j = high; j < range(); j += n) {
            computeCell(i, j, memo);
            computeCell(j, i, memo);
        }
    }
}

void ScaleSpaceModel::beginEditBatch()
{
    // Batches do not nest: starting one discards whatever an open batch still had pending.
    batch.emplace();
}

void ScaleSpaceModel::endEditBatch()
{
    if (!batch)
        return;
    // At most one of these two calls finds work, because each kind of edit applies the other kind
    // before it is logged.
    applyPendingSizes();
    applyPendingWeights();
    const bool changed = batch->changed;
    // The batch is closed before the signal goes out, so an edit made in response is applied
    // directly instead of being logged. The flag is copied first because it goes away with the
    // batch.
    batch.reset();
    if (changed && range() > 0)
        emitAllChanged();
}

void ScaleSpaceModel::applyPendingSizes()
{
    // A rebuild computes every cell in the range, the listed pairs included, so the list can
    // simply be dropped afterwards.
    if (batch->rebuild) {
        updateCache(0);
    } else {
        Memo memo(*this);
        for (const auto &[low, high] : batch->basePairs)
            computeBasePair(low, high, memo);
    }
    batch->rebuild = false;
    batch->basePairs.clear();
}

void ScaleSpaceModel::setWeightData(const QModelIndex &index, const long double &weight)
{
    // The first weight entered ends the use of the weight function; the function's weights in the
    // cache become the starting values of the arbitrary ones.
    if (numbers.weightMode() == Function) {
        numbers.setWeightMode(Arbitrary);
        emit weightModeArbitrary();
    }
    const int row = index.row();
    const int col = index.column();
    if (batch) {
        // Pending sizes first: recomputing a cell rewrites its weight text.
        applyPendingSizes();
        logWeight(row, col, weight);
        return;
    }
    Memo memo(*this);
    if (weight < 1) {
        // An entry below 1 changes its own pair alone, with negative values taken as 0.
        const long double stored = weight < 0 ? 0 : weight;
        storeWeight(stored, row, col, memo);
        storeWeight(stored, col, row, memo);
        emitCellChanged(row, col);
        emitCellChanged(col, row);
        return;
    }

    // The edited pair becomes the reference: the others keep their ratios to it.
    storeWeight(1, row, col, memo);
    storeWeight(1, col, row, memo);
    for (int i = 0; i < range(); ++i) {
        // Starting past i leaves the diagonal out. The edited cell may lie on either side of it,
        // hence both orders in the test below.
        for (int j = i + 1; j < range(); ++j) {
            if ((i == row && j == col) || (i == col && j == row))
                continue;
            // After an entry of 4, a pair that had 0.5 goes to 0.125.
            storeWeight(cell(i, j).interval.weight / weight, i, j, memo);
            storeWeight(cell(j, i).interval.weight / weight, j, i, memo);
        }
    }
    emitAllChanged();
}

// Logs an entry instead of dividing the whole table for each one. A cell remembers the value last
// set and how many divisors were logged by then; -1 means it was not set. Entering 4 at (0, 1),
// 0.5 at (0, 2) and 2 at (1, 2) logs the divisors 4 and 2. The first cell then ends at 1/2, the
// second at 0.5/2 = 0.25, the third at 1, and an untouched weight of 1 at 1/4/2 = 0.125.
void ScaleSpaceModel::logWeight(int row, int col, long double weight)
{
    PendingWeights &pending = batch->weights;
    if (pending.setAt.empty()) {
        pending.setAt.assign(cache.size(), -1);
        pending.setTo.assign(cache.size(), 0);
    }
    batch->changed = true;
    long double setTo = weight < 0 ? 0 : weight;
    if (weight >= 1) {
        // The edited pair becomes the reference; the divisor reaches every other pair.
        setTo = 1;
        pending.divisors.push_back(weight);
        // Capped, so that an infinite entry keeps the sums finite; any divisor past the cap
        // takes every weight to the bottom of the range at once anyway.
        pending.log2Sums.push_back(pending.log2Sums.back() + std::min(log2l(weight), 40000.0L));
    }
    for (const std::size_t at :
         {std::size_t(row) * range() + col, std::size_t(col) * range() + row}) {
        // Counted after the entry's own divisor was added, so that the edited pair is not divided
        // by it.
        pending.setAt[at] = int(pending.divisors.size());
        pending.setTo[at] = setTo;
    }
}

void ScaleSpaceModel::applyPendingWeights()
{
    const PendingWeights &pending = batch->weights;
    if (pending.setAt.empty())
        return;
    Memo memo(*this);
    // Cells no entry set start from their cached weight: cells of one weight end alike.
    BoundedMemo<NumberKey, std::pair<long double, QString>, NumberKeyHash> untouched;
    for (int row = 0; row < range(); ++row) {
        for (int col = 0; col < range(); ++col) {
            const std::size_t at = std::size_t(row) * range() + col;
            const int setAt = pending.setAt[at];
            // The diagonal keeps its weight, and without divisors only the cells that were set
            // have anything to do.
            if (row == col || (setAt < 0 && pending.divisors.empty()))
                continue;
            CellCache &target = cache[at];
            long double weight = target.interval.weight;
            QString text;
            if (setAt < 0) {
                const auto &result = untouched.get(NumberKey::of(weight), [&] {
                    std::pair<long double, QString> divided{weight, QString()};
                    divideAlong(divided.first, divided.second, 0, memo);
                    return divided;
                });
                weight = result.first;
                text = result.second;
            } else {
                const long double setTo = pending.setTo[at];
                // The number is clamped but the text is made from the entry itself, so an entered
                // 0 shows as 0. Divisors logged later, if there are any, replace both.
                weight = clampToNormalRange(setTo);
                text = memo.weightText(setTo);
                divideAlong(weight, text, std::size_t(setAt), memo);
            }
            target.interval.setWeight(weight);
            numbers.setCellWeight(row, col, weight);
            target.weightText = text;
        }
    }
    // Clears the log, its marks included, so that a later entry in the same batch starts from the
    // weights now in the cache.
    batch->weights = {};
}

// A stored weight divided by the logged divisors from `from` on, one by one, each quotient
// clamped as it is stored and the text made from the last quotient, as the edits one by one
// do it. Divisors are 1 or more, so a weight at the bottom of the normal range stays there;
// when the logged sums show that it gets there before the last divisor, the steps need not
// be taken.
void ScaleSpaceModel::divideAlong(long double &weight, QString &text, std::size_t from,
                                  Memo &memo) const
{
    const PendingWeights &pending = batch->weights;
    const std::size_t count = pending.divisors.size();
    if (from >= count)
        return;
    constexpr long double lowest = std::numeric_limits<long double>::min();
    // numeric_limits counts exponents for a mantissa between 0.5 and 1, so the smallest normal
    // number is 2 to the power min_exponent - 1.
    constexpr long double lowestLog2 = std::numeric_limits<long double>::min_exponent - 1;
    // Rounding can not lift a quotient by 64 bits in a million steps.
    const bool bottomBeforeLast =
        from + 1 < count &&
        log2l(weight) - (pending.log2Sums[count - 1] - pending.log2Sums[from]) < lowestLog2 - 64;
    long double quotient = 0;
    // The difference of the sums covers the divisors from the starting one up to the last but one.
    // If those already bring the weight to the bottom, only the last quotient is still needed, for
    // the text.
    if (bottomBeforeLast) {
        weight = lowest;
        quotient = lowest / pending.divisors.back();
    } else {
        for (std::size_t step = from; step < count; ++step) {
            // From the bottom, each further quotient is clamped back to the same value, so the
            // last divisor alone decides the text.
            if (weight == lowest) {
                quotient = lowest / pending.divisors.back();
                break;
            }
            quotient = weight / pending.divisors[step];
            weight = clampToNormalRange(quotient);
        }
    }
    text = memo.weightText(quotient);
}

// For a single cell. Loops should call computeCell with one Memo instead, since a new one for each
// cell would remember nothing between them.
void ScaleSpaceModel::updateCache(const int &row, const int &col) const
{
    Memo memo(*this);
    computeCell(row, col, memo);
}

void ScaleSpaceModel::updateCacheWeight(long double weight, const int &row, const int &col) const
{
    Memo memo(*this);
    storeWeight(weight, row, col, memo);
}

void ScaleSpaceModel::updateCacheWeight(const int &row, const int &col) const
{
    Memo memo(*this);
    refreshWeight(row, col, memo);
}

void ScaleSpaceModel::refreshWeightCache() const
{
    Memo memo(*this);
    for (int row = 0; row < range(); ++row) {
        for (int col = 0; col < range(); ++col)
            refreshWeight(row, col, memo);
    }
}

void ScaleSpaceModel::refreshSizeDisplayCache() const
{
    Memo memo(*this);
    for (CellCache &c : cache)
        c.sizeText = memo.sizeText(c.interval.size);
}

void ScaleSpaceModel::updateDisplayCaches() const
{
    Memo memo(*this);
    for (CellCache &c : cache) {
        c.sizeText = memo.sizeText(c.interval.size);
        c.weightText = memo.weightText(c.interval.weight);
    }
}

void ScaleSpaceModel::resizeCache(const int &oldRange) const
{
    // Cells are stored row by row, so a new range moves them: from 12 to 24, cell (1, 0) goes from
    // place 12 to place 24. The table must already have its new range here.
    std::vector<CellCache> resized(std::size_t(range()) * std::size_t(range()));
    // An old range the cache does not hold keeps nothing rather than reading past its end.
    const bool holdsOld = std::size_t(oldRange) * std::size_t(oldRange) <= cache.size();
    const int kept = holdsOld ? std::min(range(), oldRange) : 0;
    for (int row = 0; row < kept; ++row) {
        for (int col = 0; col < kept; ++col)
            resized[std::size_t(row) * range() + col] =
                std::move(cache[std::size_t(row) * oldRange + col]);
    }
    cache = std::move(resized);
    // The table has already kept the square when its range was set; a cache kept nothing of
    // has a table of default cells beside it.
    if (kept == 0)
        numbers.resetCells();
}

void ScaleSpaceModel::updateCache(const int &oldRange) const
{
    resizeCache(oldRange);
    // A smaller table consists of kept cells alone, so there is nothing to compute.
    if (range() < oldRange)
        return;
    Memo memo(*this);
    for (int row = 0; row < range(); ++row) {
        // Skips the kept square: growing from 12 to 24, rows 0 to 11 start at column 12 and the
        // later rows at column 0, which makes 432 cells instead of 576.
        for (int col = row < oldRange ? oldRange : 0; col < range(); ++col)
            computeCell(row, col, memo);
    }
}

// Does no range check: outside the range the place would belong to another cell or lie past the
// end.
ScaleSpaceModel::CellCache &ScaleSpaceModel::cell(int row, int col) const
{
    return cache[std::size_t(row) * std::size_t(range()) + std::size_t(col)];
}

bool ScaleSpaceModel::inRange(int row, int col) const
{
    return row >= 0 && col >= 0 && row < range() && col < range();
}

long double ScaleSpaceModel::functionWeight(long double size, long double exponent) const
{
    return numbers.functionWeight(size, exponent);
}

void ScaleSpaceModel::computeCell(int row, int col, Memo &memo) const
{
    if (!inRange(row, col))
        return;
    CellCache &target = cell(row, col);
    Memo::Span &span = memo.span(row, col);
    // Both texts from the values as computed, before Interval clamps them.
    target.sizeText = memo.sizeTextOf(span);
    if (numbers.weightMode() == Arbitrary) {
        // Only the size is new with arbitrary weights. The weight comes from the cached cell, so a
        // caller that wants another one has to store it there first.
        target.weightText = memo.weightText(target.interval.weight);
        target.interval = Interval(span.size, target.interval.weight);
        numbers.setCell(row, col, target.interval);
    } else {
        target.weightText = memo.weightTextOf(span);
        target.interval = Interval(span.size, memo.functionWeightOf(span));
        numbers.setCell(row, col, target.interval);
    }
}

// Sets one cell, not its mirror, so callers that edit a pair store twice. The text is made from
// the weight as given, while the number kept is the one Interval makes of it.
void ScaleSpaceModel::storeWeight(long double weight, int row, int col, Memo &memo) const
{
    if (!inRange(row, col))
        return;
    CellCache &target = cell(row, col);
    target.interval.setWeight(weight);
    numbers.setCellWeight(row, col, weight);
    target.weightText = memo.weightText(weight);
}

void ScaleSpaceModel::refreshWeight(int row, int col, Memo &memo) const
{
    if (!inRange(row, col))
        return;
    CellCache &target = cell(row, col);
    // An arbitrary weight can not be derived from the size, so it is converted from its present
    // value; a function weight is computed anew.
    if (numbers.weightMode() == Arbitrary) {
        storeWeight(memo.reattenuated(target.interval.weight), row, col, memo);
        return;
    }
    Memo::Span &span = memo.span(row, col);
    target.interval.setWeight(memo.functionWeightOf(span));
    // Takes the weight back from the cached interval, so that the table gets the same clamped
    // number.
    numbers.setCellWeight(row, col, target.interval.weight);
    target.weightText = memo.weightTextOf(span);
}

void ScaleSpaceModel::emitCellChanged(int row, int col)
{
    const QModelIndex changed = index(row, col);
    emit dataChanged(changed, changed, changedRoles());
}

// Needs a range of at least 1, as an empty table has no valid corner to name.
void ScaleSpaceModel::emitAllChanged()
{
    emit dataChanged(index(0, 0), index(range() - 1, range() - 1), changedRoles());
}
