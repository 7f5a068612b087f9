#include "app/constants.h"
#include "app/palette.h"
#include "db/dbmanager.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(globals::appName);
    QApplication::setApplicationDisplayName(globals::appName);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.corvanth.Corvanth"));
    dbManager::initialise();
    initialisePalette();

    QMainWindow window;
    window.setWindowTitle(settings::scaleSpaceName + QStringLiteral(" - ") + globals::appName);
    const QStringList arguments = QCoreApplication::arguments();
    Q_UNUSED(arguments);
    window.show();
    return application.exec();
}
