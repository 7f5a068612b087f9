// Notes through the table's headers: selecting, fixing, inserting and deleting, with every
// note number renumbered after an insertion or a deletion.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "window/unsavedchanges.h"

#include "table/scalespacedelegate.h"
#include "table/tablehistory.h"

#include <QGuiApplication>
#include <QStringList>

#include <algorithm>

namespace {

bool contains(const std::vector<int> &notes, int note)
{
    return std::find(notes.begin(), notes.end(), note) != notes.end();
}

void removeAll(std::vector<int> &notes, int note)
{
    notes.erase(std::remove(notes.begin(), notes.end(), note), notes.end());
}

} // namespace

void MainWindow::resetSelection()
{
    tableDelegate()->setLastSelectedIndex(std::nullopt);
    ui->scaleSpaceTable->selectionModel()->clearSelection();
    ui->scaleSpaceTable->setCurrentIndex(QModelIndex());
}

void MainWindow::updateSelectionBox()
{
    ui->selectionBox->clear();
    if (selectedNotes.empty())
        return;
    QStringList numbers;
    for (const int note : selectedNotes)
        numbers << QString::number(note + 1);
    ui->selectionBox->appendPlainText(QStringLiteral("Selection: ") +
                                      numbers.join(QStringLiteral(", ")));
}

void MainWindow::selectNotes(const std::vector<int> &notes, const bool &select)
{
    const std::optional<QModelIndex> selected = firstSelectedIndex();
    const std::optional<QModelIndex> lastSelected = tableDelegate()->getLastSelectedIndex();
    for (const int note : notes) {
        if (!select)
            removeAll(selectedNotes, note);
        else if (!contains(selectedNotes, note))
            selectedNotes.push_back(note);
    }
    std::sort(selectedNotes.begin(), selectedNotes.end());
    updateSelectionBox();
    if (selected)
        postModelResetSelect(*selected, lastSelected);
}

void MainWindow::handleFillSelection()
{
    selectedNotes.clear();
    for (int note = 0; note < model->getRange(); ++note)
        selectedNotes.push_back(note);
    updateSelectionBox();
}

void MainWindow::handleClearSelection()
{
    selectedNotes.clear();
    ui->selectionBox->clear();
}

void MainWindow::handleHeaderLeftClicked(const int &clickedNote)
{
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    const bool fixing = modifiers & Qt::ShiftModifier;
    // Note 0 is the reference of every tuning and can not be fixed.
    if (fixing && clickedNote == 0)
        return;

    std::vector<int> notes;
    if (modifiers & Qt::ControlModifier) {
        const int range = model->getRange();
        for (int note = scaleSpace.getBaseNote(clickedNote); note < range;
             note += scaleSpace.noteCount())
            notes.push_back(note);
    } else {
        notes.push_back(clickedNote);
    }

    if (fixing)
        fixNotes(notes, !contains(model->getFixedNotes(), clickedNote));
    else
        selectNotes(notes, !contains(selectedNotes, clickedNote));
}

void MainWindow::fixNotes(const std::vector<int> &notes, const bool &fix)
{
    const TableHistory::Step step(*history, fix ? tr("Fix Notes") : tr("Unfix Notes"));
    std::vector<int> fixed = model->getFixedNotes();
    const std::optional<QModelIndex> selected = firstSelectedIndex();
    const std::optional<QModelIndex> lastSelected = tableDelegate()->getLastSelectedIndex();
    bool frameDropped = false;
    for (const int note : notes) {
        if (!fix) {
            removeAll(fixed, note);
            continue;
        }
        if (!contains(fixed, note))
            fixed.push_back(note);
        // The framed cell turns disabled once its note is fixed, unless it lies in row or
        // column 0, which stay editable.
        const std::optional<QModelIndex> framed = tableDelegate()->getLastSelectedIndex();
        if (framed && (framed->row() == note || framed->column() == note) && framed->row() != 0 &&
            framed->column() != 0) {
            tableDelegate()->setLastSelectedIndex(std::nullopt);
            frameDropped = true;
        }
    }
    model->setFixedNotes(fixed);
    if (selected && !frameDropped)
        postModelResetSelect(*selected, lastSelected);
}

