#pragma once

#include "model/scalespace.h"

struct ScaleSpaceExtras;

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class FrequencyTable;
class QIODevice;
struct TuneSettings;
struct TuningRecord;
struct TuningRequest;
enum class TuneCommand;

// `corvanth-cli`: tunes scale spaces as the window does and turns Scala scales into scale
// spaces, writing results to one stream and messages to another. Everything main has to do
// is hand it the standard streams, the Ctrl+C flag and whether standard error is a terminal.
//
//   corvanth-cli tune FILE.cvz|NAME [--range N] [--notes LIST] [--fixed LIST]
//                     [--weights uniform|benedetti] [--attenuation A] [--dial D] [--scl PATH]
//                     [--errors] [--format text|json] [--kbm PATH] [--tun PATH] [--syx PATH]
//                     [KEYBOARD]
//   corvanth-cli frequencies FILE.cvz|NAME [TUNE OPTIONS] [KEYBOARD] [--format text|json]
//   corvanth-cli send FILE.cvz|NAME [TUNE OPTIONS] [KEYBOARD] --port NAME [--realtime]
//   corvanth-cli play FILE.cvz|NAME [the tune options] [--reference HZ] [--chord LIST | --scale]
//   corvanth-cli import FILE.scl OUT.cvz
// where KEYBOARD is [--key-of-note1 K] [--reference-key K] [--reference-hz F] [--period NOTE].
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
    virtual ~CommandLineTuner() = default;

    // Raised from outside (a signal handler) to cancel a running tuning; nothing by default.
    void setInterruptFlag(const std::atomic_bool *flag);
    // Shows a progress bar on the message stream while a tuning runs.
    void setProgressBarShown(bool shown);

    // arguments[0] is the program as invoked; the result is the process's exit code.
    int run(const QStringList &arguments);

protected:
    // `play`: this program plays no sound (Qt's sound brings Qt Gui along); corvanth-cli runs
    // corvanth-play in its place, whose CommandLinePlayer does.
    virtual int runPlay(const QStringList &arguments);
    int runHelp(const QString &topic);
    // A message of Qt's command-line reading as this program words its own: no full stop.
    static QString withoutFullStop(QString text);

    // Loads a scale-space file or a library entry into scaleSpace; false with the failure
    // reported.
    // `extras`, when given, gets what the file keeps besides the sizes.
    bool loadScaleSpace(const QString &source, ScaleSpace &scaleSpace,
                        ScaleSpaceExtras *extras = nullptr);
    // The same for a table of the first `notes` notes (0: every note): the other cells of a
    // larger file are not read, and scaleSpace holds those notes repeating as the file's do.
    // `noteCount` becomes the number of notes of the file's scale space.
    bool loadScaleSpace(const QString &source, ScaleSpace &scaleSpace, int notes, int &noteCount,
                        ScaleSpaceExtras *extras = nullptr);
    enum class TuningEnd
    {
        Finished,
        Interrupted,
        Failed
    };
    // Runs the engine on a worker thread while this one keeps the progress bar and watches
    // for Ctrl+C; a failure is reported.
    TuningEnd tune(const TuningRequest &request, std::vector<long double> &tuning);
    // --dial auto: tunes at rising dials, lists them on the message stream and puts the
    // chosen dial, its cutoff and the steps into the record.
    TuningEnd tuneAutomatically(TuningRecord &record, const TuneSettings &settings);
    int usageError(const QString &message);
    int failure(const QString &message);

private:
    // Runs on the worker thread; sets percent to the per-note progress.
    using Worker =
        std::function<std::vector<long double>(std::atomic_bool &cancel, std::atomic_int &percent)>;
    TuningEnd runWorker(const Worker &job, std::atomic<std::int64_t> &work, double expectedCalls,
                        std::vector<long double> &tuning);
    int runTuning(TuneCommand command, const QStringList &arguments);
    int runImport(const QStringList &arguments);

    int writeTuning(const std::vector<long double> &tuning, const TuneSettings &settings,
                    const QString &scaleSpaceName, const std::vector<int> &notes);
    // The tuning as the settings ask: text or JSON, the errors after it, or a Scala file.
    int writeResult(const TuningRecord &record, const TuneSettings &settings);
    // The keyboard's frequency table of the tuning; nothing, with the failure reported, when
    // the settings do not give one.
    std::optional<FrequencyTable> makeTable(const std::vector<long double> &tuning,
                                            const TuneSettings &settings,
                                            const std::vector<int> &notes);
    int printFrequencies(const FrequencyTable &table, const TuneSettings &settings,
                         const QString &scaleSpaceName, const std::vector<int> &notes);
    int sendTuning(const FrequencyTable &table, const TuneSettings &settings,
                   const QString &scaleSpaceName);
    void warnAboutClamping(const FrequencyTable &table);
    bool writeScaleSpace(const SizePattern &pattern, const QString &path);

    bool interrupted() const;
    int print(const QString &text);
    void showProgress(const QString &text);

    QTextStream output;
    QTextStream messages;
    const std::atomic_bool *interruptFlag = nullptr;
    bool progressBarShown = false;
};
