#pragma once

#include "model/referencepitch.h"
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
        HzColumn,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setAnalysis(std::shared_ptr<const TuningAnalysis> analysis);
    // What the Hz column starts from: note 1 at referenceHz, and the lowest tuned note
    // lowestRatio above note 1 (1 when note 1 is tuned; its table size from note 1 otherwise).
    void setPitch(double referenceHz, double lowestRatio);
    // A row's ratio from note 1, and its frequency: on "12edo" at 261.6256 Hz, note 8 sounds at
    // 261.6256 * 2^(7/12), about 391.9954 Hz.
    double ratioFromNoteOne(int row) const;
    double frequencyHz(int row) const;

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
    double reference = referencePitch::defaultHz;
    double lowest = 1;
    Qt::SortOrder order = Qt::AscendingOrder;
};
