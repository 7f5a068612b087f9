#pragma once

#include "model/scalespace.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <atomic>
#include <vector>

class QIODevice;
struct TuneSettings;
struct TuningRequest;

// `corvanth-cli`: tunes scale spaces as the window does and turns Scala scales into scale
// spaces, writing results to one stream and messages to another. Everything main has to do
// is hand it the standard streams, the Ctrl+C flag and whether standard error is a terminal.
//
//   corvanth-cli tune FILE.cvz|NAME [--range N] [--notes LIST] [--fixed LIST]
//                     [--weights uniform|benedetti] [--attenuation A] [--dial D] [--scl PATH]
//   corvanth-cli play FILE.cvz|NAME [the tune options] [--reference HZ] [--chord LIST | --scale]
//   corvanth-cli import FILE.scl OUT.cvz
//   corvanth-cli help [tune|import] | --help | --version
class CommandLineTuner
{
public:
    enum ExitCode : int
    {
        Success = 0,
        // A file that can not be read or written, or holds no usable scale.
        Failure = 1,
        // An unknown command or option, a missing or bad value.
        UsageError = 2,
        // Ctrl+C: 128 + SIGINT, as shells report it.
        Interrupted = 130
    };

    static const QString programName;

    CommandLineTuner(QIODevice *output, QIODevice *messages);

    // Raised from outside (a signal handler) to cancel a running tuning; nothing by default.
    void setInterruptFlag(const std::atomic_bool *flag);
    // Shows a progress bar on the message stream while a tuning runs.
    void setProgressBarShown(bool shown);

    // arguments[0] is the program as invoked; the result is the process's exit code.
    int run(const QStringList &arguments);

private:
    int runHelp(const QString &topic);
    int runTune(const QStringList &arguments);
    int runImport(const QStringList &arguments);
    int runPlay(const QStringList &arguments);

    // Loads a scale-space file or a library entry into scaleSpace; false with the failure
    // reported.
    bool loadScaleSpace(const QString &source, ScaleSpace &scaleSpace);
    enum class TuningEnd
    {
        Finished,
        Interrupted,
        Failed
    };
    // Runs the engine on a worker thread while this one keeps the progress bar and watches
    // for Ctrl+C; a failure is reported.
    TuningEnd tune(const TuningRequest &request, std::vector<long double> &tuning);
    int writeTuning(const std::vector<long double> &tuning, const TuneSettings &settings,
                    const QString &scaleSpaceName, const std::vector<int> &notes);
    bool writeScaleSpace(const SizePattern &pattern, const QString &path);

    bool interrupted() const;
    int usageError(const QString &message);
    int failure(const QString &message);
    int print(const QString &text);
    void showProgress(const QString &text);

    QTextStream output;
    QTextStream messages;
    const std::atomic_bool *interruptFlag = nullptr;
    bool progressBarShown = false;
};
