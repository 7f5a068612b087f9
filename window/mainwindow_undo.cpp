// Undo and redo of the table's data: the window tells the history where the user is and
// shows a place again once a step has brought the table back.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "table/scalespacedelegate.h"
#include "table/tablehistory.h"

#include <QSignalBlocker>
#include <QUndoStack>

#include <algorithm>

void MainWindow::initialiseUndo()
{
    history->setPlaces([this] { return currentPlace(); },
                       [this](const TablePlace &place) { showUndonePlace(place); });
    // The view writes an editor's entry into the model on this signal, before this runs.
    connect(tableDelegate(), &QAbstractItemDelegate::commitData, this, [this] {
        // An editor that commits while the window is being taken apart changes nothing kept.
        if (!ui)
            return;
        history->record(model->getIntervalMode() == IntervalMode::Size ? tr("Edit Size")
                                                                       : tr("Edit Weight"));
    });
    history->restart();
}

TablePlace MainWindow::currentPlace() const
{
    TablePlace place;
    QModelIndex cell = ui->scaleSpaceTable->currentIndex();
    if (!cell.isValid())
        cell = tableDelegate()->getLastSelectedIndex().value_or(QModelIndex());
    if (cell.isValid()) {
        place.row = cell.row();
        place.column = cell.column();
    }
    place.weightChoice = ui->weightFuncCombo->currentIndex();
    place.selectedNotes = selectedNotes;
    return place;
}

void MainWindow::showUndonePlace(const TablePlace &place)
{
    const int range = model->getRange();
    {
        const QSignalBlocker blocker(ui->rangeSpinBox);
        ui->rangeSpinBox->setValue(range);
    }
    {
        const QSignalBlocker blocker(ui->attenuationSlider);
        ui->attenuationSlider->setValue(model->intervalTable().attenuation());
    }
    if (place.weightChoice >= 0) {
        const QSignalBlocker blocker(ui->weightFuncCombo);
        ui->weightFuncCombo->setCurrentIndex(place.weightChoice);
    }
    if (place.selectedNotes)
        selectedNotes = *place.selectedNotes;
    else
        std::erase_if(selectedNotes, [range](int note) { return note >= range; });
    updateSelectionBox();
    updateDeleteEntries();

    const bool inRange =
        place.row >= 0 && place.column >= 0 && place.row < range && place.column < range;
    const QModelIndex cell = inRange ? model->index(place.row, place.column) : QModelIndex();
    if (!cell.isValid() || !(model->flags(cell) & Qt::ItemIsEnabled)) {
        resetSelection();
        return;
    }
    const std::optional<QModelIndex> framed = tableDelegate()->getLastSelectedIndex();
    tableDelegate()->setLastSelectedIndex(cell);
    postModelResetSelect(cell, framed);
}
