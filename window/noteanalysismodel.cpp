/*
 * Presents the notes of a shared, read-only tuning analysis as a flat table that can be turned
 * upside down. Text and frequencies find their note through noteAt(), which maps a view row to an
 * analysis index by the current order, so sort() flips that mapping and moves no data. The Hz
 * figures also depend on the two values from setPitch(). A new analysis resets the whole model,
 * while a new pitch or order sends narrower signals that let a view keep its selection.
 */
#include "window/noteanalysismodel.h"

#include "model/numbertext.h"

namespace {

// As the output box writes a ratio: 15 significant digits, and 2.0 rather than 2.
QString ratioText(long double ratio)
{
    QString text = QString::fromStdString(formatLongDouble(ratio, 15, false));
    // Text with a point or an exponent stays as it is, and the n keeps "inf" and "nan" from
    // becoming "inf.0".
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

void NoteAnalysisModel::setAnalysis(std::shared_ptr<const TuningAnalysis> newAnalysis)
{
    // The row count may change, so views must drop their indexes. The sort order survives the
    // reset, and a null analysis leaves zero rows.
    beginResetModel();
    analysis = std::move(newAnalysis);
    endResetModel();
}

void NoteAnalysisModel::setPitch(double referenceHz, double lowestRatio)
{
    if (referenceHz == reference && lowestRatio == lowest)
        return;
    reference = referenceHz;
    lowest = lowestRatio;
    // With no rows there is no valid index to name as the changed range.
    if (rowCount() > 0)
        emit dataChanged(index(0, HzColumn), index(rowCount() - 1, HzColumn));
    // The Hz column's tooltip quotes the reference, so it is stale even when the table is empty.
    emit headerDataChanged(Qt::Horizontal, HzColumn, HzColumn);
}

double NoteAnalysisModel::ratioFromNoteOne(int row) const
{
    // With lowest at 1.5, a note at ratio 1.25 from the lowest tuned note gives 1.875 from note 1.
    return double(noteAt(row).ratio) * lowest;
}

double NoteAnalysisModel::frequencyHz(int row) const
{
    return reference * ratioFromNoteOne(row);
}

int NoteAnalysisModel::rowCount(const QModelIndex &parent) const
{
    // Zero rows without an analysis is what makes the index check in data() fail before noteAt()
    // could dereference null.
    if (parent.isValid() || !analysis)
        return 0;
    return int(analysis->notes().size());
}

int NoteAnalysisModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant NoteAnalysisModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant NoteAnalysisModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return header(section);
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole)
        return headerToolTip(section);
    // Vertical headers get Qt's default, the row number from the top, which doesn't turn round
    // with the notes.
    return QAbstractTableModel::headerData(section, orientation, role);
}

void NoteAnalysisModel::sort(int, Qt::SortOrder newOrder)
{
    if (newOrder == order)
        return;
    // Must come before the persistent indexes are read: views and selections may store theirs in
    // answer to this signal.
    emit layoutAboutToBeChanged();
    order = newOrder;
    // Turning the rows round: the selection goes with them.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    // There are just two orders, so a change is always a mirror image: of 5 rows, row 1 goes to
    // row 3.
    for (const QModelIndex &old : persistent)
        moved << index(rowCount() - 1 - old.row(), old.column());
    changePersistentIndexList(persistent, moved);
    emit layoutChanged();
}

// Needs an analysis and a row below rowCount(); neither is checked here. Descending, row 0 of 7
// notes gives index 6.
const TuningAnalysis::Note &NoteAnalysisModel::noteAt(int row) const
{
    const std::size_t count = analysis->notes().size();
    const std::size_t k =
        order == Qt::AscendingOrder ? std::size_t(row) : count - 1 - std::size_t(row);
    return analysis->notes()[k];
}

QString NoteAnalysisModel::text(int row, int column) const
{
    const TuningAnalysis::Note &note = noteAt(row);
    switch (Column(column)) {
    case NoteColumn:
        return QString::number(note.note + 1);
    case RatioColumn:
        return ratioText(note.ratio);
    case CentsColumn:
        return centsText(note.cents);
    case FractionColumn:
        return fractionText(note.fraction);
    case StepColumn:
        // A note without a step shows an empty cell, not a zero.
        return note.stepCents ? centsText(*note.stepCents) : QString();
    case EqualStepColumn:
        return signedCentsText(note.equalStepDeviation);
    case HzColumn:
        return QString::number(frequencyHz(row), 'f', 4);
    case ColumnCount:
        break;
    }
    return QString();
}

QString NoteAnalysisModel::headerToolTip(int column) const
{
    switch (Column(column)) {
    case NoteColumn:
        return QStringLiteral("The note, counted from 1 as the table's headers count");
    case RatioColumn:
        return QStringLiteral("Frequency ratio from the lowest tuned note");
    case CentsColumn:
        return QStringLiteral("Cents from the lowest tuned note");
    case FractionColumn:
        return QStringLiteral("The fraction of smallest denominator, up to %1, within \u00b1%2 "
                              "cents; empty when there is none")
            .arg(TuningAnalysis::defaultFractionDenominator)
            .arg(analysis ? analysis->fractionToleranceCents()
                          : TuningAnalysis::defaultFractionToleranceCents);
    case StepColumn:
        return QStringLiteral("Cents from the previous tuned note");
    case EqualStepColumn:
        return QStringLiteral("Cents from the nearest note of 12 equal steps");
    case HzColumn:
        return QStringLiteral("The frequency in Hz with note 1 at %1 Hz. When note 1 is not "
                              "tuned, the lowest tuned note stands at its table size from note 1")
            .arg(QString::number(reference, 'f', 4));
    case ColumnCount:
        break;
    }
    return QString();
}

QString NoteAnalysisModel::header(int column) const
{
    switch (Column(column)) {
    case NoteColumn:
        return QStringLiteral("Note");
    case RatioColumn:
        return QStringLiteral("Ratio");
    case CentsColumn:
        return QStringLiteral("Cents");
    case FractionColumn:
        return QStringLiteral("Fraction");
    case StepColumn:
        return QStringLiteral("Step");
    case EqualStepColumn:
        return QStringLiteral("vs 12-EDO");
    case HzColumn:
        return QStringLiteral("Hz");
    case ColumnCount:
        break;
    }
    return QString();
}
