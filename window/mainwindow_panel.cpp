// The "Tuning" dock beside the window's form: the window tells it when a tuning starts and
// finishes, and the panel does the rest.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "model/tuningrecord.h"
#include "table/scalespacedelegate.h"
#include "window/mainwindowactions.h"
#include "window/soundcontrols.h"
#include "window/synthoutput.h"
#include "window/tuningpanel.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QMenu>

void MainWindow::initialiseTuningPanel()
{
    tuningPanel = new TuningPanel(&scaleSpace, model, ui->scaleSpaceTable, tableDelegate(),
                                  ui->temperamentBox, this);
    addDockWidget(Qt::RightDockWidgetArea, tuningPanel);
    // The table keeps the larger share of the window.
    resizeDocks({tuningPanel}, {width() * 2 / 5}, Qt::Horizontal);
    // The panel also comes back by its shortcut, or from the menu that a right click on the
    // menu bar or the dock's title shows.
    addAction(tuningPanel->toggleViewAction());
}

void MainWindow::initialiseDockMenuEntries()
{
    windowActions->addViewEntry(tuningPanel->toggleViewAction());
    windowActions->addViewEntry(sound->dock()->toggleViewAction());
    // The panel's own check box and this entry are one switch.
    if (auto *shade = tuningPanel->findChild<QCheckBox *>(QStringLiteral("shadeTable"))) {
        auto *shading = new QAction(tr("Shade the Table by Error"), this);
        shading->setObjectName(QStringLiteral("shadeTableAction"));
        shading->setCheckable(true);
        shading->setChecked(shade->isChecked());
        connect(shading, &QAction::toggled, shade, &QCheckBox::setChecked);
        connect(shade, &QCheckBox::toggled, shading, &QAction::setChecked);
        windowActions->addViewEntry(shading);
    }
    for (QAction *source : synthOutput->exportActions())
        windowActions->addExport(source, source->text().remove(QStringLiteral("Export ")));
    windowActions->addTuningEntries(sound->menuActions());
    windowActions->addTuningEntries({synthOutput->keyboardSettingsEntry()});
    windowActions->addTuningSubmenu(synthOutput->midiMenu());
}

TuningRecord MainWindow::startedTuningRecord(const TuningRequest &request) const
{
    TuningRecord record;
    record.request = request;
    record.weightFunction = ui->weightFuncCombo->currentText();
    record.attenuation = ui->attenuationSlider->value();
    record.dial = ui->cutoffDial->value();
    record.dialMaximum = ui->cutoffDial->maximum();
    return record;
}

TuningPanel *MainWindow::panel() const
{
    return tuningPanel;
}
