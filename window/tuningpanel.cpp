/*
 * Shows a finished tuning in a dock, with its settings, an analysis in tables and pictures, and
 * playback of its notes. tuningStarted() keeps a record and a snapshot of the table as pending;
 * tuningFinished() moves them to shown and calls analyse(), which works on a pool thread until
 * showAnalysis() hands the result to the models and pictures. autoDialFinished() has to come
 * between those two, since it changes the pending record. Meanwhile checkTable() compares the
 * table with the shown snapshot, and the resulting outOfDate flag steers the warning, the output
 * box's look, the shading, the tooltips and the export question.
 */
#include "window/tuningpanel.h"

#include "model/tuningestimate.h"
#include <QProgressBar>

#include "audio/tuningplayer.h"
#include "model/numbertext.h"
#include "model/referencepitch.h"
#include "model/scalespace.h"
#include "model/tuningestimate.h"
#include "table/scalespacedelegate.h"
#include "table/scalespacemodel.h"
#include "window/analysistableview.h"
#include "window/errormapview.h"
#include "window/intervalanalysismodel.h"
#include "window/noteanalysismodel.h"
#include "window/pitchlineview.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

const QString outOfDateText =
    QStringLiteral("Out of date: the table has changed since this tuning was made.");

// Weights span many decades (Benedetti gives 2e-12 to a tempered semitone): the thresholds
// go by decades too.
const std::pair<const char *, long double> weightThresholds[] = {
    {"none", 0},      {"1e-12", 1e-12L}, {"1e-9", 1e-9L}, {"1e-6", 1e-6L},
    {"0.001", 1e-3L}, {"0.01", 1e-2L},   {"0.1", 0.1L}};
// An index into weightThresholds, not a weight: 3 picks "1e-6". It has to move with the entries
// when one is added before it.
constexpr int defaultThreshold = 3;

