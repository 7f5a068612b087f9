// The tuning shown in the output box, written as a Scala scale for synthesizers.
#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "model/scalascale.h"
#include "model/tuningrequest.h"
#include "window/soundcontrols.h"
#include "window/synthoutput.h"
#include "window/tuningpanel.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

void MainWindow::initialiseTemperamentMenu()
{
    exportScalaAction = new QAction(QStringLiteral("Export as Scala scale..."), this);
    exportScalaAction->setObjectName(QStringLiteral("exportScala"));
    exportScalaAction->setEnabled(false);
    connect(exportScalaAction, &QAction::triggered, this, &MainWindow::exportTuningAsScalaScale);

    synthOutput = new SynthOutput(this);

    QPlainTextEdit *box = ui->temperamentBox;
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(box, &QWidget::customContextMenuRequested, this, [this, box](const QPoint &position) {
        QMenu *menu = box->createStandardContextMenu(position);
        menu->addSeparator();
        menu->addAction(exportScalaAction);
        synthOutput->addTo(menu);
        menu->addSeparator();
        menu->addActions(sound->menuActions());
        menu->setToolTipsVisible(true);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(box->viewport()->mapToGlobal(position));
    });
}

QString MainWindow::tuningDescription() const
{
    return describeTuning(tunedScaleSpaceName, tunedNotes);
}

void MainWindow::exportTuningAsScalaScale()
{
    // The action is the only way in; its state says whether the box shows a finished tuning.
    // `tuning` alone does not: a cancelled tuning leaves the previous one there.
    if (!exportScalaAction->isEnabled())
        return;
    const std::optional<ScalaScale> scale = ScalaScale::fromTuning(tuning, tuningDescription());
    if (!scale) {
        statusBar()->showMessage(QStringLiteral("This tuning can not be written as a Scala scale"));
        return;
    }
    if (!tuningPanel->confirmExport(this))
        return;

    QFileDialog dialog(this, QStringLiteral("Export as Scala Scale"), QDir::currentPath(),
                       QStringLiteral("Scala scales (*.scl)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("scl"));
    dialog.selectFile(tunedScaleSpaceName + QStringLiteral(".scl"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;

    // The file is written through a temporary one: a failure leaves any old file as it was.
    const QString path = dialog.selectedFiles().constFirst();
    if (scale->toFile(path).isError()) {
        statusBar()->showMessage(
            QStringLiteral("Could not export %1").arg(QFileInfo(path).fileName()));
        return;
    }
    statusBar()->clearMessage();
}

void MainWindow::updateExportAction()
{
    const bool shown = tuning.size() >= 2 && !tuningFuture.isRunning();
    exportScalaAction->setEnabled(shown);
    // Only a tuning that has just finished is ever shown here: send it, if so chosen.
    synthOutput->setTuning(shown ? tuning : std::vector<long double>(), tunedNotes,
                           tunedScaleSpaceName, shown);
}
