// Which scale space the window shows, and writing scale spaces to files. A file is open only
// for one load or one save. A load that fails, or finds no usable scale space, changes
// nothing, the current file included: the window's file moves only once its scale space is
// shown. A failed load or save says what went wrong in the status bar and changes nothing.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "app/constants.h"
#include "db/dbmanager.h"
#include "db/scalespacefile.h"
#include "table/customheaderview.h"
#include "table/scalespacedelegate.h"
#include "table/tablehistory.h"
#include "window/mainwindowactions.h"
#include "window/unsavedchanges.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSignalBlocker>

namespace {

QString scaleSpaceFilter()
{
    return QStringLiteral("Scale Spaces (*.") + dbUtils::filetypeName + u')';
}

} // namespace

void MainWindow::initialiseScaleSpacesCombo()
{
    QComboBox *combo = ui->scaleSpaceCombo;
    combo->addItems(settings::scaleSpaceNames);
    combo->setCurrentIndex(combo->findData(settings::scaleSpaceName, Qt::DisplayRole,
                                           Qt::MatchExactly | Qt::MatchCaseSensitive));
    ui->saveButton->setEnabled(false);
    connect(combo, &QComboBox::textActivated, this, &MainWindow::handleScaleSpaceActivated);
    connect(this, &MainWindow::currentUrlChanged, this, &MainWindow::handleCurrentUrlChanged);
}

void MainWindow::initialiseSaveSubScaleButtons()
{
    connect(ui->saveAsButton, &QAbstractButton::clicked, this,
            &MainWindow::handleSaveSubScaleSpaceAs);
    connect(ui->saveButton, &QAbstractButton::clicked, this, &MainWindow::handleSaveSubScaleSpace);
}

bool MainWindow::changeDatabase(const QString &name, const std::unique_ptr<dbCurrnet> &db,
                                const bool &rescaleRange)
{
    if (!db)
        return false;
    return showLoadedScaleSpace(name, scaleSpaceFile::read(*db), rescaleRange);
}

bool MainWindow::showLoadedScaleSpace(const QString &name, const ScaleSpaceFileLoad &file,
                                      bool rescaleRange)
{
    if (!file.status.ok()) {
        statusBar()->showMessage(file.status.message);
        return false;
    }
    if (!showScaleSpace(name, file.pattern, rescaleRange))
        return false;
    applyExtras(file.extras);
    // What the file keeps beside the sizes is part of the load, not a step to undo.
    history->restart();
    if (!file.extrasProblem.isEmpty())
        statusBar()->showMessage(file.extrasProblem);
    if (unsaved)
        unsaved->markSaved();
    return true;
}

bool MainWindow::showScaleSpace(const QString &name, const SizePattern &pattern,
                                const bool &rescaleRange)
{
    if (pattern.empty() || !isTriangular(pattern))
        return false;
    // Another scale space: nothing of the one shown until now is left to undo.
    const TableHistory::Step loading(*history, QString(), TableHistory::Step::Restart);

    // What the status bar said was about the scale space shown until now.
    statusBar()->clearMessage();
    tableDelegate()->setLastSelectedIndex(std::nullopt);
    ui->scaleSpaceTable->selectionModel()->clearSelection();
    ui->scaleSpaceTable->setCurrentIndex(QModelIndex());
    selectedNotes.clear();
    ui->selectionBox->clear();
    model->setFixedNotes({});

    const int oldNotes = scaleSpace.noteCount();
    scaleSpace.setScaleSpace(name, pattern);
    if (rescaleRange) {
        ui->rangeSpinBox->setValue(
            makeAdjustedRange(model->getRange(), oldNotes, scaleSpace.noteCount()));
    }
    model->reset();
    updateTitle();
    updateDeleteEntries();
    return true;
}

void MainWindow::updateDeleteEntries()
{
    const bool canDelete = scaleSpace.noteCount() > 1;
    for (QHeaderView *header :
         {ui->scaleSpaceTable->horizontalHeader(), ui->scaleSpaceTable->verticalHeader()}) {
        if (auto *noteHeader = qobject_cast<CustomHeaderView *>(header))
            noteHeader->enableAction(QStringLiteral("delNote"), canDelete);
    }
}

bool MainWindow::changeScaleSpace(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    const QString name = QFileInfo(path).baseName();
    const ScaleSpaceFileLoad file = scaleSpaceFile::load(path);
    // A file that cannot be shown replaces nothing: there is nothing to ask about.
    if (file.status.ok() && !maybeSaveChanges())
        return true;
    if (!showLoadedScaleSpace(name, file, true))
        return false;
    emit currentUrlChanged(url);
    const QSignalBlocker blocker(ui->scaleSpaceCombo);
    ui->scaleSpaceCombo->setCurrentText(
        dbUtils::isFileInDatabaseDirectory(url) ? name : settings::customScaleSpaceName);
    return true;
}