QLabel *wrappingLabel(const QString &objectName)
{
    // Made without a parent: the label gets one when the constructor puts it in the content's
    // layout.
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Copies the output box's palette while it still has its normal look; updateOutOfDateLook()
// derives the faded palette from this copy and goes back to it.
TuningPanel::TuningPanel(const ScaleSpace *scaleSpace, const ScaleSpaceModel *model,
                         QTableView *table, ScaleSpaceDelegate *delegate, QPlainTextEdit *outputBox,
                         QWidget *parent)
    : QDockWidget(QStringLiteral("Tuning"), parent), scaleSpace(scaleSpace), model(model),
      table(table), delegate(delegate), outputBox(outputBox), outputPalette(outputBox->palette()),
      settingsLabel(wrappingLabel(QStringLiteral("tuningSettings"))),
      dialStepLabel(wrappingLabel(QStringLiteral("tuningDialStep"))), workBar(new QProgressBar),
      workLabel(wrappingLabel(QStringLiteral("tuningWorkLeft"))),
      outOfDateLabel(wrappingLabel(QStringLiteral("tuningOutOfDate"))),
      summaryLabel(wrappingLabel(QStringLiteral("tuningSummary"))),
      noteModel(new NoteAnalysisModel(this)), intervalModel(new IntervalAnalysisModel(this)),
      pitchLine(new PitchLineView), errorMap(new ErrorMapView), tabs(new QTabWidget)
{
    // QMainWindow::saveState() recognises docks by object name, so a new name here would lose a
    // saved position.
    setObjectName(QStringLiteral("tuningDock"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    toggleViewAction()->setText(QStringLiteral("Tuning Panel"));
    toggleViewAction()->setObjectName(QStringLiteral("showTuningPanel"));
    toggleViewAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));

    settingsLabel->setText(QStringLiteral("No tuning yet: Make shows one here."));
    outOfDateLabel->setText(outOfDateText);
    outOfDateLabel->setAutoFillBackground(true);
    QPalette warning = outOfDateLabel->palette();
    warning.setColor(QPalette::Window, QColor(255, 224, 160));
    warning.setColor(QPalette::WindowText, QColor(90, 50, 0));
    outOfDateLabel->setPalette(warning);
    outOfDateLabel->setMargin(4);
    outOfDateLabel->hide();
    dialStepLabel->hide();
    // Per mille: a long tuning moves it several times a minute even at one percent an hour.
    workBar->setObjectName(QStringLiteral("tuningWorkBar"));
    workBar->setRange(0, 1000);
    workBar->setFormat(QStringLiteral("%p%"));
    workBar->hide();
    workLabel->hide();

    tabs->setObjectName(QStringLiteral("tuningTabs"));
    // The pages come before the connections below, because makeErrorMapPage() creates shadeBox,
    // which updateTableShading() reads as soon as shadingChanged reaches it.
    tabs->addTab(makeNotesPage(), QStringLiteral("Notes"));
    tabs->addTab(makeIntervalsPage(), QStringLiteral("Intervals"));
    tabs->addTab(pitchLine, QStringLiteral("Pitch Line"));
    tabs->addTab(makeErrorMapPage(), QStringLiteral("Error Map"));

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(settingsLabel);
    layout->addWidget(workBar);
    layout->addWidget(workLabel);
    layout->addWidget(dialStepLabel);
    layout->addWidget(outOfDateLabel);
    layout->addWidget(summaryLabel);
    layout->addWidget(tabs, 1);
    setWidget(content);

    for (TuningPicture *picture :
         {static_cast<TuningPicture *>(pitchLine), static_cast<TuningPicture *>(errorMap)})
        connect(picture, &TuningPicture::message, this, &TuningPanel::showMessage);
    connect(errorMap, &ErrorMapView::cellClicked, this, &TuningPanel::selectTableCell);
    connect(errorMap, &ErrorMapView::shadingChanged, this, &TuningPanel::updateTableShading);
    // The watcher lives in this thread, so its signal arrives here and showAnalysis() may touch
    // widgets although the analysis ran on a pool thread.
    connect(&analysisWatcher, &QFutureWatcher<std::shared_ptr<const TuningAnalysis>>::finished,
            this, [this] {
                const int finished = analysisWatcher.property("generation").toInt();
                if (finished == generation)
                    showAnalysis(analysisWatcher.result());
            });

    // Whatever changes the table might change what a tuning was made from.
    connect(model, &QAbstractItemModel::dataChanged, this, &TuningPanel::checkTable);
    connect(model, &QAbstractItemModel::modelReset, this, &TuningPanel::checkTable);
    connect(scaleSpace, &ScaleSpace::sizeChanged, this, &TuningPanel::checkTable);
}

TuningPanel::~TuningPanel()
{
    // Blocks until the watched analysis has ended, so closing during a long one waits for it.
    analysisWatcher.waitForFinished();
}

void TuningPanel::addPage(QWidget *page, const QString &title)
{
    tabs->addTab(page, title);
}

QWidget *TuningPanel::makeNotesPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 4, 0, 0);
    toleranceBox = new QDoubleSpinBox;
    toleranceBox->setObjectName(QStringLiteral("fractionTolerance"));
    toleranceBox->setRange(0, 50);
    toleranceBox->setDecimals(1);
    toleranceBox->setSingleStep(0.5);
    toleranceBox->setSuffix(QStringLiteral(" cents"));
    toleranceBox->setValue(TuningAnalysis::defaultFractionToleranceCents);
    toleranceBox->setToolTip(
        QStringLiteral("A note shows the fraction of smallest denominator (up to %1) within "
                       "this many cents of it")
            .arg(TuningAnalysis::defaultFractionDenominator));
    // A new tolerance repeats the whole analysis of the shown tuning, not just the fraction
    // column. Before the first tuning is finished, analyse() returns at once.
    connect(toleranceBox, &QDoubleSpinBox::valueChanged, this, [this] { analyse(); });
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Fractions within \u00b1")));
    row->addWidget(toleranceBox);
    row->addStretch(1);
    layout->addLayout(row);

    noteView = new AnalysisTableView;
    noteView->setObjectName(QStringLiteral("noteTable"));
    noteView->setModel(noteModel);
    noteView->horizontalHeader()->setSortIndicator(NoteAnalysisModel::NoteColumn,
                                                   Qt::AscendingOrder);
    layout->addWidget(noteView, 1);
    layout->addLayout(makePlayRow());

    // A click plays what is selected after it: one row alone, or with Ctrl or Shift a chord.
    connect(noteView, &QAbstractItemView::clicked, this, &TuningPanel::playSelectedNotes);
    auto *playAction = new QAction(QStringLiteral("Play the Selected Notes"), noteView);
    playAction->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // Return and the keypad's Enter work only while the note table itself has the focus, so they
    // keep their meaning in the spin boxes beside it.
    playAction->setShortcutContext(Qt::WidgetShortcut);
    connect(playAction, &QAction::triggered, this, &TuningPanel::playSelectedNotes);
    noteView->addAction(playAction);
    return page;
}

