// Unsaved changes, and what a file keeps besides the sizes: the weights set by hand, the
// fixed notes, the weight function, the attenuation, the precision dial, the reference pitch.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "app/constants.h"
#include "audio/tuningplayer.h"
#include "db/scalespaceextras.h"
#include "model/referencepitch.h"
#include "table/scalespacedelegate.h"
#include "window/soundcontrols.h"
#include "window/unsavedchanges.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QSignalBlocker>

#include <algorithm>

// Needs the model, the scale space, the form and the sound controls to exist already, since it
// connects to all of them and asks sound for its player. The many signals share one slot: none
// says what changed, they just prompt a new look at the document.
void MainWindow::initialiseUnsavedChanges()
{
    // The callback lets UnsavedChanges ask for a fresh snapshot whenever it needs one, so it holds
    // no knowledge of the window's widgets.
    unsaved = new UnsavedChanges([this] { return currentDocument(); }, this);
    connect(unsaved, &UnsavedChanges::modifiedChanged, this, &MainWindow::updateTitle);
    UnsavedChanges *changes = unsaved;
    connect(model, &QAbstractItemModel::dataChanged, changes, &UnsavedChanges::noteChange);
    connect(model, &QAbstractItemModel::modelReset, changes, &UnsavedChanges::noteChange);
    connect(model, &QAbstractItemModel::layoutChanged, changes, &UnsavedChanges::noteChange);
    connect(model, &QAbstractItemModel::headerDataChanged, changes, &UnsavedChanges::noteChange);
    connect(&scaleSpace, &ScaleSpace::sizeChanged, changes, &UnsavedChanges::noteChange);
    connect(ui->rangeSpinBox, &QSpinBox::valueChanged, changes, &UnsavedChanges::noteChange);
    connect(ui->weightFuncCombo, &QComboBox::currentIndexChanged, changes,
            &UnsavedChanges::noteChange);
    connect(ui->attenuationSlider, &QAbstractSlider::valueChanged, changes,
            &UnsavedChanges::noteChange);
    connect(ui->cutoffDial, &QAbstractSlider::valueChanged, changes, &UnsavedChanges::noteChange);
    connect(sound->player(), &TuningPlayer::referencePitchChanged, changes,
            &UnsavedChanges::noteChange);
    // Comes last, so the state the window starts in is the one later changes are measured against.
    unsaved->markSaved();
}

bool MainWindow::hasUnsavedChanges() const
{
    // The pointer test lets this be asked before the tracker has been set up; the answer is then
    // no.
    return unsaved && unsaved->isModified();
}

// Gathers the state that counts as the document from the scale space, the interval table and the
// controls. Whatever is left out here can change without the window asking to save it.
ScaleSpaceDocument MainWindow::currentDocument() const
{
    const IntervalTable &table = model->intervalTable();
    ScaleSpaceDocument document;
    document.sizes = scaleSpace.getSizePattern();
    document.range = table.range();
    // Note 0 is never fixed; the order the notes were fixed in is no change either.
    document.fixedNotes = table.fixedNotes();
    std::erase(document.fixedNotes, 0);
    std::sort(document.fixedNotes.begin(), document.fixedNotes.end());
    document.weightMode = table.weightMode();
    document.weightFunction = ui->weightFuncCombo->currentIndex();
    document.attenuation = table.attenuation();
    // In the other weight modes the list stays empty, and the weights are represented by the
    // chosen function and the attenuation.
    if (table.weightMode() == Arbitrary) {
        const std::vector<Interval> &cells = table.state().cells;
        document.arbitraryWeights.reserve(cells.size());
        for (const Interval &cell : cells)
            document.arbitraryWeights.push_back(cell.weight);
    }
    document.precisionDial = ui->cutoffDial->value();
    document.referencePitchHz = sound ? sound->player()->referencePitch() : referencePitch::load();
    return document;
}

void MainWindow::updateTitle()
{
    // A comparison still to come updates the title itself.
    const QString star = unsaved && unsaved->wasModified() ? QStringLiteral("*") : QString();
    // A scale space named "Pelog" shows as "Pelog* - " and the application's name while it has
    // changes.
    setWindowTitle(scaleSpace.getName() + star + QStringLiteral(" - ") + globals::appName);
}

