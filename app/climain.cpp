#include "app/constants.h"
#include "cli/commandlinetuner.h"
#include "cli/interruptsignal.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
    // Ctrl+C cancels a tuning or an import, which then leaves no half-written file; anything
    // else it ends at once, as usual. Installed first of all, so that an early Ctrl+C is a
    // cancellation too.
    if (argc > 1 && (std::strcmp(argv[1], "tune") == 0 || std::strcmp(argv[1], "import") == 0))
        interruptSignal::install();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(globals::appName);

    QFile output;
    output.open(stdout, QIODevice::WriteOnly);
    QFile messages;
    messages.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);

    CommandLineTuner tuner(&output, &messages);
    tuner.setInterruptFlag(&interruptSignal::flag());
    tuner.setProgressBarShown(isatty(fileno(stderr)) != 0);
    return tuner.run(QCoreApplication::arguments());
}
