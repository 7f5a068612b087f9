#pragma once

#include "model/tuninganalysis.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <memory>
#include <vector>

// Every interval of an analysis, one row a pair of tuned notes. Sorting is the model's own,
// on a permutation of the rows, so that half a million intervals sort in a blink; a new
// analysis comes sorted worst first (largest |error| at the top).
class IntervalAnalysisModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column : int
    {
        FromColumn,
        ToColumn,
        TargetColumn,
        TunedColumn,
        ErrorColumn,
        AbsoluteErrorColumn,
        WeightColumn,
        WeightedErrorColumn,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setAnalysis(std::shared_ptr<const TuningAnalysis> analysis);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // From and To sort by note (the other note second); Error by the signed error, |Error| by
    // its size, Weighted |error| by weight times size. Ties keep note order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return sortedColumn; }
    Qt::SortOrder sortOrder() const { return sortedOrder; }

    // The analysis interval shown in a view row, and the view row of an analysis interval.
    const TuningAnalysis::IntervalError &intervalAt(int row) const;
    int rowOfInterval(std::size_t interval) const;
    QString text(int row, int column) const;
    QString header(int column) const;

private:
    double sortKey(const TuningAnalysis::IntervalError &interval, int column) const;

    std::shared_ptr<const TuningAnalysis> analysis;
    // View row -> analysis interval, and back.
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> rowOf;
    int sortedColumn = AbsoluteErrorColumn;
    Qt::SortOrder sortedOrder = Qt::DescendingOrder;
};
