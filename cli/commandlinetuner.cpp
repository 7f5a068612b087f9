/*
 * Runs one command line from its arguments to an exit code. The command word picks a handler;
 * tune, frequencies and send share one path that reads the settings, loads the scale space, makes
 * the tuning on a worker thread and then writes, prints or sends it. Results go to the output
 * stream, while errors, warnings and progress go to the message stream. The functions that print
 * an error also return its exit code, so a handler can return the call itself, and whoever gets a
 * failure back from a helper must not report it twice. An interrupt flag owned by the caller is
 * polled while loading, tuning and saving.
 */
#include "cli/commandlinetuner.h"

#include "app/constants.h"
#include "cli/progressbar.h"
#include "cli/tunesettings.h"
#include "cli/tuningjson.h"
#include "db/dbmanager.h"
#include "db/scalespacefile.h"
#include "midi/midiport.h"
#include "model/frequencytable.h"
#include "model/midituning.h"
#include "model/referencepitch.h"
#include "model/scalascale.h"
#include "model/tuninganalysis.h"
#include "model/tuningestimate.h"
#include "model/tuningfiles.h"
#include "model/tuningrecord.h"
#include "model/tuningrequest.h"
#include "model/workprogress.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <mutex>

// Stands before every message and in the version line. The help texts spell the name out
// themselves, so a change here has to be made there as well.
const QString CommandLineTuner::programName = QStringLiteral("corvanth-cli");

namespace {

// The list of commands here is kept by hand: a command added to run needs its line here and its
// topic in runHelp.
QString generalHelp()
{
    return QStringLiteral(
        "Usage: corvanth-cli COMMAND [ARGUMENTS]\n"
        "\n"
        "Makes tunings of Corvanth scale spaces from the command line.\n"
        "\n"
        "Commands:\n"
        "  tune FILE.cvz|NAME       tune a scale space as the window's Make does\n"
        "  frequencies FILE.cvz|NAME\n"
        "                           print the frequencies of the 128 MIDI keys\n"
        "  send FILE.cvz|NAME --port NAME\n"
        "                           retune a synthesizer on a MIDI port\n"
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

// Shared by the help of tune, frequencies and send, which place it between their own option lines.
// Each line therefore carries its own indent, and the last ends with a newline.
QString keyboardHelp()
{
    return QStringLiteral(
        "  --key-of-note1 K the MIDI key that plays note 1, 0 to 127 (default: 60)\n"
        "  --reference-key K\n"
        "                   the key that sounds the reference frequency (default: 60)\n"
        "  --reference-hz F the reference frequency in Hz (default: the reference pitch\n"
        "                   set in the window, 261.6256 until set)\n"
        "  --period NOTE    the tuned note whose ratio is the period the notes repeat\n"
        "                   with (default: the last tuned note, as the Scala scale has it)\n");
}

QString tuneHelp()
{
    // Both texts go into one arg call, which replaces %1 and %2 in a single pass. With two chained
    // calls, a %2 inside the folder's name would be taken for the second place.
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
               "  --dial auto      tune at dials 500, 550, ... until a step changes no note\n"
               "                   by the threshold, listing the dials tried on standard error\n"
               "  --auto-from D    the dial --dial auto starts at, 0 to 1000 (default: 500)\n"
               "  --auto-threshold CENTS  where --dial auto stops (default: the window's\n"
               "                   Auto Dial setting, else 0.001)\n"
               "  --auto-time SECONDS     the time --dial auto may take (default: the\n"
               "                   window's setting, else 60); the first dial always finishes\n"
               "  --memory SIZE    memory the tuning may keep, such as 512M or 2G (default:\n"
               "                   the window's setting, else a quarter of the machine's)\n"
               "  --scl PATH       write the tuning as a Scala scale instead of printing it\n"
               "  --errors         print the errors after the tuning: the summary and the ten\n"
               "                   intervals furthest from their targets\n"
               "  --format F       text (default): the tuning as the window's output box\n"
               "                   shows it; json: the settings, notes, every interval with\n"
               "                   its target, tuning, error and weight, and the summary\n"
               "  --kbm PATH       write a Scala keyboard mapping for the scale\n"
               "  --tun PATH       write an AnaMark tuning of the 128 MIDI keys\n"
               "  --syx PATH       write a MIDI tuning bulk dump of the 128 keys\n"
               "%2"
               "  -h, --help       show this help\n"
               "\n"
               "While a tuning runs, standard error shows its progress when it is a terminal;\n"
               "Ctrl+C cancels it.\n")
        .arg(dbUtils::databaseDirectory, keyboardHelp());
}

// Describes only what differs from tune and leaves the rest to that command's help, so a new
// tuning option needs no change here unless it concerns the keyboard.
QString frequenciesHelp()
{
    return QStringLiteral(
               "Usage: corvanth-cli frequencies [OPTIONS] FILE.cvz|NAME\n"
               "\n"
               "Tunes a scale space as 'tune' does and prints the frequency of every MIDI key,\n"
               "0 to 127: the frequency in Hz, the cents from the key in equal temperament\n"
               "at 440 Hz, and the MIDI note and 14-bit fraction a MIDI tuning message holds.\n"
               "Keys beyond what MIDI tuning holds (8.18 Hz to just under 13,289.75 Hz) are\n"
               "clamped, and standard error says how many.\n"
               "\n"
               "Options: those of 'tune' but the files, and\n"
               "%1"
               "  --format FORMAT  text (default) or json\n")
        .arg(keyboardHelp());
}

QString sendHelp()
{
    return QStringLiteral(
               "Usage: corvanth-cli send [OPTIONS] --port NAME FILE.cvz|NAME\n"
               "\n"
               "Tunes a scale space as 'tune' does and retunes a synthesizer on a MIDI output\n"
               "port with it: a MIDI tuning bulk dump of the 128 keys, program 0, or single-\n"
               "note tuning changes of every key. The port is a name, or a part of one that\n"
               "only one port has; a name no port has gets the list of ports.\n"
               "\n"
               "Options: those of 'tune' but the files, and\n"
               "%1"
               "  --port NAME      the MIDI output port\n"
               "  --realtime       single-note tuning changes instead of a bulk dump\n")
        .arg(keyboardHelp());
}

// Reached through "help play" only, as runPlay does not look at its arguments.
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
        "already there is replaced. Ctrl+C stops the import and leaves no half-written file.\n");
}