// Returns true when the caller may go on to close or replace the scale space: nothing was unsaved,
// the user discarded the changes, or saving left none behind.
bool MainWindow::maybeSaveChanges()
{
    if (!hasUnsavedChanges())
        return true;
    QMessageBox box(QMessageBox::Warning, globals::appName,
                    tr("\"%1\" has changes that are not saved.").arg(scaleSpace.getName()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("unsavedChangesBox"));
    box.setInformativeText(tr("Save them before going on?"));
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        break;
    case QMessageBox::Discard:
        return true;
    // Escape and the box's close button count as Cancel, so they end here too and the caller stays
    // where it was.
    default:
        return false;
    }
    // A library file, a scale space without a file or a file that refuses the save: Save As.
    tableDelegate()->setLastSelectedIndex(std::nullopt);
    // The tests stop at the first failure, so a direct save is tried with an enabled Save button
    // and a valid URL, and Save As follows whichever of the three fails.
    if (!ui->saveButton->isEnabled() || !currentUrl.isValid() || !saveSubScaleSpace(currentUrl))
        handleSaveSubScaleSpaceAs();
    // Asks the tracker instead of trusting the save calls: if Save As leaves the changes unsaved,
    // the answer is false and nothing gets closed or replaced.
    return !hasUnsavedChanges();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (maybeSaveChanges())
        QMainWindow::closeEvent(event);
    else
        event->ignore();
}

// Takes the notes by value, so sorting and thinning them leaves the caller's list as it was.
ScaleSpaceExtras MainWindow::extrasToSave(std::vector<int> notes) const
{
    // Sorting must come first: std::unique drops equal neighbours only, and the binary search
    // below needs ascending order.
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    const IntervalTable &table = model->intervalTable();

    ScaleSpaceExtras extras;
    const bool arbitrary = table.weightMode() == Arbitrary;
    extras.weightFunction =
        arbitrary ? settings::customWeightFuncName : ui->weightFuncCombo->currentText();
    extras.attenuation = table.attenuation();
    extras.precisionDial = ui->cutoffDial->value();
    extras.referencePitchHz = sound ? sound->player()->referencePitch() : referencePitch::load();

    // The saved notes are numbered anew from 0, the lowest of them.
    std::vector<int> fixed;
    // With notes 2, 5, 9 and fixed notes 2, 9, 11 the result is just 2: note 9 is at position 2,
    // note 2 would become the new note 0 and is left out, and 11 is not saved.
    for (const int note : table.fixedNotes()) {
        const auto found = std::lower_bound(notes.begin(), notes.end(), note);
        if (found != notes.end() && *found == note && found != notes.begin())
            fixed.push_back(int(found - notes.begin()));
    }
    std::sort(fixed.begin(), fixed.end());
    extras.fixedNotes = std::move(fixed);

    // The weights form a square, row by row: notes 0, 4, 7 give nine values, beginning 0-0, 0-4,
    // 0-7, 4-0. Fewer than two notes have no interval between them, so no weights are written.
    if (arbitrary && notes.size() >= 2) {
        std::vector<long double> weights;
        weights.reserve(notes.size() * notes.size());
        for (const int from : notes) {
            for (const int to : notes)
                weights.push_back(table.interval(from, to).weight);
        }
        extras.weights = std::move(weights);
    }
    return extras;
}

// A field the file lacks leaves its control or model value as it is.
void MainWindow::applyExtras(const ScaleSpaceExtras &extras)
{
    // The attenuation first: it reweighs weights set by hand, which must come in as saved.
    if (extras.attenuation)
        ui->attenuationSlider->setValue(*extras.attenuation);
    if (extras.weights) {
        // The side counts one more than noteCount, so 12 gives a 13 by 13 square. Weights present
        // in the file take precedence, and the weight function is then not looked at.
        const auto side = int(scaleSpace.noteCount() + 1);
        preservingSelection([&] { model->setArbitraryWeights(side, *extras.weights); });
    } else if (extras.weightFunction) {
        const int index = ui->weightFuncCombo->findText(*extras.weightFunction,
                                                        Qt::MatchExactly | Qt::MatchCaseSensitive);
        // An unknown name gives index -1 and keeps the present choice. The custom name is passed
        // over as well, because this branch has no weights to go with it.
        if (index >= 0 && *extras.weightFunction != settings::customWeightFuncName)
            ui->weightFuncCombo->setCurrentIndex(index);
    }
    if (extras.fixedNotes)
        model->setFixedNotes(*extras.fixedNotes);
    if (extras.precisionDial)
        ui->cutoffDial->setValue(*extras.precisionDial);
    // The player gets what store returns, not the number as read from the file.
    if (extras.referencePitchHz && sound)
        sound->player()->setReferencePitch(referencePitch::store(*extras.referencePitchHz));
}
