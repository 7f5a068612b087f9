#include "app/constants.h"
#include "app/palette.h"
#include "db/dbmanager.h"
#include "window/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(globals::appName);
    QApplication::setApplicationDisplayName(globals::appName);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.corvanth.Corvanth"));
    dbManager::initialise();
    initialisePalette();

    int result = 0;
    {
        MainWindow window;
        // A scale-space file named on the command line replaces the default one; further
        // arguments are ignored.
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.size() > 1)
            window.changeScaleSpace(arguments.at(1));
        window.show();
        result = QApplication::exec();
    }
    return result;
}