// A bare name is a library entry; anything with a folder or the extension is a file.
bool isLibraryName(const QString &source)
{
    // So 12edo is a name, while ./12edo is a path. A backslash counts as a folder on every
    // platform, the extension matches in either case, and an empty source is taken as a path.
    return !source.isEmpty() && !source.contains(u'/') && !source.contains(u'\\') &&
           !source.endsWith(u'.' + dbUtils::filetypeName, Qt::CaseInsensitive);
}

} // namespace

// QCommandLineParser ends its sentences with a full stop, the tuner's own messages do not.
QString CommandLineTuner::withoutFullStop(QString text)
{
    // Removes a single stop at the very end; stops inside the text stay.
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// The streams write to the devices without owning them, so both devices have to outlive the tuner.
CommandLineTuner::CommandLineTuner(QIODevice *outputDevice, QIODevice *messageDevice)
    : output(outputDevice), messages(messageDevice)
{
}

// Keeps the pointer, not the value: the flag has to outlive the tuner's work, and a change made
// while a command runs is seen at the next poll. Null means that nothing interrupts.
void CommandLineTuner::setInterruptFlag(const std::atomic_bool *flag)
{
    interruptFlag = flag;
}

// Governs only the drawing of the bar. The wait for the worker and the polling for an interruption
// are the same either way.
void CommandLineTuner::setProgressBarShown(bool shown)
{
    progressBarShown = shown;
}

// Expects the program's name as argument 0 and the command as argument 1. Options before the
// command are not supported, apart from the help and version options, which stand in its place.
int CommandLineTuner::run(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return usageError(QStringLiteral("no command given"));
    const QString command = arguments.at(1);
    // Takes the command word out but keeps the program's name in front, because QCommandLineParser
    // skips the first element. The arguments "corvanth-cli tune --dial auto 12edo" become
    // "corvanth-cli --dial auto 12edo".
    const QStringList commandArguments = QStringList{arguments.at(0)} + arguments.mid(2);
    if (command == u"-h" || command == u"--help")
        return runHelp({});
    if (command == u"--version")
        return print(programName + QStringLiteral(" " CORVANTH_VERSION "\n"));
    if (command == u"help") {
        // "help tune" makes three arguments with the program's name, so a fourth is one too many.
        if (arguments.size() > 3)
            return usageError(QStringLiteral("help takes one command"));
        // value gives an empty string when there is no third argument, and runHelp then prints the
        // general help.
        return runHelp(arguments.value(2));
    }
    if (command == u"tune")
        return runTuning(TuneCommand::Tune, commandArguments);
    if (command == u"frequencies")
        return runTuning(TuneCommand::Frequencies, commandArguments);
    if (command == u"send")
        return runTuning(TuneCommand::Send, commandArguments);
    if (command == u"import")
        return runImport(commandArguments);
    if (command == u"play")
        return runPlay(commandArguments);
    // Only the wording differs: both cases end with the usage exit code.
    if (command.startsWith(u'-'))
        return usageError(QStringLiteral("unknown option '%1'").arg(command));
    return usageError(QStringLiteral("unknown command '%1'").arg(command));
}

// Help that was asked for goes to the standard output and gives the exit code of print, so a
// closed or full output is reported. An unknown topic is a usage error on the message stream.
int CommandLineTuner::runHelp(const QString &topic)
{
    if (topic.isEmpty())
        return print(generalHelp());
    if (topic == u"tune")
        return print(tuneHelp());
    if (topic == u"import")
        return print(importHelp());
    if (topic == u"frequencies")
        return print(frequenciesHelp());
    if (topic == u"send")
        return print(sendHelp());
    if (topic == u"play")
        return print(playHelp());
    return usageError(QStringLiteral("no help on '%1': there is no such command").arg(topic));
}

// The common path of tune, frequencies and send, which differ in the options they accept and in
// what happens to the finished tuning. The cheap checks come before the tuning, which may take
// long. Everything the writers need is gathered in one record, so that none of them has to go back
// to the scale space.
int CommandLineTuner::runTuning(TuneCommand command, const QStringList &arguments)
{
    const TuneSettingsReading reading = readTuneSettings(arguments, command);
    // Looked at before the error, so that a request for help is answered even when the reading
    // also reports a problem.
    if (reading.helpRequested) {
        switch (command) {
        case TuneCommand::Tune:
            return runHelp(QStringLiteral("tune"));
        case TuneCommand::Frequencies:
            return runHelp(QStringLiteral("frequencies"));
        case TuneCommand::Send:
            return runHelp(QStringLiteral("send"));
        }
    }
    if (!reading.error.isEmpty())
        return usageError(withoutFullStop(reading.error));
    TuneSettings settings = reading.settings;

    ScaleSpace scaleSpace{QString(), SizePattern()};
    ScaleSpaceExtras extras;
    int noteCount = 0;
    // Without --range the limit passed is 0. noteCount comes back from the loader and then serves
    // both the default range and the notes per period.
    if (!loadScaleSpace(settings.source, scaleSpace, settings.range.value_or(0), noteCount,
                        &extras)) {
        // Ctrl+C while the file loads cancels the command as it would the tuning.
        if (!interrupted())
            return Failure;
        failure(QStringLiteral("tuning cancelled"));
        return Interrupted;
    }
    // The order matters: the range may depend on the loaded note count, the file's extras are
    // taken for that range, and the check comes last so that it covers what the file brought in.
    const int range = settings.rangeFor(noteCount);
    settings.takeFileExtras(extras, range);
    const QString problem = settings.checkNotes(range);
    if (!problem.isEmpty())
        return usageError(problem);

    // Asked here and not when sending, so that a forgotten port does not cost a whole tuning
    // first.
    if (command == TuneCommand::Send && settings.port.isEmpty())
        return usageError(QStringLiteral("send needs the MIDI port to send to: --port NAME"));

    TuningRecord record;
    record.request = settings.makeRequest(scaleSpace, range);
    record.scaleSpaceName = scaleSpace.getName();
    record.notesPerPeriod = noteCount;
    record.periodRatio = scaleSpace.repetitionIntervalSize(1);
    record.range = range;
    for (const int note : settings.fixed) {
        // The settings count notes from 1, the record from 0. Note 1 is left out, so a fixed list
        // of 1,3,5 is recorded as 2 and 4.
        if (note > 1)
            record.fixedNotes.push_back(note - 1);
    }
    record.weightFunction = settings.weightFunctionName();
    record.attenuation = settings.attenuation;
    // The dial as it was set. After an automatic run tuneAutomatically replaces it, and the
    // request's cutoff, with the chosen one.
    record.dial = settings.dial;
    record.dialMaximum = TuneSettings::maximumDial;
    const TuningEnd end = settings.autoDial ? tuneAutomatically(record, settings)
                                            : tune(record.request, record.tuning);
    switch (end) {
    case TuningEnd::Finished:
        // tune may need no keyboard at all, so the frequency table is made only for the other two
        // commands here; writeTuning makes its own when a file asks for it.
        if (command == TuneCommand::Tune)
            return writeResult(record, settings);
        if (const std::optional<FrequencyTable> table =
                makeTable(record.tuning, settings, record.request.notes))
            return command == TuneCommand::Send
                       ? sendTuning(*table, settings, record.scaleSpaceName)
                       : printFrequencies(*table, settings, record.scaleSpaceName,
                                          record.request.notes);
        // makeTable has already printed why there is no table, so only the exit code is left to
        // give.
        return UsageError;
    case TuningEnd::Interrupted:
        failure(QStringLiteral("tuning cancelled"));
        return Interrupted;
    // The message was printed where the tuning failed.
    case TuningEnd::Failed:
        break;
    }
    return Failure;
}

// Reads the Scala scale, turns it into a size pattern and saves that. Each stage has its own
// error, and the output file is not touched before the first two have succeeded.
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
    // Counts only what is not an option: the scale to read, then the file to write, in that order.
    if (files.size() != 2)
        return usageError(QStringLiteral("import needs a Scala scale and the scale-space file "
                                         "to write, not %1 arguments")
                              .arg(files.size()));

    const QString sclPath = files.at(0);
    // Checked ahead of the reading for a plain message that names the path as the user typed it.
    if (!QFileInfo::exists(sclPath))
        return failure(sclPath + QStringLiteral(": no such file"));
    const ScalaReading reading = ScalaScale::fromFile(sclPath);
    if (!reading.ok()) {
        // Errors about the file itself name it; errors about its content give only the line.
        const QString message = reading.error.message();
        return failure(reading.error.line == 0 ? message
                                               : sclPath + QStringLiteral(": ") + message);
    }
    // A scale that was read without error can still fail to give a pattern, so this result has its
    // own check.
    const ScalaSizePattern pattern = reading.scale.toSizePattern();
    if (!pattern.ok())
        return failure(sclPath + QStringLiteral(": ") + pattern.error.message());
    if (writeScaleSpace(pattern.sizePattern, files.at(1)))
        return Success;
    // writeScaleSpace has printed the message for either case; only the exit code is still open.
    return interrupted() ? int(Interrupted) : int(Failure);
}

