// The dial's Auto box, its tooltip and the estimate of how long a Make will take.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "app/constants.h"
#include "model/autodialpreferences.h"
#include "model/tuningestimate.h"
#include "model/tuningrequest.h"
#include "window/dialestimator.h"
#include "window/mainwindowactions.h"
#include "window/tuningpanel.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Above this, the estimate is shown beside the dial before Make is pressed.
constexpr double shownEstimateSeconds = 3;

// The dials Auto climbs from `start`: "dials 500, 550, ... up to 1000".
QString climbText(int start, int step, int top)
{
    // A dial already at the top has nothing to climb: climbText(1000, 50, 1000) gives "dial 1000
    // only".
    if (start >= top)
        return QStringLiteral("dial %1 only").arg(top);
    // When one step reaches or passes the top, the second dial is the top itself: 970 with step 50
    // and top 1000 gives "dials 970 and 1000", not 1020.
    if (start + step >= top)
        return QStringLiteral("dials %1 and %2").arg(start).arg(top);
    return QStringLiteral("dials %1, %2, ... up to %3").arg(start).arg(start + step).arg(top);
}

} // namespace

// Must run once the form, the model, the window's actions and the tuning panel exist, since it
// connects to them or calls them. The settings are loaded first because the update at the end
// already reads them.
void MainWindow::initialiseAutoDial()
{
    autoDialSettings = autoDialPreferences::load();
    autoDialBox = new QCheckBox(QStringLiteral("Auto"));
    autoDialBox->setObjectName(QStringLiteral("autoDialBox"));
    autoDialBox->setFocusPolicy(Qt::ClickFocus);
    // Set before toggled is connected, so restoring the stored state does not write it back.
    autoDialBox->setChecked(autoDialPreferences::loadEnabled());
    autoDialBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(autoDialBox, &QWidget::customContextMenuRequested, this,
            &MainWindow::editAutoDialSettings);
    connect(autoDialBox, &QCheckBox::toggled, this, &autoDialPreferences::storeEnabled);
    makeEstimateLabel = new QLabel;
    makeEstimateLabel->setObjectName(QStringLiteral("makeEstimateLabel"));
    QFont small = makeEstimateLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    makeEstimateLabel->setFont(small);
    makeEstimateLabel->setWordWrap(true);
    // Stays hidden until showDialEstimateLine has a text for it.
    makeEstimateLabel->hide();
    auto *column = new QVBoxLayout;
    // The stretches above and below keep the box and the label vertically centred beside the dial.
    column->addStretch();
    column->addWidget(autoDialBox);
    column->addWidget(makeEstimateLabel);
    column->addStretch();
    // The box and the label were made without a parent; joining the form's layout gives them one,
    // which then owns them.
    ui->horizontalLayout_3->addLayout(column);

    auto *settingsEntry = new QAction(QStringLiteral("Auto Dial Settings..."), this);
    settingsEntry->setObjectName(QStringLiteral("autoDialSettingsAction"));
    connect(settingsEntry, &QAction::triggered, this, &MainWindow::editAutoDialSettings);
    windowActions->addTuningEntries({settingsEntry});

    estimator = new DialEstimator(this);
    connect(estimator, &DialEstimator::estimated, this, &MainWindow::showDialEstimate);
    dialEstimateTimer = new QTimer(this);
    // Each start() on a running timer begins the 150 ms again, so dragging the dial leads to one
    // update after it rests, not one for each value passed.
    dialEstimateTimer->setSingleShot(true);
    dialEstimateTimer->setInterval(150);
    connect(dialEstimateTimer, &QTimer::timeout, this, &MainWindow::updateDialEstimate);
    // A sample still running is of what was shown before the change: it is not reported.
    const auto later = [this] {
        estimator->discard();
        dialEstimateTimer->start();
    };
    connect(ui->cutoffDial, &QAbstractSlider::valueChanged, this, later);
    connect(ui->weightFuncCombo, &QComboBox::currentIndexChanged, this, later);
    connect(ui->attenuationSlider, &QAbstractSlider::valueChanged, this, later);
    connect(ui->selectionBox, &QPlainTextEdit::textChanged, this, later);
    connect(model, &QAbstractItemModel::modelReset, this, later);
    // A size or weight typed into the table changes the weights without a reset.
    connect(model, &QAbstractItemModel::dataChanged, this, later);
    // Ticking the box changes no weights, but showDialEstimate words its line by it.
    connect(autoDialBox, &QCheckBox::toggled, this, later);
    connect(&tuningRunner, &TuningRunner::workProgressed, tuningPanel,
            &TuningPanel::showWorkProgress);
    // Kept before the first update overwrites it: each later tooltip is built from this text, so
    // lines replace one another instead of piling up.
    dialToolTip = ui->cutoffDial->toolTip();
    updateDialEstimate();
}

