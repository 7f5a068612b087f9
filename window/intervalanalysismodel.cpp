/*
 * Serves the intervals of an analysis to a table view, making each cell's text on demand and
 * holding only a permutation of its own. sort fills order, from view row to interval, and its
 * inverse rowOf; row lookups in either direction go through these two, so they have to change
 * together. setAnalysis empties both and then sorts by the remembered column and direction, which
 * brings the rows of the new analysis in.
 */
#include "window/intervalanalysismodel.h"

#include "model/numbertext.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

void IntervalAnalysisModel::setAnalysis(std::shared_ptr<const TuningAnalysis> newAnalysis)
{
    beginResetModel();
    analysis = std::move(newAnalysis);
    // With both vectors empty the reset leaves a model without rows and drops the persistent
    // indexes, so the sort below has no old rows to look up against the new analysis.
    order.clear();
    rowOf.clear();
    endResetModel();
    sort(sortedColumn, sortedOrder);
}

int IntervalAnalysisModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(order.size());
}

int IntervalAnalysisModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant IntervalAnalysisModel::data(const QModelIndex &index, int role) const
{
    // text indexes order without a check of its own, so stale or foreign indexes have to be turned
    // away here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant IntervalAnalysisModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return header(section);
}

double IntervalAnalysisModel::sortKey(const TuningAnalysis::IntervalError &interval,
                                      int column) const
{
    switch (Column(column)) {
    case TargetColumn:
        // Sorting by the ratio gives the same order as sorting by the cents shown, since the
        // logarithm rises with it, and spares a log2 for each row.
        return interval.target;
    case TunedColumn:
        return interval.tuned;
    case ErrorColumn:
        return interval.errorCents;
    case AbsoluteErrorColumn:
        return std::fabs(interval.errorCents);
    case WeightColumn:
        return double(interval.weight);
    case WeightedErrorColumn:
        return double(interval.weight * std::fabs(interval.errorCents));
    // sort orders these two columns by note numbers and does not ask for a key; the cases only
    // complete the switch.
    case FromColumn:
    case ToColumn:
    case ColumnCount:
        break;
    }
    return 0;
}

// Starts from the stored order each time rather than from the rows as they stand, so the result
// depends only on analysis, column and direction. Without an analysis it still remembers the
// column and direction for the next one.
void IntervalAnalysisModel::sort(int column, Qt::SortOrder newOrder)
{
    // Qt asks for the unsorted order with column -1; here that leaves the present order alone.
    if (column < 0 || column >= ColumnCount)
        return;
    emit layoutAboutToBeChanged();
    // The view's selection and current cell follow their intervals to the new rows.
    const QModelIndexList persistent = persistentIndexList();
    // These have to be read while order still describes the old rows; afterwards a row no longer
    // tells which interval it showed.
    std::vector<std::uint32_t> persistentIntervals;
    for (const QModelIndex &index : persistent)
        persistentIntervals.push_back(order[std::size_t(index.row())]);
    sortedColumn = column;
    sortedOrder = newOrder;
    const std::size_t count = analysis ? analysis->intervals().size() : 0;
    order.resize(count);
    std::iota(order.begin(), order.end(), std::uint32_t(0));
    if (analysis) {
        const auto &rows = analysis->intervals();
        const bool descending = newOrder == Qt::DescendingOrder;
        if (column == FromColumn) {
            // Intervals are stored by low note, then high: that order, or its reverse.
            if (descending)
                std::reverse(order.begin(), order.end());
        } else if (column == ToColumn) {
            // Compares the high note first, then the low one: 0-2, 1-2, 0-1 become 0-1, 0-2, 1-2.
            // Descending swaps the operands, which turns both notes round.
            std::stable_sort(order.begin(), order.end(),
                             [&rows, descending](std::uint32_t a, std::uint32_t b) {
                                 const auto x = std::make_pair(rows[a].high, rows[a].low);
                                 const auto y = std::make_pair(rows[b].high, rows[b].low);
                                 return descending ? y < x : x < y;
                             });
        } else {
            // Keys and rows side by side: the sort then reads memory in order, faster than
            // looking each key up. A NaN would break the ordering: such intervals go last,
            // either way. The row breaks ties, so that note order stays.
            struct Keyed
            {
                bool notANumber;
                double key;
                std::uint32_t row;
                bool operator<(const Keyed &other) const
                {
                    return std::tie(notANumber, key, row) <
                           std::tie(other.notANumber, other.key, other.row);
                }
            };
            std::vector<Keyed> keyed(count);
            for (std::size_t k = 0; k < count; ++k) {
                const double key = sortKey(rows[k], column);
                // Descending order comes from negating the key, not from reversing the comparison,
                // which would also reverse ties and bring the NaN rows to the top. Errors 3, 5, 5
                // in rows 0, 1, 2 get the keys -3, -5, -5 and come out as rows 1, 2, 0.
                keyed[k] = std::isnan(key)
                               ? Keyed{true, 0, std::uint32_t(k)}
                               : Keyed{false, descending ? -key : key, std::uint32_t(k)};
            }
            // No two entries are equal, because the row is part of the comparison, so the result
            // is fully determined without a stable sort.
            std::sort(keyed.begin(), keyed.end());
            for (std::size_t k = 0; k < count; ++k)
                order[k] = keyed[k].row;
        }
    }
    // Inverts the permutation: an order of 2, 0, 1 gives a rowOf of 1, 2, 0.
    rowOf.resize(count);
    for (std::size_t row = 0; row < count; ++row)
        rowOf[order[row]] = std::uint32_t(row);
    QModelIndexList moved;
    for (qsizetype k = 0; k < persistent.size(); ++k)
        moved << index(int(rowOf[persistentIntervals[std::size_t(k)]]), persistent.at(k).column());
    // Old and new indexes are matched by their place in the two lists, so moved has to keep the
    // order of persistent. This has to happen before layoutChanged, when views read their indexes
    // again.
    changePersistentIndexList(persistent, moved);
    emit layoutChanged();
}

