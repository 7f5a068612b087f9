#pragma once

#include "model/tuninganalysis.h"

#include <QAbstractTableModel>

#include <memory>
#include <vector>

// The tuned notes of an analysis, one row a note. The columns are listed once, in Column; a
// new column is one more entry there and one more case in header() and text().
class NoteAnalysisModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column : int
    {
        NoteColumn,
        RatioColumn,
        CentsColumn,
        FractionColumn,
        StepColumn,
        EqualStepColumn,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setAnalysis(std::shared_ptr<const TuningAnalysis> analysis);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Rows go by note, whichever column is clicked: up or down.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The analysis row shown in a view row.
    const TuningAnalysis::Note &noteAt(int row) const;
    QString text(int row, int column) const;
    QString header(int column) const;
    // What a column holds, with its units and the fraction tolerance.
    QString headerToolTip(int column) const;

private:
    std::shared_ptr<const TuningAnalysis> analysis;
    Qt::SortOrder order = Qt::AscendingOrder;
};