// The arguments stay unread: every play command ends with this message and the exit code Failure.
int CommandLineTuner::runPlay(const QStringList &)
{
    return failure(QStringLiteral("this program plays no sound: run corvanth-play"));
}

// For callers that do not limit the notes: passes 0, as runTuning does without --range, and drops
// the note count.
bool CommandLineTuner::loadScaleSpace(const QString &source, ScaleSpace &scaleSpace,
                                      ScaleSpaceExtras *extras)
{
    int noteCount = 0;
    return loadScaleSpace(source, scaleSpace, 0, noteCount, extras);
}

// Fills the scale space, the note count and, if asked for, the extras. On false the reason has
// been printed, except after an interruption, which the caller words itself because only it knows
// what was cancelled. The caller's scale space is then unchanged.
bool CommandLineTuner::loadScaleSpace(const QString &source, ScaleSpace &scaleSpace, int notes,
                                      int &noteCount, ScaleSpaceExtras *extras)
{
    const bool byName = isLibraryName(source);
    const QString path =
        byName ? dbUtils::makeUrlString(source, dbUtils::databaseDirectory) : source;
    // baseName stops at the first full stop: scales/just.seven.cvz is shown as just.
    const QString name = byName ? source : QFileInfo(source).baseName();
    const QFileInfo info(path);

    // Reading never writes the library: a built-in whose file is missing is tuned as the
    // window would write it at its next start.
    if (byName && !info.exists()) {
        // This way out leaves the extras as the caller passed them, since there is no file to take
        // them from, and it ignores the limit on notes: the whole built-in pattern is set.
        if (const std::optional<SizePattern> pattern = dbUtils::initialPattern(source)) {
            scaleSpace.setScaleSpace(name, *pattern);
            noteCount = scaleSpace.noteCount();
            return true;
        }
        failure(QStringLiteral("%1: no such scale space in the library (%2)")
                    .arg(source, dbUtils::databaseDirectory));
        return false;
    }
    scaleSpaceFile::LoadLimits limits;
    // Hands the flag itself to the loader, so that a long load can stop midway and not only at its
    // end.
    limits.interrupt = interruptFlag;
    const ScaleSpaceFileLoad file = scaleSpaceFile::loadFirstNotes(path, notes, limits);
    if (!file.status.ok()) {
        // Silent for an interruption, as the caller reports it.
        if (file.status.problem != ScaleSpaceFileStatus::Interrupted)
            failure(file.status.message);
        return false;
    }
    scaleSpace.setScaleSpace(name, file.pattern);
    // The sizes are tuned all the same: a warning, not a failure.
    if (!file.extrasProblem.isEmpty()) {
        messages << programName << QStringLiteral(": ") << file.extrasProblem << '\n';
        messages.flush();
    }
    // Null is allowed for callers that want only the sizes.
    if (extras)
        *extras = file.extras;
    noteCount = file.noteCount;
    return true;
}