// Ends in one of two ways: a fixed line shown at once when no time can or need be given, or a
// request whose answer arrives later through the estimated signal in showDialEstimate.
void MainWindow::updateDialEstimate()
{
    const std::vector<int> notes = notesToSave();
    const int top = ui->cutoffDial->maximum();
    autoDialBox->setToolTip(
        QStringLiteral("Make tunes at %1 and stops once a step changes no note by %2 cents or "
                       "more, or after %3; right-click to set these")
            .arg(climbText(ui->cutoffDial->value(), autoDialSettings.step, top))
            .arg(autoDialSettings.thresholdCents, 0, 'g', 6)
            .arg(TuningEstimate::durationText(autoDialSettings.timeBudgetSeconds)));

    const long double cutoff = makeCutoffValue();
    // Kept in a member because showDialEstimateLine needs it again when the estimate arrives.
    dialCutoffLine =
        QStringLiteral("Cutoff %1 for %2 notes").arg(double(cutoff), 0, 'g', 3).arg(notes.size());
    const bool uniform = ui->weightFuncCombo->currentText() == settings::uniformWeightFunctionName;
    // Fixed notes rule out the quick method even under the uniform function, so both conditions
    // are needed.
    const bool unweighted = uniform && model->getFixedNotes().empty();
    QString estimateLine;
    if (unweighted)
        estimateLine = QStringLiteral("Uniform weights: the quick method, whatever the dial");
    else if (notes.size() > std::size_t(TuningEstimate::maxNotes))
        estimateLine =
            QStringLiteral("No estimate of the time beyond %1 notes").arg(TuningEstimate::maxNotes);
    // An earlier request may still be running; without the discard its answer could replace this
    // line. The empty second text hides the label.
    if (!estimateLine.isEmpty()) {
        estimator->discard();
        showDialEstimateLine(estimateLine, QString());
        return;
    }
    // Only the tooltip says that an estimate is under way; the label beside the dial keeps its
    // last text until the answer comes.
    ui->cutoffDial->setToolTip(dialToolTip + u'\n' + dialCutoffLine + u'\n' +
                               QStringLiteral("Estimating how long a Make takes..."));
    estimator->request(makeTuningRequest(notes, model->intervalTable(), cutoff, uniform),
                       tuningRunner.secondsPerCall());
}

void MainWindow::showDialEstimate(const TuningEstimate &estimate)
{
    const QString time = TuningEstimate::durationText(estimate.seconds);
    // At the dial's maximum there is no higher dial to try, so a ticked Auto box is then worded
    // like a plain Make.
    const bool climbing =
        autoDialBox->isChecked() && ui->cutoffDial->value() < ui->cutoffDial->maximum();
    const QString line =
        climbing ? QStringLiteral("A Make at this dial takes about %1 (estimated); Auto then "
                                  "tries higher dials while its %2 allow")
                       .arg(time, TuningEstimate::durationText(autoDialSettings.timeBudgetSeconds))
                 : QStringLiteral("A Make takes about %1 (estimated)").arg(time);
    const bool slow = estimate.seconds > shownEstimateSeconds;
    // The estimate covers the first dial only, so a climb reads "from ~" the time. At 2.5 seconds
    // the label stays hidden and only the tooltips tell the time.
    showDialEstimateLine(line, slow ? (climbing ? QStringLiteral("from ~%1").arg(time)
                                                : QStringLiteral("~%1").arg(time))
                                    : QString());
}

void MainWindow::showDialEstimateLine(const QString &line, const QString &besideDial)
{
    ui->cutoffDial->setToolTip(dialToolTip + u'\n' + dialCutoffLine + u'\n' + line);
    makeEstimateLabel->setText(besideDial);
    makeEstimateLabel->setToolTip(line);
    makeEstimateLabel->setVisible(!besideDial.isEmpty());
}

// Works on copies in the spin boxes: the settings change only after OK. The form layout hands the
// widgets to the dialog, which destroys them when it leaves scope.
void MainWindow::editAutoDialSettings()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("autoDialDialog"));
    dialog.setWindowTitle(QStringLiteral("Auto Dial"));
    auto *threshold = new QDoubleSpinBox;
    threshold->setObjectName(QStringLiteral("autoThresholdBox"));
    // Must come before the range and the value, which are rounded to the decimals in force: with
    // the default two, the minimum 0.000001 would become 0.
    threshold->setDecimals(6);
    threshold->setRange(0.000001, autoDialPreferences::maximumThresholdCents);
    threshold->setSuffix(QStringLiteral(" cents"));
    threshold->setValue(autoDialSettings.thresholdCents);
    auto *budget = new QSpinBox;
    budget->setObjectName(QStringLiteral("autoTimeBox"));
    budget->setRange(1, int(autoDialPreferences::maximumTimeBudgetSeconds));
    budget->setSuffix(QStringLiteral(" s"));
    // The box holds whole seconds from 1 up: a budget of 90.4 shows as 90, and OK then keeps 90.
    budget->setValue(qRound(autoDialSettings.timeBudgetSeconds));
    auto *start = new QLabel(
        QStringLiteral("Auto starts at the dial's position, now %1, and climbs in steps of %2 "
                       "up to %3. The first dial always finishes; a later one that would not "
                       "fit into the time left is not begun.")
            .arg(ui->cutoffDial->value())
            .arg(autoDialSettings.step)
            .arg(ui->cutoffDial->maximum()));
    start->setObjectName(QStringLiteral("autoDialStartLabel"));
    start->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *form = new QFormLayout(&dialog);
    form->addRow(start);
    form->addRow(QStringLiteral("Stop when no note changes by"), threshold);
    form->addRow(QStringLiteral("Time for all the steps"), budget);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    autoDialSettings.thresholdCents = threshold->value();
    autoDialSettings.timeBudgetSeconds = budget->value();
    autoDialPreferences::store(autoDialSettings);
    // Called directly because no connected signal tells of changed settings, while the tooltips
    // quote the threshold and the time budget.
    updateDialEstimate();
}
