// Making a tuning: the input is built on the GUI thread, the tuning runner runs the engine as
// one task on the global thread pool, and progress comes back as its signal.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "app/constants.h"
#include "model/tuningmemory.h"
#include "model/tuningrecord.h"
#include "model/tuningrequest.h"
#include "table/scalespacedelegate.h"
#include "window/soundcontrols.h"
#include "window/synthoutput.h"
#include "window/tuningpanel.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>

namespace {

// cancelMaking recognises this message by the text before the percent sign, so that part must stay
// distinctive: a common beginning would clear other messages too.
const QString autoDialStepMessage = QStringLiteral("Auto: tuning at dial %1...");

} // namespace

void MainWindow::initialiseMakeCancelButtons()
{
    ui->cancelButton->setEnabled(false);
    ui->temperamentBox->installEventFilter(this);
    ui->temperamentBox->setFixedWidth(ui->temperamentBox->width() + 24);
    connect(ui->makeButton, &QPushButton::clicked, this, &MainWindow::handleMakeClicked);
    connect(ui->cancelButton, &QPushButton::clicked, this, &MainWindow::handleCancelClicked);
    connect(ui->clearButton, &QPushButton::clicked, this, &MainWindow::handleClearClicked);
    connect(&tuningWatcher, &QFutureWatcher<std::vector<long double>>::finished, this,
            &MainWindow::makingTuningFinished);
    // The receivers live in the GUI thread, so Qt queues these signals when they are emitted from
    // the pool.
    connect(&tuningRunner, &TuningRunner::progressed, ui->makeProgressBar, &QProgressBar::setValue);
    // The bar starts again at each dial Auto tries: the status bar says which one.
    connect(&tuningRunner, &TuningRunner::autoDialStepStarted, this,
            [this](int dial) { statusBar()->showMessage(autoDialStepMessage.arg(dial)); });
}

void MainWindow::handleMakeClicked()
{
    preservingSelection([this] { startMaking(); });
}

void MainWindow::startMaking()
{
    if (tuningFuture.isRunning()) {
        // Make during a tuning restarts it, once the running task has seen the cancellation.
        ui->cancelButton->click();
        // Goes back to the event loop and tries again, rather than blocking the window. Later
        // passes find the cancel button disabled, so its click() does nothing, and go on once the
        // task has ended.
        QMetaObject::invokeMethod(this, &MainWindow::startMaking, Qt::QueuedConnection);
        return;
    }
    ui->cancelButton->setEnabled(true);
    ui->clearButton->setEnabled(false);
    ui->makeProgressBar->setValue(0);
    ui->temperamentBox->setPlainText(QStringLiteral("Making tuning..."));
    exportScalaAction->setEnabled(false);
    synthOutput->setTuning({}, {}, {}, false);
    // Reset only here, when no task runs. Left set, it would make makingTuningFinished throw the
    // new result away.
    cancelRequest = false;

    const std::vector<int> notes = notesToSave();
    const bool uniform = ui->weightFuncCombo->currentText() == settings::uniformWeightFunctionName;
    TuningRequest request =
        makeTuningRequest(notes, model->intervalTable(), makeCutoffValue(), uniform);
    request.memoryBytes = tuningMemory::load();
    // Kept as they are at the start, since the selection and the scale space may change while the
    // engine runs; the export later uses both. They are taken before the request is moved from
    // below.
    tunedNotes = request.notes;
    tunedScaleSpaceName = scaleSpace.getName();
    tuningPanel->tuningStarted(startedTuningRecord(request));

    if (autoDialBox && autoDialBox->isChecked()) {
        startedAutoDial = autoDialSettings;
        // The dial's present value and its maximum replace those held in the stored settings, for
        // this run only.
        startedAutoDial.startDial = ui->cutoffDial->value();
        startedAutoDial.maximumDial = ui->cutoffDial->maximum();
        tuningRunner.startAuto(std::move(request), currentTuningSettings(), startedAutoDial);
    } else {
        tuningRunner.start(std::move(request), currentTuningSettings());
    }
}

// Gathers the widget values into a copy on the GUI thread, so the task can work without touching
// the widgets.
TuningSettings MainWindow::currentTuningSettings() const
{
    TuningSettings settings;
    settings.scaleSpaceName = scaleSpace.getName();
    settings.range = model->getRange();
    settings.weightFunctionName = ui->weightFuncCombo->currentText();
    settings.attenuation = ui->attenuationSlider->value();
    settings.dial = ui->cutoffDial->value();
    settings.dialMaximum = ui->cutoffDial->maximum();
    return settings;
}

