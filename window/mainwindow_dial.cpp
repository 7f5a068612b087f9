// The dial's Auto box, its tooltip and the estimate of how long a Make will take.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "app/constants.h"
#include "model/tuningestimate.h"
#include "model/tuningrequest.h"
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

namespace {

// Above this, the estimate is shown beside the dial before Make is pressed.
constexpr double shownEstimateSeconds = 3;

} // namespace

void MainWindow::initialiseAutoDial()
{
    autoDialBox = new QCheckBox(QStringLiteral("Auto"));
    autoDialBox->setObjectName(QStringLiteral("autoDialBox"));
    autoDialBox->setFocusPolicy(Qt::ClickFocus);
    autoDialBox->setToolTip(
        QStringLiteral("Make tunes at dials 500, 550, ... and stops once a step changes no note "
                       "by the threshold; right-click to set it"));
    autoDialBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(autoDialBox, &QWidget::customContextMenuRequested, this,
            &MainWindow::editAutoDialSettings);
    makeEstimateLabel = new QLabel;
    makeEstimateLabel->setObjectName(QStringLiteral("makeEstimateLabel"));
    QFont small = makeEstimateLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    makeEstimateLabel->setFont(small);
    makeEstimateLabel->setWordWrap(true);
    makeEstimateLabel->hide();
    auto *column = new QVBoxLayout;
    column->addStretch();
    column->addWidget(autoDialBox);
    column->addWidget(makeEstimateLabel);
    column->addStretch();
    ui->horizontalLayout_3->addLayout(column);

    auto *settingsEntry = new QAction(QStringLiteral("Auto Dial Settings..."), this);
    settingsEntry->setObjectName(QStringLiteral("autoDialSettingsAction"));
    connect(settingsEntry, &QAction::triggered, this, &MainWindow::editAutoDialSettings);
    windowActions->addTuningEntries({settingsEntry});

    dialEstimateTimer = new QTimer(this);
    dialEstimateTimer->setSingleShot(true);
    dialEstimateTimer->setInterval(150);
    connect(dialEstimateTimer, &QTimer::timeout, this, &MainWindow::updateDialEstimate);
    const auto later = [this] {
        dialEstimateTimer->start();
    };
    connect(ui->cutoffDial, &QAbstractSlider::valueChanged, this, later);
    connect(ui->weightFuncCombo, &QComboBox::currentIndexChanged, this, later);
    connect(ui->attenuationSlider, &QAbstractSlider::valueChanged, this, later);
    connect(ui->selectionBox, &QPlainTextEdit::textChanged, this, later);
    connect(model, &QAbstractItemModel::modelReset, this, later);
    connect(autoDialBox, &QCheckBox::toggled, this, later);
    connect(&tuningRunner, &TuningRunner::workProgressed, tuningPanel,
            &TuningPanel::showWorkProgress);
    dialToolTip = ui->cutoffDial->toolTip();
    updateDialEstimate();
}

void MainWindow::updateDialEstimate()
{
    const std::vector<int> notes = notesToSave();
    const bool uniform = ui->weightFuncCombo->currentText() == settings::uniformWeightFunctionName;
    const long double cutoff = makeCutoffValue();
    const TuningRequest request = makeTuningRequest(notes, model->intervalTable(), cutoff, uniform);
    const TuningEstimate estimate = TuningEstimate::of(request, 0, tuningRunner.secondsPerCall());
    const QString time = TuningEstimate::durationText(estimate.seconds);
    const QString cutoffLine =
        QStringLiteral("Cutoff %1 for %2 notes").arg(double(cutoff), 0, 'g', 3).arg(notes.size());
    const QString estimateLine =
        request.unweighted ? QStringLiteral("Uniform weights: the quick method, whatever the dial")
                           : QStringLiteral("A Make takes about %1 (estimated)").arg(time);
    ui->cutoffDial->setToolTip(dialToolTip + u'\n' + cutoffLine + u'\n' + estimateLine);
    const bool slow = estimate.seconds > shownEstimateSeconds;
    makeEstimateLabel->setText(autoDialBox->isChecked() ? QStringLiteral("from ~%1").arg(time)
                                                        : QStringLiteral("~%1").arg(time));
    makeEstimateLabel->setToolTip(estimateLine);
    makeEstimateLabel->setVisible(slow);
}

void MainWindow::editAutoDialSettings()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("autoDialDialog"));
    dialog.setWindowTitle(QStringLiteral("Auto Dial"));
    auto *threshold = new QDoubleSpinBox;
    threshold->setObjectName(QStringLiteral("autoThresholdBox"));
    threshold->setDecimals(6);
    threshold->setRange(0.000001, 100);
    threshold->setSuffix(QStringLiteral(" cents"));
    threshold->setValue(autoDialSettings.thresholdCents);
    auto *budget = new QSpinBox;
    budget->setObjectName(QStringLiteral("autoTimeBox"));
    budget->setRange(1, 24 * 3600);
    budget->setSuffix(QStringLiteral(" s"));
    budget->setValue(int(autoDialSettings.timeBudgetSeconds));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("Stop when no note changes by"), threshold);
    form->addRow(QStringLiteral("Time for all the steps"), budget);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    autoDialSettings.thresholdCents = threshold->value();
    autoDialSettings.timeBudgetSeconds = budget->value();
}
