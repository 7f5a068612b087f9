// Every keyboard shortcut, the table's clipboard commands and its tooltips. The window filters
// the events of the whole application, so a key reaches the general bindings first, as sent
// to the top-level window, and the table bindings only when it then goes to the table.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "app/constants.h"
#include "model/numbertext.h"
#include "table/scalespacedelegate.h"
#include "table/tablehistory.h"
#include "window/soundcontrols.h"
#include "window/tuningpanel.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QToolTip>

#include <cmath>

namespace {

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
}

} // namespace

// Returning true stops delivery, so a key used at the window never reaches the focused widget. A
// key turned down there comes through here again when it is sent to the table.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The filter can run while ui is null, and everything below dereferences it.
    if (!ui)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Keys typed into a file dialog are the dialog's: a name may hold "_" or " ", and
        // Ctrl+S there must not open a second dialog.
        if (QApplication::activeModalWidget())
            break;
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == ui->scaleSpaceTable) {
            // handleTableKey needs a valid current cell; without one the key is left to the table.
            if (!ui->scaleSpaceTable->currentIndex().isValid())
                return QMainWindow::eventFilter(watched, event);
            if (handleTableKey(key))
                return true;
        }
        return handleGeneralKey(key) || QMainWindow::eventFilter(watched, event);
    }
    case QEvent::ToolTip:
        // These events go to the viewport, and their position is in its coordinates, as indexAt
        // expects.
        if (watched == ui->scaleSpaceTable->viewport()) {
            showCellTooltip(static_cast<QHelpEvent *>(event));
            return true;
        }
        break;
    case QEvent::FocusIn:
        if (watched == ui->temperamentBox) {
            tableDelegate()->setLastSelectedIndex(std::nullopt);
            ui->scaleSpaceTable->selectionModel()->clearSelection();
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Returns true for a key it has used up, even where a range limit kept it from acting. The order
// counts: the Ctrl+arrow branches stand before the plain arrow test, which would swallow them
// while no cell is framed.
bool MainWindow::handleGeneralKey(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Compared for equality, not tested as a bit: Ctrl+Shift+Up sets neither flag.
    const bool withCtrl = modifiers == Qt::ControlModifier;
    const bool withShift = modifiers == Qt::ShiftModifier;
    const int range = model->getRange();
    const int notes = scaleSpace.noteCount();
    QSpinBox *rangeBox = ui->rangeSpinBox;

    if (key == Qt::Key_Tab) {
        swapDisplayMode();
    } else if (key == Qt::Key_Space) {
        swapIntervalMode();
    } else if (event->matches(QKeySequence::Save)) {
        handleSaveSubScaleSpace();
    } else if (event->matches(QKeySequence::SaveAs)) {
        handleSaveSubScaleSpaceAs();
    } else if (event->matches(QKeySequence::Open)) {
        // Acts as if the custom entry had been picked in the combo, so handleScaleSpaceActivated
        // opens the file dialog.
        emit ui->scaleSpaceCombo->textActivated(settings::customScaleSpaceName);
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && withCtrl) {
        // A disabled button ignores click(), so this shortcut and the next two follow the enabled
        // states set by startMaking and cancelMaking.
        ui->makeButton->click();
    } else if (key == Qt::Key_Delete && withCtrl) {
        ui->cancelButton->click();
    } else if (key == Qt::Key_Backspace && withCtrl) {
        ui->clearButton->click();
    } else if (key == Qt::Key_Up && withCtrl) {
        // Dial and slider clamp setValue to their own limits, so the ends need no check.
        ui->cutoffDial->setValue(ui->cutoffDial->value() + 1);
    } else if (key == Qt::Key_Down && withCtrl) {
        ui->cutoffDial->setValue(ui->cutoffDial->value() - 1);
    } else if (key == Qt::Key_Left && withCtrl) {
        ui->attenuationSlider->setValue(ui->attenuationSlider->value() - 1);
    } else if (key == Qt::Key_Right && withCtrl) {
        ui->attenuationSlider->setValue(ui->attenuationSlider->value() + 1);
    } else if ((key == Qt::Key_Plus && withCtrl) || key == Qt::Key_Equal) {
        rangeBox->setValue(rangeBox->value() + 1);
    } else if (key == Qt::Key_Minus && withCtrl) {
        rangeBox->setValue(rangeBox->value() - 1);
    } else if (key == Qt::Key_Plus && withShift) {
        // One repetition more, as long as it fits.
        if (range <= 1024 - notes)
            rangeBox->setValue(rangeBox->value() + notes);
    } else if ((key == Qt::Key_Minus && withShift) || key == Qt::Key_Underscore) {
        // At least two notes must remain: with 12 notes a range of 14 drops to 2, while 13 stays,
        // as only 1 would be left.
        if (range > notes + 1)
            rangeBox->setValue(rangeBox->value() - notes);
    } else if (key == Qt::Key_Escape) {
        // With nothing framed or selected, Escape is passed on and keeps its usual meaning
        // elsewhere.
        if (!tableDelegate()->getLastSelectedIndex() && !firstSelectedIndex())
            return false;
        resetSelection();
    } else if (isArrow(key) && !tableDelegate()->getLastSelectedIndex()) {
        // Until a cell has been framed, the arrow keys move nothing anywhere.
    } else {
        return false;
    }
    return true;
}

// False hands the key on. Plain arrows go that way, because withShift is tested first, and the
// table then moves by one cell itself.
bool MainWindow::handleTableKey(QKeyEvent *event)
{
    const QModelIndex current = ui->scaleSpaceTable->currentIndex();
    const int row = current.row();
    const int column = current.column();
    const int range = model->getRange();
    const int notes = scaleSpace.noteCount();
    const bool framed = tableDelegate()->getLastSelectedIndex().has_value();
    const bool withShift = event->modifiers() == Qt::ShiftModifier;
    // The result is true even when no jump is made, so Shift with an arrow is used up at the edge
    // too. With 12 notes and a range of 24, column 5 jumps right to 17, but column 12 would need
    // 24 and stays.
    const auto moveTo = [&](bool possible, int targetRow, int targetColumn) {
        // A jump by one repetition of the scale: the same interval an octave away.
        if (possible && framed)
            postModelResetSelect(model->index(targetRow, targetColumn), current);
        return true;
    };

    if (event->matches(QKeySequence::Copy)) {
        copyCurrentValue();
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        pasteAtCurrentCell();
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: {
        // Spans the write below. Ctrl with either key has already been taken by handleGeneralKey,
        // for cancel and clear.
        const TableHistory::Step step(*history, tr("Reset Cell"));
        model->setData(current, model->defaultText(), Qt::EditRole);
        return true;
    }
    case Qt::Key_Left:
        return withShift && moveTo(column >= notes, row, column - notes);
    case Qt::Key_Right:
        return withShift && moveTo(column + notes < range, row, column + notes);
    case Qt::Key_Up:
        return withShift && moveTo(row >= notes, row - notes, column);
    case Qt::Key_Down:
        return withShift && moveTo(row + notes < range, row + notes, column);
    case SoundControls::playIntervalKey:
        if (event->modifiers() != Qt::NoModifier)
            return false;
        sound->playInterval(row, column, model->interval(row, column).size);
        return true;
    default:
        return false;
    }
}

void MainWindow::copyCurrentValue()
{
    const QModelIndex current = ui->scaleSpaceTable->currentIndex();
    const long double value = model->currentValue(current.row(), current.column());
    QGuiApplication::clipboard()->setText(QString::fromStdString(exactLongDoubleText(value)),
                                          QClipboard::Clipboard);
}

// The current cell takes the first field; lines run down from it and tab-separated fields run
// right. A filled 2 by 2 block pasted at row 0, column 0 writes nothing: (0, 1) and (1, 0) mirror
// each other, and a diagonal cell is its own mirror. At row 0, column 2 all four fields are
// written, given a large enough range.
void MainWindow::pasteAtCurrentCell()
{
    const QModelIndex current = ui->scaleSpaceTable->currentIndex();
    const int startRow = current.row();
    const int startColumn = current.column();
    const int range = model->getRange();
    static const QRegularExpression lineEnd(QStringLiteral("\r?\n"));
    const QStringList lines =
        QGuiApplication::clipboard()->text(QClipboard::Clipboard).split(lineEnd);

    // Field counts of the lines, for the mirror rule; only lines that can hold a mirror of a
    // target cell are ever counted.
    std::vector<int> fieldCounts(std::size_t(lines.size()), -1);
    // Counts the tabs on first use and keeps the result. -1 marks a line not counted yet; no real
    // count can equal it, as even an empty line has one field.
    const auto fieldCount = [&](qsizetype line) {
        int &count = fieldCounts[std::size_t(line)];
        if (count < 0)
            count = int(lines[line].count(u'\t')) + 1;
        return count;
    };
    // A cell and its mirror are one interval: where both are pasted, neither is written.
    const auto mirrorIsPasted = [&](int row, int column) {
        // The mirror of (row, column) is (column, row), so the column is measured from startRow
        // and the row from startColumn. A negative result lies above or left of the block.
        const qsizetype line = qsizetype(column) - startRow;
        const qsizetype field = qsizetype(row) - startColumn;
        return line >= 0 && line < lines.size() && field >= 0 && field < fieldCount(line);
    };

    // Fields that fall outside the table are never looked at: a huge clipboard costs only
    // what lands in the table. The cells are recomputed once, after the last entry.
    const TableHistory::Step step(*history, tr("Paste"));
    // Nothing between this and endEditBatch may return early, or the batch stays open. The history
    // step is declared first and so outlives the batch.
    model->beginEditBatch();
    for (qsizetype i = 0; i < lines.size() && startRow + i < range; ++i) {
        const QStringList fields = lines[i].split(u'\t');
        for (qsizetype j = 0; j < fields.size() && startColumn + j < range; ++j) {
            const QString text = fields[j].trimmed();
            // A blank field leaves its cell as it was, yet still counts as pasted for the mirror
            // rule.
            if (text.isEmpty())
                continue;
            const int row = startRow + int(i);
            const int column = startColumn + int(j);
            if (mirrorIsPasted(row, column))
                continue;
            model->setData(model->index(row, column), text, Qt::EditRole);
        }
    }
    model->endEditBatch();
}

void MainWindow::showCellTooltip(QHelpEvent *event)
{
    const QModelIndex index = ui->scaleSpaceTable->indexAt(event->pos());
    if (index.isValid())
        QToolTip::showText(event->globalPos(), makeTooltipText(index), ui->scaleSpaceTable, QRect(),
                           -1);
}

QString MainWindow::makeTooltipText(const QModelIndex &index)
{
    const int row = index.row();
    const int column = index.column();
    const Interval interval = model->interval(row, column);
    // Notes count from 0 in the code and from 1 for the reader: row 0, column 7 reads [1, 8]. The
    // second size is the ratio in cents, so 2 gives 1200 and 1.5 about 702.
    return QStringLiteral("Interval: [%1, %2]").arg(row + 1).arg(column + 1) +
           QStringLiteral("\nSize (d): ") + ldtqs(interval.size, 15, false) +
           QStringLiteral("\nSize (c): ") + ldtqs(1200 * log2l(interval.size), 15, true) +
           QStringLiteral("\nWeight: ") + ldtqs(interval.weight, 15, true) +
           tuningPanel->tooltipLines(row, column);
}