void MainWindow::showLoadedScaleSpaceInCombo()
{
    const QSignalBlocker blocker(ui->scaleSpaceCombo);
    const int item = ui->scaleSpaceCombo->findText(scaleSpace.getName(),
                                                   Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (dbUtils::isFileInDatabaseDirectory(currentUrl) && item >= 0)
        ui->scaleSpaceCombo->setCurrentIndex(item);
    else
        ui->scaleSpaceCombo->setCurrentText(settings::customScaleSpaceName);
}

void MainWindow::handleScaleSpaceActivated(QString itemName)
{
    if (itemName == scaleSpace.getName() && itemName != settings::customScaleSpaceName) {
        if (const std::optional<QModelIndex> cell = tableDelegate()->getLastSelectedIndex())
            postModelResetSelect(*cell, std::nullopt);
        return;
    }

    QString path;
    QString name = itemName;
    if (itemName == settings::customScaleSpaceName) {
        path = QFileDialog::getOpenFileName(this, QStringLiteral("Open File"), QDir::currentPath(),
                                            scaleSpaceFilter() + QStringLiteral(";;") +
                                                MainWindowActions::scalaFilter());
        if (MainWindowActions::isScalaFile(path)) {
            showLoadedScaleSpaceInCombo();
            windowActions->importScalaScale(path);
            return;
        }
        name = QFileInfo(path).baseName();
    } else {
        path = dbUtils::makeUrlString(itemName, dbUtils::databaseDirectory);
    }

    // A cancelled dialog is no failure to report.
    if (path.isEmpty()) {
        showLoadedScaleSpaceInCombo();
        return;
    }
    const ScaleSpaceFileLoad file = scaleSpaceFile::load(path);
    if ((file.status.ok() && !maybeSaveChanges()) || !showLoadedScaleSpace(name, file, true)) {
        showLoadedScaleSpaceInCombo();
        return;
    }
    if (currentUrl.toLocalFile() != path)
        emit currentUrlChanged(QUrl::fromLocalFile(path));
    // A Save As that the question about unsaved changes led to left "Custom..." there.
    if (itemName != settings::customScaleSpaceName)
        showLoadedScaleSpaceInCombo();
}

void MainWindow::handleCurrentUrlChanged(QUrl newUrl)
{
    currentUrl = newUrl;
    // Library files, the built-ins above all, are saved elsewhere with Save As; so is a scale
    // space that has no file yet.
    ui->saveButton->setEnabled(!newUrl.isEmpty() && !dbUtils::isFileInDatabaseDirectory(newUrl));
}

std::vector<int> MainWindow::notesToSave() const
{
    if (!selectedNotes.empty())
        return selectedNotes;
    std::vector<int> notes;
    for (int note = 0; note < model->getRange(); ++note)
        notes.push_back(note);
    return notes;
}

bool MainWindow::saveSubScaleSpace(const QUrl &url)
{
    const std::vector<int> notes = notesToSave();
    const ScaleSpaceFileStatus status = scaleSpaceFile::save(
        url.toLocalFile(), scaleSpace.makeSubSizePattern(notes), nullptr, extrasToSave(notes));
    if (!status.ok()) {
        statusBar()->showMessage(status.message);
        return false;
    }
    statusBar()->clearMessage();
    unsaved->markSaved();
    return true;
}

void MainWindow::handleSaveSubScaleSpace()
{
    if (!currentUrl.isValid() || !ui->saveButton->isEnabled()) {
        handleSaveSubScaleSpaceAs();
        return;
    }
    tableDelegate()->setLastSelectedIndex(std::nullopt);
    saveSubScaleSpace(currentUrl);
}

void MainWindow::handleSaveSubScaleSpaceAs()
{
    if (!ui->saveAsButton->isEnabled())
        return;
    tableDelegate()->setLastSelectedIndex(std::nullopt);

    QFileDialog dialog(this, QStringLiteral("Save File"), QDir::currentPath(), scaleSpaceFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(dbUtils::filetypeName);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QUrl url = dialog.selectedUrls().value(0);
    if (!url.isValid() || url.isEmpty() || !saveSubScaleSpace(url))
        return;

    // A single saved note makes a file with no intervals: saved, but nothing to show.
    const QString path = url.toLocalFile();
    ScaleSpaceFileLoad saved = scaleSpaceFile::load(path);
    if (!saved.status.ok())
        return;
    showLoadedScaleSpace(QFileInfo(path).baseName(), saved, true);
    emit currentUrlChanged(url);
    ui->scaleSpaceCombo->setCurrentIndex(ui->scaleSpaceCombo->findText(
        settings::customScaleSpaceName, Qt::MatchExactly | Qt::MatchCaseSensitive));
}
