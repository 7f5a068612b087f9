// The "Tuning" dock beside the window's form: the window tells it when a tuning starts and
// finishes, and the panel does the rest.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "model/tuningrecord.h"
#include "table/scalespacedelegate.h"
#include "window/tuningpanel.h"

void MainWindow::initialiseTuningPanel()
{
    tuningPanel = new TuningPanel(&scaleSpace, model, ui->scaleSpaceTable, tableDelegate(),
                                  ui->temperamentBox, this);
    addDockWidget(Qt::RightDockWidgetArea, tuningPanel);
    // The table keeps the larger share of the window.
    resizeDocks({tuningPanel}, {width() * 2 / 5}, Qt::Horizontal);
    // Until the window has a View menu, the panel comes back by its shortcut, or from the
    // menu that a right click on the menu bar or the dock's title shows.
    addAction(tuningPanel->toggleViewAction());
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