QLayout *TuningPanel::makePlayRow()
{
    referenceBox = new QDoubleSpinBox;
    referenceBox->setObjectName(QStringLiteral("panelReferencePitch"));
    referenceBox->setDecimals(4);
    referenceBox->setRange(referencePitch::minimumHz, referencePitch::maximumHz);
    referenceBox->setSuffix(QStringLiteral(" Hz"));
    referenceBox->setValue(referencePitch::load());
    // A pitch is stored once typed in full, not at every digit.
    referenceBox->setKeyboardTracking(false);
    referenceBox->setToolTip(QStringLiteral("The reference pitch: the frequency of note 1. "
                                            "261.6256 Hz is middle C"));
    // The pitch passed on is the one store() returns, not the one typed. With a player it comes
    // back to the box and the Hz column through referencePitchChanged, connected in setPlayer();
    // without one, showReferencePitch() is called directly.
    connect(referenceBox, &QDoubleSpinBox::valueChanged, this, [this](double hz) {
        const double kept = referencePitch::store(hz);
        if (player)
            player->setReferencePitch(kept);
        else
            showReferencePitch(kept);
    });
    playButton = new QPushButton(QStringLiteral("Play"));
    playButton->setObjectName(QStringLiteral("panelPlayButton"));
    connect(playButton, &QPushButton::clicked, this, &TuningPanel::playSelectedNotes);
    playScaleButton = new QPushButton(QStringLiteral("Play Scale"));
    playScaleButton->setObjectName(QStringLiteral("panelPlayScaleButton"));
    connect(playScaleButton, &QPushButton::clicked, this, [this] {
        if (player && player->isAvailable())
            player->playScale();
    });

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Note 1 at")));
    row->addWidget(referenceBox);
    row->addStretch(1);
    row->addWidget(playButton);
    row->addWidget(playScaleButton);
    // Both buttons must exist by now, as updatePlayControls() uses them. No analysis has been made
    // yet, so they start disabled.
    updatePlayControls();
    return row;
}

// The player may be null, which leaves the buttons disabled with a tooltip saying so. Otherwise
// its pitch replaces the one the box loaded, and later changes on either side reach the other.
void TuningPanel::setPlayer(TuningPlayer *newPlayer)
{
    player = newPlayer;
    if (player) {
        connect(player, &TuningPlayer::availabilityChanged, this, &TuningPanel::updatePlayControls);
        connect(player, &TuningPlayer::referencePitchChanged, this,
                &TuningPanel::showReferencePitch);
        showReferencePitch(player->referencePitch());
    }
    updatePlayControls();
}

void TuningPanel::showReferencePitch(double hz)
{
    // Without the blocker, setValue() would run the box's own handler, which stores the pitch and
    // sends it to the player again.
    const QSignalBlocker quiet(referenceBox);
    referenceBox->setValue(hz);
    // The model gets hz itself rather than the box's value, which is rounded to four decimals and
    // held within the box's range.
    noteModel->setPitch(hz, shownLowestRatio);
}

// The buttons need both a working player and an analysis with notes, so this runs again whenever
// either changes: from setPlayer(), on availabilityChanged and from showAnalysis(). The tooltip
// explains a missing or unavailable player, but not missing notes.
void TuningPanel::updatePlayControls()
{
    const bool available = player && player->isAvailable();
    const bool notes = analysis && !analysis->isEmpty();
    const QString why = !player     ? QStringLiteral("Nothing plays here yet")
                        : available ? QString()
                                    : player->problem() + QStringLiteral(": nothing can be played");
    playButton->setEnabled(available && notes);
    playButton->setToolTip(available ? QStringLiteral("Plays the selected notes; a click on a "
                                                      "row or Return plays them too")
                                     : why);
    playScaleButton->setEnabled(available && notes);
    playScaleButton->setToolTip(
        available ? QStringLiteral("Plays the tuned notes up through the period and back") : why);
}

void TuningPanel::playSelectedNotes()
{
    // Clicks on rows and the Return key come here as well, and they are not held back by the
    // disabled Play button, so the conditions are tested again.
    if (!player || !player->isAvailable() || !analysis)
        return;
    // The set puts the rows in table order, whatever order they were selected in.
    std::set<int> rows;
    for (const QModelIndex &index : noteView->selectionModel()->selectedRows())
        rows.insert(index.row());
    std::vector<double> ratios;
    for (const int row : rows) {
        // Rows without a finite, positive ratio are left out; the others still sound. If none is
        // left, nothing is played.
        const double ratio = noteModel->ratioFromNoteOne(row);
        if (std::isfinite(ratio) && ratio > 0)
            ratios.push_back(ratio);
    }
    if (!ratios.empty())
        player->playRatios(ratios);
}