long double MainWindow::makeCutoffValue() const
{
    // Counts the same notes that startMaking tunes: the selection, or the whole range when nothing
    // is selected.
    return cutoffFromDial(ui->cutoffDial->value(), ui->cutoffDial->maximum(),
                          int(notesToSave().size()));
}

IntervalsPattern MainWindow::makeSubIntervalsPattern(std::vector<int> notes) const
{
    // An empty list stands for the whole table: a range of 3 gives notes 0, 1 and 2. The parameter
    // is a copy, so the caller's list stays empty.
    if (notes.empty()) {
        for (int note = 0; note < model->getRange(); ++note)
            notes.push_back(note);
    }
    return intervalsBetween(notes, [this](int from, int to) { return model->interval(from, to); });
}

void MainWindow::handleCancelClicked()
{
    preservingSelection([this] {
        if (tuningFuture.isRunning())
            cancelMaking();
        ui->makeProgressBar->setValue(0);
    });
}

// Does not wait for the task. The window is put back at once, because makingTuningFinished ignores
// a cancelled run and will not do it.
void MainWindow::cancelMaking()
{
    if (!tuningFuture.isRunning())
        return;
    cancelRequest = true;
    if (statusBar()->currentMessage().startsWith(autoDialStepMessage.section(u'%', 0, 0)))
        statusBar()->clearMessage();
    ui->cancelButton->setEnabled(false);
    ui->clearButton->setEnabled(true);
    ui->temperamentBox->clear();
    exportScalaAction->setEnabled(false);
    tuningPanel->outputCleared();
    synthOutput->setTuning({}, {}, {}, false);
}

void MainWindow::makingTuningFinished()
{
    if (cancelRequest)
        return;
    // A failure is reported without returning, as the buttons and the output box still have to be
    // brought up to date.
    if (!tuningRunner.failure().isEmpty())
        statusBar()->showMessage(QStringLiteral("The tuning failed: ") + tuningRunner.failure());
    tableDelegate()->setLastSelectedIndex(std::nullopt);
    ui->makeButton->setEnabled(true);
    ui->cancelButton->setEnabled(false);
    ui->clearButton->setEnabled(true);
    tuning = tuningFuture.result();
    displayTuning();
    // Reads the tuning, so it has to follow the assignment above. Fewer than two values leave the
    // export disabled and the synthesizer output without a tuning.
    updateExportAction();
    // A first step that made no tuning (a failure, said above) chose no dial.
    if (!tuningRunner.autoDialOutcome().steps.empty() && tuningRunner.autoDialOutcome().dial >= 0) {
        const AutoDialOutcome &outcome = tuningRunner.autoDialOutcome();
        // What the run was started with: the settings may have been changed since.
        tuningPanel->autoDialFinished(outcome, startedAutoDial);
        statusBar()->showMessage(QStringLiteral("Auto chose dial %1 (%2)")
                                     .arg(outcome.dial)
                                     .arg(autoDialEndText(outcome.end, startedAutoDial)));
    }
    tuningPanel->tuningFinished(tuning);
    updateDialEstimate();
    sound->setTuning(tuning, tunedNotes, scaleSpace);
}

void MainWindow::displayTuning()
{
    QPlainTextEdit *box = ui->temperamentBox;
    box->clear();
    for (const QString &line : tuningReport(tuning))
        box->appendPlainText(line);
    // Appending can leave the view at the end of the report, so it is moved to the top.
    // textCursor() returns a copy: the move below takes effect only through setTextCursor.
    box->verticalScrollBar()->setValue(0);
    QTextCursor cursor = box->textCursor();
    cursor.movePosition(QTextCursor::Start, QTextCursor::MoveAnchor);
    box->setTextCursor(cursor);
}

void MainWindow::clearTemperamentBox()
{
    if (tuningFuture.isRunning())
        return;
    // Emptied before updateExportAction, which then finds no tuning and disables the export.
    tuning.clear();
    sound->clearTuning();
    ui->temperamentBox->clear();
    ui->makeProgressBar->setValue(0);
    updateExportAction();
    tuningPanel->outputCleared();
}
