#include "cli/commandlinetuner.h"

#include "app/constants.h"
#include "audio/tuningplayer.h"
#include "cli/playsettings.h"
#include "cli/progressbar.h"
#include "cli/tunesettings.h"
#include "db/dbmanager.h"
#include "model/referencepitch.h"
#include "model/scalascale.h"
#include "model/tuningrequest.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>

const QString CommandLineTuner::programName = QStringLiteral("corvanth-cli");

namespace {

QString generalHelp()
{
    return QStringLiteral(
        "Usage: corvanth-cli COMMAND [ARGUMENTS]\n"
        "\n"
        "Makes tunings of Corvanth scale spaces from the command line.\n"
        "\n"
        "Commands:\n"
        "  tune FILE.cvz|NAME       tune a scale space as the window's Make does\n"
        "  play FILE.cvz|NAME       tune a scale space and play it through the sound output\n"
        "  import FILE.scl OUT.cvz  make a scale space from a Scala scale\n"
        "  help [COMMAND]           show this help, or the help of a command\n"
        "\n"
        "Options:\n"
        "  -h, --help               show this help\n"
        "      --version            show the version\n"
        "\n"
        "Run 'corvanth-cli help tune' for the settings of a tuning.\n");
}

QString tuneHelp()
{
    return QStringLiteral(
               "Usage: corvanth-cli tune [OPTIONS] FILE.cvz|NAME\n"
               "\n"
               "Tunes a scale space as the window's Make does and prints the tuning as the\n"
               "window's output box shows it: ratios, then cents. FILE.cvz is a scale-space\n"
               "file; a NAME without a folder or extension is an entry of the library,\n"
               "  %1\n"
               "such as 12edo. Notes are counted from 1, as the window's headers show them.\n"
               "\n"
               "Options:\n"
               "  --range N        notes of the table, 2 to 1024 (default: the scale space's\n"
               "                   notes and the repetition of the first)\n"
               "  --notes LIST     the notes to tune, such as 1,3,5-8 (default: every note\n"
               "                   of the range)\n"
               "  --fixed LIST     notes that keep their size from note 1 (default: none)\n"
               "  --weights NAME   weight function: uniform or benedetti (default: uniform)\n"
               "  --attenuation A  weight attenuation, 0 to 100 (default: 50)\n"
               "  --dial D         the Maker Precision dial, 0 to 1000 (default: 500); fully\n"
               "                   up, the tuning follows every path\n"
               "  --scl PATH       write the tuning as a Scala scale instead of printing it\n"
               "  -h, --help       show this help\n"
               "\n"
               "While a tuning runs, standard error shows its progress when it is a terminal;\n"
               "Ctrl+C cancels it.\n")
        .arg(dbUtils::databaseDirectory);
}

QString playHelp()
{
    return QStringLiteral(
        "Usage: corvanth-cli play [OPTIONS] FILE.cvz|NAME\n"
        "\n"
        "Tunes a scale space as 'corvanth-cli tune' does, with the same options but --scl,\n"
        "and plays the tuning through the system's sound output: the scale up through the\n"
        "period and back, or one chord. Without a sound output it says so and exits with 1.\n"
        "\n"
        "Options:\n"
        "  --reference HZ   the frequency of note 1 (default: the window's reference\n"
        "                   pitch, 261.6256 Hz until it is set)\n"
        "  --chord LIST     play these tuned notes at once, such as 1,5,8\n"
        "  --scale          play the scale (the default)\n"
        "  -h, --help       show this help\n");
}

QString importHelp()
{
    return QStringLiteral(
        "Usage: corvanth-cli import FILE.scl OUT.cvz\n"
        "\n"
        "Makes a scale space from a Scala scale: N pitches give N notes, 1/1 being the\n"
        "first, the interval from note i to note j is pitch j over pitch i, and the last\n"
        "pitch is the repetition interval. OUT.cvz is written as named; a scale-space file\n"
        "already there is replaced.\n");
}

// A bare name is a library entry; anything with a folder or the extension is a file.
bool isLibraryName(const QString &source)
{
    return !source.isEmpty() && !source.contains(u'/') && !source.contains(u'\\') &&
           !source.endsWith(u'.' + dbUtils::filetypeName, Qt::CaseInsensitive);
}

// QCommandLineParser ends its sentences with a full stop, the tuner's own messages do not.
QString withoutFullStop(QString text)
{
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

} // namespace

CommandLineTuner::CommandLineTuner(QIODevice *outputDevice, QIODevice *messageDevice)
    : output(outputDevice), messages(messageDevice)
{
}

void CommandLineTuner::setInterruptFlag(const std::atomic_bool *flag)
{
    interruptFlag = flag;
}

void CommandLineTuner::setProgressBarShown(bool shown)
{
    progressBarShown = shown;
}

int CommandLineTuner::run(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return usageError(QStringLiteral("no command given"));
    const QString command = arguments.at(1);
    const QStringList commandArguments = QStringList{arguments.at(0)} + arguments.mid(2);
    if (command == u"-h" || command == u"--help")
        return runHelp({});
    if (command == u"--version")
        return print(programName + QStringLiteral(" " CORVANTH_VERSION "\n"));
    if (command == u"help") {
        if (arguments.size() > 3)
            return usageError(QStringLiteral("help takes one command"));
        return runHelp(arguments.value(2));
    }
    if (command == u"tune")
        return runTune(commandArguments);
    if (command == u"import")
        return runImport(commandArguments);
    if (command == u"play")
        return runPlay(commandArguments);
    if (command.startsWith(u'-'))
        return usageError(QStringLiteral("unknown option '%1'").arg(command));
    return usageError(QStringLiteral("unknown command '%1'").arg(command));
}

int CommandLineTuner::runHelp(const QString &topic)
{
    if (topic.isEmpty())
        return print(generalHelp());
    if (topic == u"tune")
        return print(tuneHelp());
    if (topic == u"import")
        return print(importHelp());
    if (topic == u"play")
        return print(playHelp());
    return usageError(QStringLiteral("no help on '%1': there is no such command").arg(topic));
}

int CommandLineTuner::runTune(const QStringList &arguments)
{
    const TuneSettingsReading reading = readTuneSettings(arguments);
    if (reading.helpRequested)
        return runHelp(QStringLiteral("tune"));
    if (!reading.error.isEmpty())
        return usageError(withoutFullStop(reading.error));
    const TuneSettings &settings = reading.settings;

    ScaleSpace scaleSpace{QString(), SizePattern()};
    if (!loadScaleSpace(settings.source, scaleSpace))
        return Failure;
    const int range = settings.rangeFor(scaleSpace.noteCount());
    const QString problem = settings.checkNotes(range);
    if (!problem.isEmpty())
        return usageError(problem);

    const TuningRequest request = settings.makeRequest(scaleSpace, range);
    std::vector<long double> tuning;
    switch (tune(request, tuning)) {
    case TuningEnd::Finished:
        return writeTuning(tuning, settings, scaleSpace.getName(), request.notes);
    case TuningEnd::Interrupted:
        failure(QStringLiteral("tuning cancelled"));
        return Interrupted;
    case TuningEnd::Failed:
        break;
    }
    return Failure;
}

int CommandLineTuner::runImport(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    parser.addOption(help);
    if (!parser.parse(arguments))
        return usageError(withoutFullStop(parser.errorText()));
    if (parser.isSet(help))
        return runHelp(QStringLiteral("import"));
    const QStringList files = parser.positionalArguments();
    if (files.size() != 2)
        return usageError(QStringLiteral("import needs a Scala scale and the scale-space file "
                                         "to write, not %1 arguments")
                              .arg(files.size()));

    const QString sclPath = files.at(0);
    if (!QFileInfo::exists(sclPath))
        return failure(sclPath + QStringLiteral(": no such file"));
    const ScalaReading reading = ScalaScale::fromFile(sclPath);
    if (!reading.ok()) {
        // Errors about the file itself name it; errors about its content give only the line.
        const QString message = reading.error.message();
        return failure(reading.error.line == 0 ? message
                                               : sclPath + QStringLiteral(": ") + message);
    }
    const ScalaSizePattern pattern = reading.scale.toSizePattern();
    if (!pattern.ok())
        return failure(sclPath + QStringLiteral(": ") + pattern.error.message());
    return writeScaleSpace(pattern.sizePattern, files.at(1)) ? int(Success) : int(Failure);
}

int CommandLineTuner::runPlay(const QStringList &arguments)
{
    const PlaySettingsReading play = readPlaySettings(arguments);
    if (!play.error.isEmpty())
        return usageError(play.error);
    const TuneSettingsReading reading = readTuneSettings(play.tuneArguments);
    if (reading.helpRequested)
        return runHelp(QStringLiteral("play"));
    if (!reading.error.isEmpty()) {
        QString error = withoutFullStop(reading.error);
        if (error.startsWith(QStringLiteral("tune ")))
            error.replace(0, 4, QStringLiteral("play"));
        return usageError(error);
    }
    const TuneSettings &settings = reading.settings;
    if (!settings.sclPath.isEmpty())
        return usageError(QStringLiteral("play writes no Scala scale: --scl belongs to tune"));

    // Before the tuning, which may take long: without sound there is no point.
    TuningPlayer player;
    if (!player.isAvailable())
        return failure(player.problem());

    ScaleSpace scaleSpace{QString(), SizePattern()};
    if (!loadScaleSpace(settings.source, scaleSpace))
        return Failure;
    const int range = settings.rangeFor(scaleSpace.noteCount());
    const QString problem = settings.checkNotes(range);
    if (!problem.isEmpty())
        return usageError(problem);
    const TuningRequest request = settings.makeRequest(scaleSpace, range);
    std::vector<long double> tuning;
    switch (tune(request, tuning)) {
    case TuningEnd::Finished:
        break;
    case TuningEnd::Interrupted:
        failure(QStringLiteral("tuning cancelled"));
        return Interrupted;
    case TuningEnd::Failed:
        return Failure;
    }
    if (tuning.size() != request.notes.size() || tuning.empty())
        return failure(QStringLiteral("the tuning has no notes to play"));

    const double lowestRatio = double(scaleSpace.getIntervalSize(request.notes.front(), 0));
    std::vector<double> chord;
    for (const int note : play.settings.chord) {
        const auto found = std::find(request.notes.begin(), request.notes.end(), note - 1);
        if (found == request.notes.end())
            return usageError(QStringLiteral("--chord: note %1 is not tuned").arg(note));
        chord.push_back(double(tuning[std::size_t(found - request.notes.begin())]) * lowestRatio);
    }
    player.setReferencePitch(play.settings.referenceHz.value_or(referencePitch::load()));
    player.setTuning(PlayableTuning::fromTuning(
        tuning, request.notes, scaleSpace.noteCount(),
        double(scaleSpace.getIntervalSize(scaleSpace.noteCount(), 0)), lowestRatio));

    int milliseconds = TuningPlayer::noteMilliseconds;
    if (chord.empty()) {
        player.playScale();
        milliseconds = (2 * player.tuning().size() + 1) * TuningPlayer::scaleStepMilliseconds;
    } else {
        player.playRatios(chord);
    }
    // The last note's release, and what the sound server still holds.
    milliseconds += int(Synthesizer::releaseSeconds * 1000) + 150;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    QObject::connect(&player, &TuningPlayer::availabilityChanged, &loop, &QEventLoop::quit);
    loop.exec();
    if (!player.isAvailable())
        return failure(player.problem());
    return Success;
}

bool CommandLineTuner::loadScaleSpace(const QString &source, ScaleSpace &scaleSpace)
{
    const bool byName = isLibraryName(source);
    const QString path =
        byName ? dbUtils::makeUrlString(source, dbUtils::databaseDirectory) : source;
    const QString name = byName ? source : QFileInfo(source).baseName();
    const QFileInfo info(path);

    // Reading never writes the library: a built-in whose file is missing is tuned as the
    // window would write it at its next start.
    if (byName && !info.exists()) {
        if (const std::optional<SizePattern> pattern = dbUtils::initialPattern(source)) {
            scaleSpace.setScaleSpace(name, *pattern);
            return true;
        }
        failure(QStringLiteral("%1: no such scale space in the library (%2)")
                    .arg(source, dbUtils::databaseDirectory));
        return false;
    }
    if (!info.exists()) {
        failure(source + QStringLiteral(": no such file"));
        return false;
    }
    if (!info.isFile()) {
        failure(path + QStringLiteral(": not a regular file"));
        return false;
    }

    const std::unique_ptr<dbCurrnet> file = dbManager::openDatabase(QUrl::fromLocalFile(path));
    if (!file) {
        failure(path + QStringLiteral(": not a scale-space file"));
        return false;
    }
    const SizePattern pattern = file->loadPattern();
    if (pattern.empty() || !isTriangular(pattern)) {
        failure(path + QStringLiteral(": holds no usable scale space"));
        return false;
    }
    scaleSpace.setScaleSpace(name, pattern);
    return true;
}

CommandLineTuner::TuningEnd CommandLineTuner::tune(const TuningRequest &request,
                                                   std::vector<long double> &tuning)
{
    using namespace std::chrono_literals;
    if (interrupted())
        return TuningEnd::Interrupted;

    std::atomic_bool cancel = false;
    std::atomic_int percent = 0;
    auto worker = std::async(std::launch::async, [&request, &cancel, &percent] {
        return makeTuning(request, cancel, [&percent](int value) { percent = value; });
    });

    ProgressBar bar;
    if (progressBarShown)
        showProgress(bar.update(0));
    while (worker.wait_for(50ms) != std::future_status::ready) {
        if (interrupted())
            cancel = true;
        if (progressBarShown)
            showProgress(bar.update(percent));
    }
    showProgress(bar.clear());

    try {
        tuning = worker.get();
    } catch (const std::exception &error) {
        // Memory for a huge tuning, say.
        failure(QStringLiteral("the tuning failed: ") + QString::fromLocal8Bit(error.what()));
        return TuningEnd::Failed;
    }
    // Ctrl+C after the last note still means the user no longer wants the result.
    if (cancel || interrupted())
        return TuningEnd::Interrupted;
    return TuningEnd::Finished;
}

int CommandLineTuner::writeTuning(const std::vector<long double> &tuning,
                                  const TuneSettings &settings, const QString &scaleSpaceName,
                                  const std::vector<int> &notes)
{
    if (settings.sclPath.isEmpty())
        return print(tuningReport(tuning).join(u'\n') + u'\n');
    const std::optional<ScalaScale> scale =
        ScalaScale::fromTuning(tuning, describeTuning(scaleSpaceName, notes));
    if (!scale)
        return failure(QStringLiteral("the tuning can not be written as a Scala scale"));
    const ScalaError error = scale->toFile(settings.sclPath);
    if (error.isError())
        return failure(error.message());
    return Success;
}

bool CommandLineTuner::writeScaleSpace(const SizePattern &pattern, const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        failure(path + QStringLiteral(": not a regular file"));
        return false;
    }
    const bool existed = info.exists();
    std::unique_ptr<dbCurrnet> file = dbManager::openDatabase(QUrl::fromLocalFile(path));
    // A failed save rolls an old file back to what it held; a new file is not left half-made.
    if (file && file->savePattern(pattern))
        return true;
    file.reset();
    if (!existed)
        QFile::remove(path);
    failure(existed ? path + QStringLiteral(": not a scale-space file; left as it was")
                    : path + QStringLiteral(": cannot write a scale-space file there"));
    return false;
}

bool CommandLineTuner::interrupted() const
{
    return interruptFlag && interruptFlag->load();
}

int CommandLineTuner::usageError(const QString &message)
{
    messages << programName << QStringLiteral(": ") << message << '\n'
             << QStringLiteral("Try '%1 --help' for more information.\n").arg(programName);
    messages.flush();
    return UsageError;
}

int CommandLineTuner::failure(const QString &message)
{
    messages << programName << QStringLiteral(": ") << message << '\n';
    messages.flush();
    return Failure;
}

int CommandLineTuner::print(const QString &text)
{
    output << text;
    output.flush();
    if (output.status() != QTextStream::Ok)
        return failure(QStringLiteral("could not write the standard output"));
    return Success;
}

void CommandLineTuner::showProgress(const QString &text)
{
    if (text.isEmpty())
        return;
    messages << text;
    messages.flush();
}