QWidget *TuningPanel::makeIntervalsPage()
{
    intervalView = new AnalysisTableView;
    intervalView->setObjectName(QStringLiteral("intervalTable"));
    intervalView->setModel(intervalModel);
    // The largest errors come first, whatever their sign.
    intervalView->horizontalHeader()->setSortIndicator(IntervalAnalysisModel::AbsoluteErrorColumn,
                                                       Qt::DescendingOrder);
    return intervalView;
}

QWidget *TuningPanel::makeErrorMapPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 4, 0, 0);
    thresholdBox = new QComboBox;
    thresholdBox->setObjectName(QStringLiteral("weightThreshold"));
    for (const auto &[text, weight] : weightThresholds)
        thresholdBox->addItem(QString::fromLatin1(text), double(weight));
    // The box is not connected yet, so choosing the default here does not reach the map; the next
    // line gives it the weight directly.
    thresholdBox->setCurrentIndex(defaultThreshold);
    errorMap->setWeightThreshold(weightThresholds[defaultThreshold].second);
    connect(thresholdBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports -1 when a combo box has no current entry. That is tested before the cast,
        // which would turn it into a huge index.
        if (index >= 0 && std::size_t(index) < std::size(weightThresholds))
            errorMap->setWeightThreshold(weightThresholds[index].second);
    });
    shadeBox = new QCheckBox(QStringLiteral("Shade the table"));
    shadeBox->setObjectName(QStringLiteral("shadeTable"));
    shadeBox->setToolTip(
        QStringLiteral("Colour each tuned cell of the interval table by its error, as here"));
    connect(shadeBox, &QCheckBox::toggled, this, &TuningPanel::updateTableShading);

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Grey below weight")));
    row->addWidget(thresholdBox);
    row->addStretch(1);
    row->addWidget(shadeBox);
    layout->addLayout(row);
    layout->addWidget(errorMap, 1);
    return page;
}

// Completes the record from the table as it is now, because the table can be edited while the
// tuning is being made. The tuning shown before stays in the panel until tuningFinished() replaces
// it.
void TuningPanel::tuningStarted(TuningRecord record)
{
    record.scaleSpaceName = scaleSpace->getName();
    record.notesPerPeriod = scaleSpace->noteCount();
    record.periodRatio = scaleSpace->repetitionIntervalSize(1);
    record.range = model->getRange();
    record.fixedNotes = model->getFixedNotes();
    // Must come before the next line, which moves the record and its notes away.
    pendingSnapshot = TableSnapshot(*scaleSpace, *model, record.request.notes);
    pending = std::move(record);
    pendingClock.start();
    // -1 means that there is no estimate yet, so the label leaves out the time.
    showWorkProgress(0, -1);
    // The output box no longer counts as showing a tuning, so updateOutOfDateLook() gives it back
    // its normal look even if the panel's tuning is out of date.
    outputShowsTuning = false;
    updateOutOfDateLook();
}

