#include "app/constants.h"
#include "cli/commandlinetuner.h"
#include "cli/interruptsignal.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// `play` needs Qt's sound, which brings Qt Gui along: corvanth-play, beside this program, runs
// in its place with the same arguments, streams and process.
int runPlayer(int argc, char *argv[])
{
    const QString player =
        QCoreApplication::applicationDirPath() + QStringLiteral("/corvanth-play");
#ifdef _WIN32
    QStringList arguments;
    for (int a = 1; a < argc; ++a)
        arguments << QString::fromLocal8Bit(argv[a]);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(player, arguments);
    if (process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit)
        return process.exitCode();
#else
    const QByteArray path = QFile::encodeName(player);
    argv[0] = const_cast<char *>(path.constData());
    execv(path.constData(), argv);
    (void)argc;
#endif
    std::fprintf(stderr, "%s: play needs %s, which could not be started\n",
                 qPrintable(CommandLineTuner::programName), qPrintable(player));
    return CommandLineTuner::Failure;
}

} // namespace

int main(int argc, char *argv[])
{
    // Ctrl+C cancels a tuning or an import, which then leaves no half-written file; anything
    // else it ends at once, as usual. Installed first of all, so that an early Ctrl+C is a
    // cancellation too.
    if (argc > 1 && (std::strcmp(argv[1], "tune") == 0 || std::strcmp(argv[1], "import") == 0))
        interruptSignal::install();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(globals::appName);
    if (argc > 1 && std::strcmp(argv[1], "play") == 0)
        return runPlayer(argc, argv);

    QFile output;
    output.open(stdout, QIODevice::WriteOnly);
    QFile messages;
    messages.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);

    CommandLineTuner tuner(&output, &messages);
    tuner.setInterruptFlag(&interruptSignal::flag());
    tuner.setProgressBarShown(isatty(fileno(stderr)) != 0);
    return tuner.run(QCoreApplication::arguments());
}