// Needs an analysis and a row below rowCount(), neither of which is checked. The reference reaches
// into the analysis, which the model keeps alive until another one is set.
const TuningAnalysis::IntervalError &IntervalAnalysisModel::intervalAt(int row) const
{
    return analysis->intervals()[order[std::size_t(row)]];
}

// An interval past the end gives -1, as does any interval while there is no analysis.
int IntervalAnalysisModel::rowOfInterval(std::size_t interval) const
{
    return interval < rowOf.size() ? int(rowOf[interval]) : -1;
}

QString IntervalAnalysisModel::text(int row, int column) const
{
    const TuningAnalysis::IntervalError &interval = intervalAt(row);
    // low and high are positions among the tuned notes; the table note is looked up from them and
    // shown counted from 1.
    const auto noteOf = [this](int position) {
        return QString::number(analysis->notes()[std::size_t(position)].note + 1);
    };
    switch (Column(column)) {
    case FromColumn:
        return noteOf(interval.low);
    case ToColumn:
        return noteOf(interval.high);
    case TargetColumn:
        // The ratio becomes cents here: 1.5 gives 1200 * log2(1.5), about 701.955.
        return centsText(1200 * std::log2(interval.target));
    case TunedColumn:
        return centsText(1200 * std::log2(interval.tuned));
    case ErrorColumn:
        return signedCentsText(interval.errorCents);
    case AbsoluteErrorColumn:
        return centsText(std::fabs(interval.errorCents));
    case WeightColumn:
        return QString::fromStdString(formatLongDouble(interval.weight, 4, false));
    case WeightedErrorColumn:
        return QString::fromStdString(
            formatLongDouble(interval.weight * std::fabs(interval.errorCents), 4, false));
    case ColumnCount:
        break;
    }
    return QString();
}

QString IntervalAnalysisModel::header(int column) const
{
    switch (Column(column)) {
    case FromColumn:
        return QStringLiteral("From");
    case ToColumn:
        return QStringLiteral("To");
    case TargetColumn:
        return QStringLiteral("Target (c)");
    case TunedColumn:
        return QStringLiteral("Tuned (c)");
    case ErrorColumn:
        return QStringLiteral("Error (c)");
    case AbsoluteErrorColumn:
        return QStringLiteral("|Error| (c)");
    case WeightColumn:
        return QStringLiteral("Weight");
    case WeightedErrorColumn:
        return QStringLiteral("Weight \u00d7 |error|");
    case ColumnCount:
        break;
    }
    return QString();
}