void TuningPanel::tuningFinished(const std::vector<long double> &tuning)
{
    if (!pending)
        return;
    pending->tuning = tuning;
    pending->finishedAt = QDateTime::currentDateTime();
    pending->elapsedMs = pendingClock.elapsed();
    shown = std::move(pending);
    // A moved-from optional still holds a value. Without the reset, a second call would pass the
    // test at the top and show an emptied record.
    pending.reset();
    // This is the table as it was at the start, so checkTable() below also notices edits made
    // while the tuning was being worked out.
    shownSnapshot = std::move(pendingSnapshot);
    // Where the play keyboard puts the lowest tuned note, so that the Hz column names what
    // the keys play.
    shownLowestRatio = 1;
    // With notes 7, 4 and 12 the lowest is 4, and its interval from 0 becomes the factor given to
    // the note model. Without notes, or when that interval is not finite and positive, the factor
    // stays 1.
    if (!shown->request.notes.empty()) {
        const int lowestNote =
            *std::min_element(shown->request.notes.begin(), shown->request.notes.end());
        const double ratio = double(scaleSpace->getIntervalSize(lowestNote, 0));
        shownLowestRatio = std::isfinite(ratio) && ratio > 0 ? ratio : 1;
    }
    pendingSnapshot = TableSnapshot();
    // An empty result leaves no tuning in the output box, so the box is not faded and exports are
    // not questioned.
    outputShowsTuning = !tuning.empty();
    showWorkProgress(1000, 0);
    dialStepLabel->setText(dialStepText(*shown));
    dialStepLabel->setVisible(!dialStepLabel->text().isEmpty());
    // The time taken is kept in milliseconds and shown in seconds with two decimals: 1234 reads as
    // 1.23 s.
    settingsLabel->setText(
        settingsText(*shown) +
        QStringLiteral("; made %1 in %2 s")
            .arg(shown->finishedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
            .arg(double(shown->elapsedMs) / 1000, 0, 'f', 2));
    summaryLabel->setText(QStringLiteral("Analysing..."));
    checkTable();
    analyse();
}

// Puts the dial that was found into the pending record and works out the cutoff from it again, so
// that the analysis uses the cutoff belonging to that dial. A negative dial means no result and
// leaves the record as it was, as does a call when nothing is pending.
void TuningPanel::autoDialFinished(const AutoDialOutcome &outcome, const AutoDialSettings &settings)
{
    if (!pending || outcome.dial < 0)
        return;
    pending->dial = outcome.dial;
    pending->request.cutoff =
        cutoffFromDial(outcome.dial, pending->dialMaximum, int(pending->request.notes.size()));
    pending->autoDial = outcome;
    pending->autoDialSettings = settings;
}

// 1000 or more means finished and hides the bar and its label; tuningFinished() and
// outputCleared() pass it for that. Below that, 340 shows as 34%, and negative seconds stand for
// an unknown time.
void TuningPanel::showWorkProgress(int perMille, double secondsLeft)
{
    const bool running = perMille < 1000;
    workBar->setVisible(running);
    workLabel->setVisible(running);
    if (!running)
        return;
    workBar->setValue(perMille);
    workLabel->setText(secondsLeft < 0 ? QStringLiteral("Making the tuning...")
                                       : QStringLiteral("Making the tuning: about %1 left")
                                             .arg(TuningEstimate::durationText(secondsLeft)));
}

// Only the output box has lost its text: shown and its analysis stay, so the panel still describes
// the last tuning and can still be out of date.
void TuningPanel::outputCleared()
{
    outputShowsTuning = false;
    showWorkProgress(1000, 0);
    updateOutOfDateLook();
}

// Starts an analysis of the shown tuning without waiting for it. setFuture() makes the watcher
// drop the future it followed before, so when the tolerance changes quickly only the last run is
// reported; earlier ones still run to their end.
void TuningPanel::analyse()
{
    if (!shown)
        return;
    const int started = ++generation;
    const double tolerance = toleranceBox->value();
    analysisWatcher.setProperty("generation", started);
    // The worker gets its own copy of the record and a tolerance read beforehand, so it touches
    // neither the widgets nor shown, which a later tuning may replace while it runs.
    analysisWatcher.setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [record = *shown, tolerance] {
            return std::shared_ptr<const TuningAnalysis>(
                std::make_shared<TuningAnalysis>(TuningAnalysis::analyse(
                    record.request, record.tuning, record.notesPerPeriod, tolerance)));
        }));
}

// Hands one shared, constant analysis to both tables and both pictures, so they describe the same
// result. analysis is set first because updatePlayControls() reads it.
void TuningPanel::showAnalysis(std::shared_ptr<const TuningAnalysis> newAnalysis)
{
    analysis = std::move(newAnalysis);
    // The player's pitch is preferred because the box keeps only four decimals.
    noteModel->setPitch(player ? player->referencePitch() : referenceBox->value(),
                        shownLowestRatio);
    noteModel->setAnalysis(analysis);
    intervalModel->setAnalysis(analysis);
    // The new rows keep the order the interval model was sorted in, and the header's arrow is set
    // to match it.
    intervalView->horizontalHeader()->setSortIndicator(intervalModel->sortColumn(),
                                                       intervalModel->sortOrder());
    noteView->resizeColumnsToContents();
    intervalView->resizeColumnsToContents();
    // The pitch line takes the period in cents: a ratio of 2 gives 1200, and 3 gives about
    // 1901.96.
    pitchLine->setAnalysis(analysis, 1200 * std::log2(double(shown->periodRatio)));
    updatePlayControls();
    errorMap->setAnalysis(analysis);
    const QStringList lines = summaryLines(*analysis);
    summaryLabel->setText(lines.isEmpty()
                              ? QStringLiteral("Nothing to compare: fewer than two notes")
                              : lines.join(u'\n'));
    emit analysisShown();
}