void MainWindow::handleFixAll()
{
    const TableHistory::Step step(*history, tr("Fix All"));
    const std::optional<QModelIndex> selected = firstSelectedIndex();
    const std::optional<QModelIndex> lastSelected = tableDelegate()->getLastSelectedIndex();
    // Every cell outside row and column 0 turns disabled, the framed one among them.
    const bool frameDisabled =
        lastSelected && lastSelected->row() != 0 && lastSelected->column() != 0;
    if (selected && frameDisabled)
        tableDelegate()->setLastSelectedIndex(std::nullopt);
    model->fixAllNotes();
    if (selected && !frameDisabled)
        postModelResetSelect(*selected, lastSelected);
    // The model says nothing of it; the file would keep it.
    if (unsaved)
        unsaved->noteChange();
}

void MainWindow::handleUnfixAll()
{
    const TableHistory::Step step(*history, tr("Unfix All"));
    model->setFixedNotes({});
}

void MainWindow::handleAddNote(int noteToAdd, bool cameFromAddBefore)
{
    const int notes = scaleSpace.noteCount();
    if (notes < 1 || noteToAdd < 0)
        return;
    const TableHistory::Step step(*history, tr("Insert Note"));
    int position = 0;
    if (!(cameFromAddBefore && noteToAdd % notes == 0) && noteToAdd != 0) {
        position = noteToAdd % notes;
        if (position == 0)
            position = notes;
    }

    // The range follows first, counted in the old numbering, before the scale space changes.
    const int range = model->getRange();
    ui->rangeSpinBox->setValue(postAddNoteShift(position, range - 1, notes) + 1);
    scaleSpace.addNote(position, {});
    model->reset();
    // The fixed notes before the cell: handing them over resets the model once more, which
    // would cost the view the cell it just got back.
    std::vector<int> fixed = model->getFixedNotes();
    for (int &note : fixed)
        note = postAddNoteShift(position, note, notes);
    model->setFixedNotes(fixed);

    // At the largest range the table can not grow with the scale space: what moves past its
    // end is no longer selected, as when the range shrinks.
    const int newRange = model->getRange();
    if (const std::optional<QModelIndex> framed = tableDelegate()->getLastSelectedIndex()) {
        const int row = postAddNoteShift(position, framed->row(), notes);
        const int column = postAddNoteShift(position, framed->column(), notes);
        if (row < newRange && column < newRange) {
            postModelResetSelect(model->index(row, column), framed);
        } else {
            ui->scaleSpaceTable->selectionModel()->clearSelection();
            tableDelegate()->setLastSelectedIndex(std::nullopt);
        }
    }
    std::vector<int> shifted;
    for (const int note : selectedNotes) {
        if (const int moved = postAddNoteShift(position, note, notes); moved < newRange)
            shifted.push_back(moved);
    }
    selectedNotes = shifted;
    updateSelectionBox();
    updateDeleteEntries();
}

void MainWindow::handleDeleteNote(int noteToDelete)
{
    const int notes = scaleSpace.noteCount();
    // The last note stays: a scale space without notes has nothing to show or tune.
    if (notes < 2 || noteToDelete < 0)
        return;
    const TableHistory::Step step(*history, tr("Delete Note"));
    const int base = scaleSpace.getBaseNote(noteToDelete);
    const std::optional<QModelIndex> selected = firstSelectedIndex();

    scaleSpace.removeNote(noteToDelete);
    const int range = model->getRange();
    ui->rangeSpinBox->setValue(postRemoveNoteShift(base, range - 1, notes) + 1);
    model->reset();

    const auto deleted = [base, notes](int note) {
        return note % notes == base;
    };
    const auto renumbered = [&](const std::vector<int> &list) {
        std::vector<int> kept;
        for (const int note : list) {
            if (!deleted(note))
                kept.push_back(postRemoveNoteShift(base, note, notes));
        }
        return kept;
    };
    // The fixed notes before the cell, as after an insertion.
    model->setFixedNotes(renumbered(model->getFixedNotes()));
    if (selected && selected->isValid() && !deleted(selected->row()) &&
        !deleted(selected->column())) {
        postModelResetSelect(model->index(postRemoveNoteShift(base, selected->row(), notes),
                                          postRemoveNoteShift(base, selected->column(), notes)),
                             selected);
    } else {
        tableDelegate()->setLastSelectedIndex(std::nullopt);
    }

    selectedNotes = renumbered(selectedNotes);
    updateSelectionBox();
    updateDeleteEntries();
}
