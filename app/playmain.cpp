#include "app/commandlineplayer.h"
#include "app/constants.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
    // `corvanth-cli play` runs this in its place. Ctrl+C ends it at once, playing or tuning:
    // it writes nothing that could be left half-written.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(globals::appName);

    QFile output;
    output.open(stdout, QIODevice::WriteOnly);
    QFile messages;
    messages.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);

    CommandLinePlayer tuner(&output, &messages);
    tuner.setProgressBarShown(isatty(fileno(stderr)) != 0);
    return tuner.run(QCoreApplication::arguments());
}