// Runs on each table change but acts only when the answer flips, so outOfDateChanged is not
// repeated for every edit. A table that matches the snapshot again clears the mark. With no tuning
// shown, nothing is out of date.
void TuningPanel::checkTable()
{
    const bool changed = shown && !shownSnapshot.matches(*scaleSpace, *model);
    if (changed == outOfDate)
        return;
    outOfDate = changed;
    updateOutOfDateLook();
    updateTableShading();
    emit outOfDateChanged(outOfDate);
}

void TuningPanel::updateOutOfDateLook()
{
    outOfDateLabel->setVisible(outOfDate);
    setWindowTitle(outOfDate ? QStringLiteral("Tuning (out of date)") : QStringLiteral("Tuning"));
    // The output box's text stays as it is; its look says whether it still holds.
    if (outOfDate && outputShowsTuning) {
        // Starts from the saved palette, not the box's current one, so fading a box that is
        // already faded changes nothing.
        QPalette faded = outputPalette;
        faded.setColor(QPalette::Text, outputPalette.color(QPalette::Disabled, QPalette::Text));
        faded.setColor(QPalette::Base, outputPalette.color(QPalette::Window));
        outputBox->setPalette(faded);
        outputBox->setToolTip(outOfDateText);
    } else {
        outputBox->setPalette(outputPalette);
        outputBox->setToolTip(QString());
    }
}

// Shading is shown only while the analysis still fits the table. Otherwise the delegate gets an
// empty ErrorShading, so it keeps no colours from an earlier state.
void TuningPanel::updateTableShading()
{
    const bool current = analysis && !outOfDate;
    delegate->setErrorShadingEnabled(shadeBox->isChecked() && current);
    delegate->setErrorShading(current ? errorMap->shading() : ErrorShading());
    // The delegate's settings are not model data, so no dataChanged makes the view repaint; it has
    // to be asked.
    table->viewport()->update();
}

// Returns true when the export may go ahead. It asks only if the output box shows a tuning that is
// out of date, and No is the default button, so a stray Return does not export.
bool TuningPanel::confirmExport(QWidget *dialogParent)
{
    if (!outOfDate || !outputShowsTuning)
        return true;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        dialogParent, QStringLiteral("Export an Out-of-Date Tuning"),
        QStringLiteral("The table has changed since this tuning was made. Export it anyway?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

// Text to append to a cell's tooltip, hence the leading line break. It is empty when the analysis
// no longer fits the table, when either note was not tuned, or when both are the same note.
QString TuningPanel::tooltipLines(int row, int column) const
{
    if (!analysis || outOfDate)
        return QString();
    const std::optional<int> from = analysis->positionOf(row);
    const std::optional<int> to = analysis->positionOf(column);
    if (!from || !to || *from == *to)
        return QString();
    // The interval runs from the row's note to the column's: tuned ratios of 1.25 and 1.5 give
    // 1.2. positionOf() supplies the indexes into notes(), which are not the table's own rows and
    // columns.
    const long double tuned =
        analysis->notes()[std::size_t(*to)].ratio / analysis->notes()[std::size_t(*from)].ratio;
    return QStringLiteral("\nTuned (d): ") +
           QString::fromStdString(formatLongDouble(tuned, 15, false)) +
           QStringLiteral("\nError (c): ") +
           signedCentsText(*analysis->errorBetweenNotes(row, column));
}

// Takes the user from a cell of the error map to the same interval in the table. A row or column
// outside the table gives an invalid index and changes nothing.
void TuningPanel::selectTableCell(int row, int column)
{
    const QModelIndex index = table->model()->index(row, column);
    if (!index.isValid())
        return;
    table->setFocus(Qt::OtherFocusReason);
    table->setCurrentIndex(index);
    table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    table->scrollTo(index);
}

// The parent has to be the main window itself for messages to appear; with any other parent they
// are dropped. A floating dock keeps its parent, so it still reaches the status bar. Empty text
// clears the last message.
void TuningPanel::showMessage(const QString &text)
{
    auto *window = qobject_cast<QMainWindow *>(parentWidget());
    if (!window)
        return;
    if (text.isEmpty())
        window->statusBar()->clearMessage();
    else
        window->statusBar()->showMessage(text);
}