// Makes one tuning at the request's own cutoff. The worker writes to the local work counter by
// reference; that is sound because runWorker does not return before the worker has ended.
CommandLineTuner::TuningEnd CommandLineTuner::tune(const TuningRequest &request,
                                                   std::vector<long double> &tuning)
{
    std::atomic<std::int64_t> work = 0;
    // The estimated number of calls gives the progress something to measure the counted work
    // against.
    const double expected = TuningEstimate::of(request, 0).calls;
    return runWorker(
        [&request, &work](std::atomic_bool &cancel, std::atomic_int &percent) {
            return makeTuning(
                request, cancel, [&percent](int value) { percent = value; }, &work);
        },
        work, expected, tuning);
}

// Runs the job on its own thread while the calling thread polls for an interruption and redraws
// the bar. The result is stored in tuning only when the job returns normally; an exception becomes
// a message and Failed. A job has to watch its cancel flag, because nothing here can stop it from
// outside.
CommandLineTuner::TuningEnd CommandLineTuner::runWorker(const Worker &job,
                                                        std::atomic<std::int64_t> &work,
                                                        double expectedCalls,
                                                        std::vector<long double> &tuning)
{
    using namespace std::chrono_literals;
    // An interruption from before the start, while settings were prepared for example, spares
    // starting the thread.
    if (interrupted())
        return TuningEnd::Interrupted;

    // Declared before the worker and so destroyed after it. The future from std::async waits for
    // its thread on destruction, so the job never sees a dead flag, even if an exception leaves
    // this function early.
    std::atomic_bool cancel = false;
    std::atomic_int percent = 0;
    // The launch policy has to be named: under the default one the job may be deferred, wait_for
    // would then never report ready, and the loop below would not end.
    auto worker =
        std::async(std::launch::async, [&job, &cancel, &percent] { return job(cancel, percent); });

    ProgressBar bar;
    WorkProgress progress(expectedCalls);
    QElapsedTimer clock;
    clock.start();
    // Draws the empty bar at once; the loop first draws after 50 milliseconds.
    if (progressBarShown)
        showProgress(bar.update(0));
    // The wait sets the pace: an interruption is noticed within about 50 milliseconds, and the bar
    // is redrawn at most 20 times a second.
    while (worker.wait_for(50ms) != std::future_status::ready) {
        // Only asks the job to stop. The loop goes on until the job has returned, so its
        // references stay valid.
        if (interrupted())
            cancel = true;
        if (progressBarShown) {
            // Relaxed is enough, because the counter is only displayed and no other data is read
            // on the strength of it.
            const int shown = progress.update(work.load(std::memory_order_relaxed), percent,
                                              double(clock.elapsed()) / 1000);
            // A negative number means that there is no estimate yet, and the bar is then drawn
            // without a time.
            const double left = progress.secondsLeft();
            showProgress(bar.update(
                shown,
                left < 0
                    ? QString()
                    : QStringLiteral("about %1 left").arg(TuningEstimate::durationText(left))));
        }
    }
    // Cleared before anything else is printed, so that a message does not end up on the bar's
    // line.
    showProgress(bar.clear());

    try {
        // get rethrows on this thread whatever the job threw.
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

// Lets the runner try one dial after another and keeps the outcome. On success the record is
// brought in line with the chosen dial, so that the report, the JSON and the error analysis
// describe the tuning that was in fact kept. On any other end the caller gives up the record.
CommandLineTuner::TuningEnd CommandLineTuner::tuneAutomatically(TuningRecord &record,
                                                                const TuneSettings &settings)
{
    std::atomic<std::int64_t> work = 0;
    AutoDialOutcome outcome;
    // Written by the worker, printed here between two redraws of the bar.
    std::mutex linesMutex;
    QStringList lines;
    AutoDialRunner runner(settings.autoDialSettings);
    // Called on the worker's thread, hence the lock. A step gives a line such as "dial 550: 1.25
    // s, largest change 0.0123 cents"; a negative change, with nothing to show, leaves that part
    // out.
    runner.stepFinished = [&](const AutoDialStep &step) {
        QString line = QStringLiteral("dial %1: %2 s").arg(step.dial).arg(step.seconds, 0, 'f', 2);
        if (!step.finished)
            line += QStringLiteral(", cut short");
        else if (step.changeCents >= 0)
            line += QStringLiteral(", largest change %1 cents").arg(step.changeCents, 0, 'g', 3);
        const std::lock_guard lock(linesMutex);
        lines << line;
    };
    const TuningRequest request = record.request;
    // Prints what has gathered and empties the list, so a second call would not repeat a line.
    const auto flushLines = [&] {
        const std::lock_guard lock(linesMutex);
        for (const QString &line : std::as_const(lines))
            messages << programName << QStringLiteral(": ") << line << '\n';
        lines.clear();
        messages.flush();
    };
    // The bar follows each step's notes; the lines come out once it is cleared.
    const TuningEnd end = runWorker(
        [&](std::atomic_bool &cancel, std::atomic_int &percent) {
            // Written on the worker's thread and read below only after runWorker has collected the
            // result, which orders the two, so outcome needs no lock.
            outcome = runner.run(
                request, cancel, [&percent](int value) { percent = value; }, &work);
            return outcome.ratios;
        },
        work, 0, record.tuning);
    // Stands before the check of the end, so that the dials already tried are listed after an
    // interruption or a failure too.
    flushLines();
    if (end != TuningEnd::Finished)
        return end;
    // The job can return normally without a tuning. That must not reach the writers, so it counts
    // as a failure.
    if (outcome.dial < 0 || record.tuning.empty()) {
        failure(QStringLiteral("the automatic dial made no tuning"));
        return TuningEnd::Failed;
    }
    record.dial = outcome.dial;
    // The request still holds the cutoff of the dial in the settings. The analysis reads the
    // request, so without this its figures would belong to another dial than the tuning.
    record.request.cutoff =
        cutoffFromDial(outcome.dial, record.dialMaximum, int(record.request.notes.size()));
    record.autoDialSettings = settings.autoDialSettings;
    record.autoDial = outcome;
    messages << programName
             << QStringLiteral(": dial %1 chosen (%2)")
                    .arg(outcome.dial)
                    .arg(autoDialEndText(outcome.end, settings.autoDialSettings))
             << '\n';
    messages.flush();
    return TuningEnd::Finished;
}

// Without a file option the tuning is printed; with one or more, only the files are written and
// the output stays empty. The files are written one after another, and the first error ends the
// command with those before it already in place.
int CommandLineTuner::writeTuning(const std::vector<long double> &tuning,
                                  const TuneSettings &settings, const QString &scaleSpaceName,
                                  const std::vector<int> &notes)
{
    if (!settings.writesFiles())
        return print(tuningReport(tuning).join(u'\n') + u'\n');
    if (!settings.sclPath.isEmpty()) {
        const std::optional<ScalaScale> scale =
            ScalaScale::fromTuning(tuning, describeTuning(scaleSpaceName, notes));
        if (!scale)
            return failure(QStringLiteral("the tuning can not be written as a Scala scale"));
        const ScalaError error = scale->toFile(settings.sclPath);
        if (error.isError())
            return failure(error.message());
    }
    // A Scala scale holds ratios and needs no keyboard. Stopping here means that a keyboard
    // setting is not checked unless a file uses it.
    if (settings.kbmPath.isEmpty() && settings.tunPath.isEmpty() && settings.syxPath.isEmpty())
        return Success;

    const std::optional<FrequencyTable> table = makeTable(tuning, settings, notes);
    if (!table)
        return UsageError;
    // The texts name the file without its folder.
    const auto fileName = [](const QString &path) {
        return QFileInfo(path).fileName();
    };
    const QString description = describeTuning(scaleSpaceName, notes);
    // All three contents are formed before the first of them is written, including those whose
    // path is empty; the loop passes over these.
    const std::pair<QString, QByteArray> files[] = {
        {settings.kbmPath, tuningFiles::keyboardMappingText(*table, fileName(settings.kbmPath))},
        {settings.tunPath,
         tuningFiles::anamarkTuningText(*table, description, fileName(settings.tunPath))},
        {settings.syxPath, midiTuning::bulkDump(*table, 0, scaleSpaceName)}};
    for (const auto &[path, bytes] : files) {
        if (path.isEmpty())
            continue;
        const QString error = tuningFiles::write(path, bytes);
        if (!error.isEmpty())
            return failure(error);
    }
    // These two hold the keys' tuning itself. A keyboard mapping on its own brings no warning.
    if (!settings.tunPath.isEmpty() || !settings.syxPath.isEmpty())
        warnAboutClamping(*table);
    return Success;
}

// Finishes the tune command: JSON as one document, or the report or files, followed by the errors
// if they were asked for.
int CommandLineTuner::writeResult(const TuningRecord &record, const TuneSettings &settings)
{
    // A function and not a value, so that the analysis is made only on the two paths that print
    // it.
    const auto analysis = [&record] {
        return TuningAnalysis::analyse(record.request, record.tuning, record.notesPerPeriod);
    };
    if (settings.format == TuneSettings::Format::Json)
        return print(QString::fromUtf8(tuningJson(record, analysis()).toJson()));
    const int written =
        writeTuning(record.tuning, settings, record.scaleSpaceName, record.request.notes);
    // After a failed write the errors are not printed, and the exit code of the failure is kept.
    if (written != Success || !settings.showErrors)
        return written;
    // The empty line parts the errors from the tuning printed above them. When the tuning went to
    // files nothing stands above, so there is no gap.
    const QString gap = !settings.writesFiles() ? QStringLiteral("\n") : QString();
    return print(gap + errorReport(analysis(), 10).join(u'\n') + u'\n');
}

// Joins the tuned ratios with the keyboard settings. Either step can refuse, for a period note
// that does not fit for instance; the reason is then printed as a usage error, and callers return
// UsageError without a message of their own.
std::optional<FrequencyTable> CommandLineTuner::makeTable(const std::vector<long double> &tuning,
                                                          const TuneSettings &settings,
                                                          const std::vector<int> &notes)
{
    KeyboardMapping mapping;
    const QString periodError = settings.keyboardFor(notes, mapping);
    if (!periodError.isEmpty()) {
        usageError(periodError);
        return std::nullopt;
    }
    const FrequencyTableMaking making = FrequencyTable::make(tuning, mapping);
    if (!making.ok()) {
        usageError(making.error);
        return std::nullopt;
    }
    return making.table;
}

namespace {

// Cents of a key's frequency from the key in equal temperament at 440 Hz.
double centsFrom440(const FrequencyTable &table, int key)
{
    // Key 69 is the A of 440 Hz and each key is 100 cents. Key 60 at 264 Hz lies 884.36 cents
    // below 440 Hz where equal temperament has 900 below, which gives +15.64.
    return 1200 * std::log2(table.hz(key) / 440.0) - 100.0 * (key - 69);
}

// Every column has a fixed width, so the numbers line up whatever the key.
QString frequenciesText(const FrequencyTable &table)
{
    QString text = QStringLiteral("key  frequency Hz  cents from 440 Hz  note  fraction\n");
    for (int key = 0; key < FrequencyTable::keyCount; ++key) {
        const midiTuning::KeyFrequency frequency = midiTuning::keyFrequency(table.hz(key));
        const double cents = centsFrom440(table, key);
        // number writes a minus but no plus, so the plus is added by hand before the padding; zero
        // gets one as well.
        text += QStringLiteral("%1  %2  %3  %4  %5\n")
                    .arg(key, 3)
                    .arg(QString::number(table.hz(key), 'f', 6), 12)
                    .arg((cents >= 0 ? QStringLiteral("+") : QString()) +
                             QString::number(cents, 'f', 4),
                         17)
                    .arg(frequency.note, 4)
                    .arg(frequency.fraction, 8);
    }
    return text;
}

// Holds the same five values per key as the text, but unrounded, and adds the mapping they came
// from. The period note is passed in because the table knows only its position among the tuned
// notes. A period ratio of 2 is written as 1200 cents.
QString frequenciesJson(const FrequencyTable &table, const QString &scaleSpaceName, int periodNote)
{
    QJsonArray keys;
    for (int key = 0; key < FrequencyTable::keyCount; ++key) {
        const midiTuning::KeyFrequency frequency = midiTuning::keyFrequency(table.hz(key));
        keys.append(QJsonObject{{QStringLiteral("key"), key},
                                {QStringLiteral("hz"), table.hz(key)},
                                {QStringLiteral("centsFrom440"), centsFrom440(table, key)},
                                {QStringLiteral("note"), frequency.note},
                                {QStringLiteral("fraction"), frequency.fraction}});
    }
    const KeyboardMapping &mapping = table.mapping();
    const QJsonObject document{
        {QStringLiteral("scaleSpace"), scaleSpaceName},
        {QStringLiteral("keyOfNote1"), mapping.keyOfNote1},
        {QStringLiteral("referenceKey"), mapping.referenceKey},
        {QStringLiteral("referenceHz"), mapping.referenceHz},
        {QStringLiteral("periodNote"), periodNote},
        {QStringLiteral("periodCents"), double(1200 * log2l(table.periodRatio()))},
        {QStringLiteral("clampedKeys"), table.clampedKeys()},
        {QStringLiteral("keys"), keys}};
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

} // namespace

int CommandLineTuner::printFrequencies(const FrequencyTable &table, const TuneSettings &settings,
                                       const QString &scaleSpaceName, const std::vector<int> &notes)
{
    // The position counts within the tuned notes, which are numbered from 0. With the notes 0, 2
    // and 4 tuned, position 2 is note 4, shown to the user as 5.
    const int periodNote = notes[std::size_t(table.periodPosition())] + 1;
    const int result = print(settings.format == TuneSettings::Format::Json
                                 ? frequenciesJson(table, scaleSpaceName, periodNote)
                                 : frequenciesText(table));
    // Goes to the message stream after the table, so that output sent to a file holds the table
    // alone. It does not change the exit code.
    warnAboutClamping(table);
    return result;
}

// Sends either one bulk dump or the list of single-note changes through the named port. The
// clamping warning follows only a successful send.
int CommandLineTuner::sendTuning(const FrequencyTable &table, const TuneSettings &settings,
                                 const QString &scaleSpaceName)
{
    // This local list hides the message stream of the same name within the function; text for the
    // user has to go through a method such as failure.
    const std::vector<QByteArray> messages =
        settings.realtime ? midiTuning::singleNoteChanges(table, 0)
                          : std::vector<QByteArray>{midiTuning::bulkDump(table, 0, scaleSpaceName)};
    const QString error = MidiPort::send(settings.port, messages);
    if (!error.isEmpty())
        return failure(error);
    warnAboutClamping(table);
    return Success;
}

// Tells how many keys were clamped and says nothing when there are none. It is a warning: the
// callers still report success.
void CommandLineTuner::warnAboutClamping(const FrequencyTable &table)
{
    if (table.clampedKeys() == 0)
        return;
    messages << programName << QStringLiteral(": ")
             << QStringLiteral("%1 of the 128 keys lie beyond what MIDI tuning holds and were "
                               "clamped to its range")
                    .arg(table.clampedKeys())
             << '\n';
    messages.flush();
}

// Saves the pattern with the interrupt flag passed along, so that saving can be cancelled midway.
// On false the message has been printed, and the caller only has to choose between the exit codes
// for an interruption and a failure.
bool CommandLineTuner::writeScaleSpace(const SizePattern &pattern, const QString &path)
{
    const ScaleSpaceFileStatus status = scaleSpaceFile::save(path, pattern, interruptFlag);
    if (status.ok())
        return true;
    failure(status.problem == ScaleSpaceFileStatus::Interrupted
                ? QStringLiteral("import cancelled; %1 left as it was").arg(path)
                : status.message);
    return false;
}

// Without a flag the answer is always no, so a tuner that was given none simply cannot be
// interrupted.
bool CommandLineTuner::interrupted() const
{
    return interruptFlag && interruptFlag->load();
}

// For mistakes in the command line: adds a pointer to the help and returns the usage exit code, so
// that a handler can write "return usageError(...)".
int CommandLineTuner::usageError(const QString &message)
{
    messages << programName << QStringLiteral(": ") << message << '\n'
             << QStringLiteral("Try '%1 --help' for more information.\n").arg(programName);
    messages.flush();
    return UsageError;
}

// For everything that goes wrong with a valid command line. Callers that need another exit code,
// as after a cancelled tuning, ignore the returned one and give their own.
int CommandLineTuner::failure(const QString &message)
{
    messages << programName << QStringLiteral(": ") << message << '\n';
    messages.flush();
    return Failure;
}

int CommandLineTuner::print(const QString &text)
{
    output << text;
    // The stream buffers, so a full disk or a closed pipe may show only once the text is flushed;
    // the status is therefore read afterwards.
    output.flush();
    if (output.status() != QTextStream::Ok)
        return failure(QStringLiteral("could not write the standard output"));
    return Success;
}

// Writes the bar's text as it is, with no program name before it and no newline after it. An empty
// text means that there is nothing to draw. The flush makes the text appear at once, as no newline
// follows.
void CommandLineTuner::showProgress(const QString &text)
{
    if (text.isEmpty())
        return;
    messages << text;
    messages.flush();
}
