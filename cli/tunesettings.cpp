/*
 * Turns a tune command line into TuneSettings, and those into the engine's request.
 * readTuneSettings parses the arguments, refuses options of other commands, then reads the tuning
 * options and after them the synthesizer ones, stopping at the first error. The other methods need
 * the scale space: rangeFor gives the range, takeFileExtras fills in what the line left open, and
 * checkNotes must pass before makeRequest. Notes stay counted from 1 until makeRequest and
 * keyboardFor subtract one.
 */
#include "cli/tunesettings.h"

#include "app/constants.h"
#include "model/autodialpreferences.h"
#include "model/intervaltable.h"
#include "model/referencepitch.h"
#include "model/scalespace.h"
#include "model/tuningmemory.h"
#include "model/weights.h"

#include <QCommandLineParser>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A whole number within [low, high], read in the C locale.
std::optional<int> readWholeNumber(const QString &text, int low, int high)
{
    bool ok = false;
    // toInt clears ok for empty text, stray characters and numbers too large for an int, so these
    // end up as nothing, like a number out of bounds.
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

QString badValue(const QString &option, const QString &value, const QString &expected)
{
    // One arg call with three texts replaces the markers in a single pass, so a typed value that
    // itself contains %2 is shown as it is.
    return QStringLiteral("invalid value \"%1\" for --%2: expected %3")
        .arg(value, option, expected);
}

QString rangeText(int low, int high)
{
    return QStringLiteral("a whole number from %1 to %2").arg(low).arg(high);
}

// Ignores case. The position found here later indexes both the name list and the weight-function
// map in makeRequest, so the two must keep the same order.
std::optional<int> weightFunctionIndex(const QString &name)
{
    for (qsizetype i = 0; i < settings::weightFunctionNames.size(); ++i) {
        if (name.compare(settings::weightFunctionNames.at(i), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return std::nullopt;
}

// An option with a value name takes a value. Those without one, --errors, --realtime and --help,
// are plain switches, and for them only isSet means anything.
struct Options
{
    QCommandLineOption range{QStringLiteral("range"), {}, QStringLiteral("N")};
    QCommandLineOption notes{QStringLiteral("notes"), {}, QStringLiteral("LIST")};
    QCommandLineOption fixed{QStringLiteral("fixed"), {}, QStringLiteral("LIST")};
    QCommandLineOption weights{QStringLiteral("weights"), {}, QStringLiteral("NAME")};
    QCommandLineOption attenuation{QStringLiteral("attenuation"), {}, QStringLiteral("A")};
    QCommandLineOption dial{QStringLiteral("dial"), {}, QStringLiteral("D")};
    QCommandLineOption autoThreshold{QStringLiteral("auto-threshold"), {}, QStringLiteral("CENTS")};
    QCommandLineOption autoTime{QStringLiteral("auto-time"), {}, QStringLiteral("SECONDS")};
    QCommandLineOption autoFrom{QStringLiteral("auto-from"), {}, QStringLiteral("D")};
    QCommandLineOption scl{QStringLiteral("scl"), {}, QStringLiteral("PATH")};
    QCommandLineOption errors{QStringLiteral("errors"), {}};
    QCommandLineOption format{QStringLiteral("format"), {}, QStringLiteral("FORMAT")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, {}};
    // The synthesizer outputs.
    QCommandLineOption kbm{QStringLiteral("kbm"), {}, QStringLiteral("PATH")};
    QCommandLineOption tun{QStringLiteral("tun"), {}, QStringLiteral("PATH")};
    QCommandLineOption syx{QStringLiteral("syx"), {}, QStringLiteral("PATH")};
    QCommandLineOption keyOfNote1{QStringLiteral("key-of-note1"), {}, QStringLiteral("K")};
    QCommandLineOption referenceKey{QStringLiteral("reference-key"), {}, QStringLiteral("K")};
    QCommandLineOption referenceHz{QStringLiteral("reference-hz"), {}, QStringLiteral("F")};
    QCommandLineOption period{QStringLiteral("period"), {}, QStringLiteral("NOTE")};
    QCommandLineOption port{QStringLiteral("port"), {}, QStringLiteral("NAME")};
    QCommandLineOption realtime{QStringLiteral("realtime"), {}};
    QCommandLineOption memory{QStringLiteral("memory"), {}, QStringLiteral("SIZE")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.addOptions({range,         notes,    fixed,    weights,    attenuation,  dial,
                           autoThreshold, autoTime, help,     keyOfNote1, referenceKey, referenceHz,
                           period,        scl,      kbm,      tun,        syx,          errors,
                           format,        port,     realtime, memory,     autoFrom});
    }

    // Every command parses every option, so that reading them never asks about an unknown
    // one; those of other commands are refused as unknown afterwards.
    QString foreignOption(const QCommandLineParser &parser, TuneCommand command) const
    {
        // Collects what the command does not take and reports the first of it that was given.
        // --format belongs to tune and frequencies, --port and --realtime to send alone, and the
        // output files and --errors to tune alone, so "send --format json" is refused here.
        std::vector<const QCommandLineOption *> foreign;
        if (command != TuneCommand::Tune)
            foreign.insert(foreign.end(), {&scl, &kbm, &tun, &syx, &errors});
        if (command == TuneCommand::Send)
            foreign.push_back(&format);
        if (command != TuneCommand::Send)
            foreign.insert(foreign.end(), {&port, &realtime});
        for (const QCommandLineOption *option : foreign) {
            if (parser.isSet(*option))
                return QStringLiteral("Unknown option '%1'").arg(option->names().constFirst());
        }
        return {};
    }
};

// Reads the option's value into `target` when the option was given; false with the error set
// when its value is bad.
bool readNumberOption(const QCommandLineParser &parser, const QCommandLineOption &option, int low,
                      int high, int &target, QString &error)
{
    // A missing option counts as success and leaves the target alone, so the default already
    // stored there survives.
    if (!parser.isSet(option))
        return true;
    const QString value = parser.value(option);
    // The bounds are inclusive, and the same two numbers go into the error text, so the message
    // cannot drift from the check.
    const std::optional<int> number = readWholeNumber(value, low, high);
    if (!number) {
        error = badValue(option.names().constFirst(), value, rangeText(low, high));
        return false;
    }
    target = *number;
    return true;
}

bool readNotesOption(const QCommandLineParser &parser, const QCommandLineOption &option,
                     std::vector<int> &target, QString &error)
{
    if (!parser.isSet(option))
        return true;
    const QString value = parser.value(option);
    const std::optional<std::vector<int>> notes = readNoteList(value);
    if (!notes) {
        error = badValue(option.names().constFirst(), value,
                         QStringLiteral("notes counted from 1, such as 1,3,5-8"));
        return false;
    }
    // readNoteList has sorted the notes and dropped duplicates. checkNotes relies on the order
    // when it looks at the last note only.
    target = *notes;
    return true;
}

// A number within (0, high], read in the C locale.
bool readPositiveOption(const QCommandLineParser &parser, const QCommandLineOption &option,
                        double high, double &target, QString &error)
{
    if (!parser.isSet(option))
        return true;
    const QString value = parser.value(option);
    bool ok = false;
    const double number = QLocale::c().toDouble(value.trimmed(), &ok);
    // The range test is negated as a whole so that NaN, for which both comparisons are false, is
    // refused too. Writing it as number <= 0 || number > high would let NaN through.
    if (!ok || !(number > 0 && number <= high)) {
        error = badValue(option.names().constFirst(), value,
                         QStringLiteral("a number above 0, at most %1").arg(high));
        return false;
    }
    target = number;
    return true;
}

bool readAutoDialSettings(const QCommandLineParser &parser, const Options &options,
                          TuneSettings &settings, QString &error)
{
    // What the window was last set to, unless the line says otherwise.
    AutoDialSettings &autoDial = settings.autoDialSettings;
    // The stored settings are loaded first, so that each option read below replaces its own field
    // and leaves the others as stored. The top of the dial does not come from the store but is set
    // to the command's own limit.
    autoDial = autoDialPreferences::load();
    autoDial.maximumDial = TuneSettings::maximumDial;
    if (!readPositiveOption(parser, options.autoThreshold,
                            autoDialPreferences::maximumThresholdCents, autoDial.thresholdCents,
                            error) ||
        !readPositiveOption(parser, options.autoTime, autoDialPreferences::maximumTimeBudgetSeconds,
                            autoDial.timeBudgetSeconds, error) ||
        !readNumberOption(parser, options.autoFrom, 0, TuneSettings::maximumDial,
                          autoDial.startDial, error))
        return false;
    // readSettings must have set autoDial by now. The three options are range-checked even without
    // --dial auto, so a bad value is reported before the missing mode is.
    if (settings.autoDial)
        return true;
    for (const QCommandLineOption *option :
         {&options.autoThreshold, &options.autoTime, &options.autoFrom}) {
        if (parser.isSet(*option)) {
            error = QStringLiteral("--%1 needs --dial auto").arg(option->names().constFirst());
            return false;
        }
    }
    return true;
}

bool readSettings(const QCommandLineParser &parser, const Options &options, TuneSettings &settings,
                  QString &error)
{
    // Read into a plain int first because settings.range is an optional. It is filled only when
    // --range was given; left empty, it lets rangeFor derive the range from the scale space.
    int range = 0;
    if (!readNumberOption(parser, options.range, TuneSettings::minimumRange,
                          TuneSettings::maximumRange, range, error))
        return false;
    if (parser.isSet(options.range))
        settings.range = range;
    if (!readNotesOption(parser, options.notes, settings.notes, error) ||
        !readNotesOption(parser, options.fixed, settings.fixed, error))
        return false;
    // These flags record that an option was given, which the values cannot show: --attenuation 50
    // equals the default, yet must still win over the attenuation in the file when takeFileExtras
    // runs.
    settings.fixedGiven = parser.isSet(options.fixed);
    settings.weightFunctionGiven = parser.isSet(options.weights);
    settings.attenuationGiven = parser.isSet(options.attenuation);
    settings.dialGiven = parser.isSet(options.dial);
    if (parser.isSet(options.weights)) {
        const QString value = parser.value(options.weights);
        const std::optional<int> index = weightFunctionIndex(value);
        if (!index) {
            error = badValue(QStringLiteral("weights"), value,
                             settings::weightFunctionNames.join(QStringLiteral(" or ")).toLower());
            return false;
        }
        settings.weightFunction = *index;
    }
    if (!readNumberOption(parser, options.attenuation, 0, TuneSettings::maximumAttenuation,
                          settings.attenuation, error))
        return false;
    // Without --dial the value is empty and does not match, so the numeric branch runs and keeps
    // the default of 500. With auto the number also stays at its default, and dialGiven, set
    // above, keeps the file's dial from replacing it.
    if (parser.value(options.dial).trimmed().compare(QStringLiteral("auto"), Qt::CaseInsensitive) ==
        0)
        settings.autoDial = true;
    else if (!readNumberOption(parser, options.dial, 0, TuneSettings::maximumDial, settings.dial,
                               error))
        return false;
    // Has to follow the reading of --dial, since it checks autoDial to decide whether the --auto
    // options are allowed.
    if (!readAutoDialSettings(parser, options, settings, error))
        return false;
    if (parser.isSet(options.memory)) {
        const QString value = parser.value(options.memory);
        const tuningMemory::SizeReading reading =
            tuningMemory::readSetting(value, tuningMemory::physicalBytes());
        // The size reader explains in its own words what is wrong, so the message is put together
        // here rather than by badValue, which would add "expected". Without --memory the bytes
        // stay 0, and makeRequest turns to the stored setting.
        if (!reading.error.isEmpty()) {
            error =
                QStringLiteral("invalid value \"%1\" for --memory: %2").arg(value, reading.error);
            return false;
        }
        settings.memoryBytes = reading.bytes;
    }
    settings.sclPath = parser.value(options.scl);
    // An empty path otherwise means that no file is wanted, so an explicit empty argument must be
    // refused here or it would pass for a missing option.
    if (parser.isSet(options.scl) && settings.sclPath.isEmpty()) {
        error = QStringLiteral("--scl needs the path of the file to write");
        return false;
    }
    settings.showErrors = parser.isSet(options.errors);
    if (parser.isSet(options.format)) {
        const QString value = parser.value(options.format);
        // Text is the default, so naming it changes nothing and passes both tests. Other words are
        // refused.
        if (value.compare(QStringLiteral("json"), Qt::CaseInsensitive) == 0) {
            settings.format = TuneSettings::Format::Json;
        } else if (value.compare(QStringLiteral("text"), Qt::CaseInsensitive) != 0) {
            error = badValue(QStringLiteral("format"), value, QStringLiteral("text or json"));
            return false;
        }
    }
    return true;
}

bool readPathOption(const QCommandLineParser &parser, const QCommandLineOption &option,
                    QString &target, QString &error)
{
    // Unlike readNumberOption this assigns even when the option is missing: the path is then
    // empty, which stands for no file.
    target = parser.value(option);
    if (parser.isSet(option) && target.isEmpty()) {
        error = QStringLiteral("--%1 needs the path of the file to write")
                    .arg(option.names().constFirst());
        return false;
    }
    return true;
}

bool readSynthesizerSettings(const QCommandLineParser &parser, const Options &options,
                             TuneSettings &settings, QString &error)
{
    KeyboardMapping &keyboard = settings.keyboard;
    if (!readNumberOption(parser, options.keyOfNote1, KeyboardMapping::lowestKey,
                          KeyboardMapping::highestKey, keyboard.keyOfNote1, error) ||
        !readNumberOption(parser, options.referenceKey, KeyboardMapping::lowestKey,
                          KeyboardMapping::highestKey, keyboard.referenceKey, error))
        return false;
    // The stored pitch is loaded first and gives way only to a valid --reference-hz. The test
    // below is negated like the one in readPositiveOption, so NaN fails it.
    keyboard.referenceHz = referencePitch::load();
    if (parser.isSet(options.referenceHz)) {
        const QString value = parser.value(options.referenceHz);
        bool ok = false;
        const double hz = QLocale::c().toDouble(value.trimmed(), &ok);
        if (!ok || !(hz >= referencePitch::minimumHz && hz <= referencePitch::maximumHz)) {
            error = badValue(QStringLiteral("reference-hz"), value,
                             QStringLiteral("a frequency from %1 to %2 Hz")
                                 .arg(referencePitch::minimumHz)
                                 .arg(referencePitch::maximumHz));
            return false;
        }
        keyboard.referenceHz = hz;
    }
    int period = 0;
    // Starts at 2 because note 1 can only be the first of the tuned notes, which keyboardFor
    // refuses as a period. Whether the note is tuned at all is not known yet; keyboardFor finds
    // out later.
    if (!readNumberOption(parser, options.period, 2, TuneSettings::maximumRange, period, error))
        return false;
    if (parser.isSet(options.period))
        settings.periodNote = period;

    if (!readPathOption(parser, options.kbm, settings.kbmPath, error) ||
        !readPathOption(parser, options.tun, settings.tunPath, error) ||
        !readPathOption(parser, options.syx, settings.syxPath, error))
        return false;

    // Relies on readSettings having filled format and sclPath, and on the three paths read just
    // above, so these checks cannot move further up.
    if (settings.format == TuneSettings::Format::Json && !settings.sclPath.isEmpty()) {
        error = QStringLiteral("--format json prints the tuning and --scl writes it: choose one");
        return false;
    }
    // writesFiles also counts the --scl path, but the check before has ruled that out, so the
    // message needs to name only the other three.
    if (settings.format == TuneSettings::Format::Json && settings.writesFiles()) {
        error = QStringLiteral(
            "--format json prints the tuning and --kbm, --tun and --syx write it: choose one");
        return false;
    }
    settings.port = parser.value(options.port);
    settings.realtime = parser.isSet(options.realtime);
    return true;
}

} // namespace

int TuneSettings::rangeFor(int scaleSpaceNotes) const
{
    // One note more than the scale space, to show where the next repetition begins: 12 notes give
    // a range of 13. The clamp applies to this default alone, so 4096 notes give 1024; a typed
    // range was checked when it was read.
    return range.value_or(std::clamp(scaleSpaceNotes + 1, minimumRange, maximumRange));
}

QString TuneSettings::checkNotes(int tableRange) const
{
    // The last note is the largest, because readNoteList sorts. Fixed notes taken from a file keep
    // the file's order, but takeFileExtras has already dropped those beyond its range. A note
    // equal to the range is still inside, as notes count from 1.
    const auto beyond = [tableRange](const std::vector<int> &list) {
        return !list.empty() && list.back() > tableRange;
    };
    const QString message = QStringLiteral("--%1: note %2 lies beyond the range of %3 notes");
    if (beyond(notes))
        return message.arg(QStringLiteral("notes")).arg(notes.back()).arg(tableRange);
    if (beyond(fixed))
        return message.arg(QStringLiteral("fixed")).arg(fixed.back()).arg(tableRange);
    // An empty list passes, since it means the whole range, and a range has at least two notes.
    if (!sclPath.isEmpty() && notes.size() == 1)
        return QStringLiteral("--scl: a Scala scale needs at least two tuned notes");
    return {};
}

void TuneSettings::takeFileExtras(const ScaleSpaceExtras &extras, int tableRange)
{
    if (!weightFunctionGiven) {
        if (extras.weights) {
            arbitraryWeights = *extras.weights;
            // 50 is also the default of the attenuation field. When the file names no attenuation
            // and the command line gives none, the two agree and makeRequest does not reweigh.
            arbitraryAttenuation = extras.attenuation.value_or(50);
        } else if (extras.weightFunction) {
            // The name must match exactly here, unlike on the command line. An unknown one gives
            // -1 and leaves the function as it was.
            const qsizetype index = settings::weightFunctionNames.indexOf(*extras.weightFunction);
            if (index >= 0)
                weightFunction = int(index);
        }
    }
    // A file's attenuation can serve twice, as the one its weights were set under and as the one
    // to tune with. With 70 in the file and --attenuation 30 on the line, arbitraryAttenuation is
    // 70 and attenuation stays 30, which makes makeRequest reweigh.
    if (!attenuationGiven && extras.attenuation)
        attenuation = *extras.attenuation;
    if (!dialGiven && extras.precisionDial)
        dial = *extras.precisionDial;
    if (!fixedGiven && extras.fixedNotes) {
        fixed.clear();
        // Counted from 1, as typed.
        for (const int note : *extras.fixedNotes) {
            // The file counts from 0: with a range of 13 its note 12 is kept as 13, and its note
            // 13 is dropped.
            if (note < tableRange)
                fixed.push_back(note + 1);
        }
    }
}

QString TuneSettings::weightFunctionName() const
{
    return arbitraryWeights.empty() ? settings::weightFunctionNames.at(weightFunction)
                                    : settings::customWeightFuncName;
}

TuningRequest TuneSettings::makeRequest(ScaleSpace &scaleSpace, int tableRange) const
{
    // The numbers of the table the window tunes from: the weights of the weight function
    // under the attenuation, computed the same way.
    // Given the range before the scale space: a table starts at the whole scale space, which
    // for 4096 notes is 16 million cells, whatever few of them the range shows.
    IntervalTable table;
    table.setScaleSpace(&scaleSpace);
    table.setRange(tableRange);
    // Hand-set weights come in as the window takes them from a file: the function's weights
    // under the attenuation they were set under, the saved ones over them, then reweighed
    // if another attenuation was asked for.
    const bool arbitrary = !arbitraryWeights.empty();
    table.setAttenuation(arbitrary ? arbitraryAttenuation : attenuation);
    table.setWeightFunction(populateWeightFunctionsMap().at(std::size_t(weightFunction)).second);
    table.rebuild();
    if (arbitrary) {
        // The weights form a square stored row by row, so its side is the root of their number:
        // 169 weights give 13. Rounding keeps a root that falls just short of a whole number from
        // losing one.
        const auto side = int(std::lround(std::sqrt(double(arbitraryWeights.size()))));
        // The saved square and the range may differ in size. With 13 saved notes and a range of 25
        // only the first 13 by 13 cells are replaced, and the rest keep the function's weights.
        const int shared = std::min(side, tableRange);
        table.setWeightMode(Arbitrary);
        for (int from = 0; from < shared; ++from) {
            // Each row starts at a multiple of side, not of shared, even when the range is the
            // smaller: with side 13, the cell from 2 to 3 is entry 29.
            for (int to = 0; to < shared; ++to)
                table.setCellWeight(
                    from, to,
                    arbitraryWeights[std::size_t(from) * std::size_t(side) + std::size_t(to)]);
        }
        if (attenuation != arbitraryAttenuation) {
            table.setAttenuation(attenuation);
            table.refreshWeights();
        }
    }

    // The table keeps the fixed notes the window can have: none is note 0, none is beyond the
    // range. Note 1 as typed, the reference, is fixed by nature.
    std::vector<int> fixedNotes;
    for (const int note : fixed)
        fixedNotes.push_back(note - 1);
    table.setFixedNotes(fixedNotes);

    std::vector<int> tuned;
    for (const int note : notes)
        tuned.push_back(note - 1);
    // The default is filled in before the cutoff is computed, because the cutoff depends on the
    // number of tuned notes and an empty list would count as 0.
    if (tuned.empty()) {
        for (int note = 0; note < tableRange; ++note)
            tuned.push_back(note);
    }

    const bool uniform =
        settings::weightFunctionNames.at(weightFunction) == settings::uniformWeightFunctionName;
    const long double cutoff = cutoffFromDial(dial, maximumDial, int(tuned.size()));
    TuningRequest request = makeTuningRequest(tuned, table, cutoff, uniform);
    // 0 bytes stands for no --memory on the line.
    request.memoryBytes = memoryBytes > 0 ? memoryBytes : tuningMemory::load();
    return request;
}

namespace {

QString commandName(TuneCommand command)
{
    // There is no default label, so that a compiler can warn when a command is added without a
    // name. Tune leaves by the break and shares the return after the switch.
    switch (command) {
    case TuneCommand::Frequencies:
        return QStringLiteral("frequencies");
    case TuneCommand::Send:
        return QStringLiteral("send");
    case TuneCommand::Tune:
        break;
    }
    return QStringLiteral("tune");
}

} // namespace

bool TuneSettings::writesFiles() const
{
    return !sclPath.isEmpty() || !kbmPath.isEmpty() || !tunPath.isEmpty() || !syxPath.isEmpty();
}

QString TuneSettings::keyboardFor(const std::vector<int> &tunedNotes,
                                  KeyboardMapping &mapping) const
{
    // The mapping is filled before the period is checked, so after an error it holds the keyboard
    // with position 0, as it does without --period.
    mapping = keyboard;
    mapping.periodPosition = 0;
    if (!periodNote)
        return {};
    // Looks for the note counted from 0: with tuned notes 0, 4, 7 and 12, --period 13 searches for
    // 12 and gives position 3. A note that is not tuned is refused, and so is the first, whose
    // position would be 0.
    const auto found = std::find(tunedNotes.begin(), tunedNotes.end(), *periodNote - 1);
    if (found == tunedNotes.end() || found == tunedNotes.begin())
        return QStringLiteral("--period: note %1 is not a tuned note after the first")
            .arg(*periodNote);
    mapping.periodPosition = int(found - tunedNotes.begin());
    return {};
}

TuneSettingsReading readTuneSettings(const QStringList &arguments, TuneCommand command)
{
    TuneSettingsReading reading;
    QCommandLineParser parser;
    const Options options;
    options.addTo(parser);
    parser.addPositionalArgument(QStringLiteral("source"), {});
    if (!parser.parse(arguments)) {
        reading.error = parser.errorText();
        return reading;
    }
    // Comes before the checks of the options and the source, so --help works without a scale
    // space. A line the parser cannot read still gives its error instead.
    if (parser.isSet(options.help)) {
        reading.helpRequested = true;
        return reading;
    }
    reading.error = options.foreignOption(parser, command);
    if (!reading.error.isEmpty())
        return reading;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        reading.error = QStringLiteral("%1 needs a scale-space file or a library name")
                            .arg(commandName(command));
        return reading;
    }
    if (positional.size() > 1) {
        reading.error = QStringLiteral("%1 takes one scale space, not also \"%2\"")
                            .arg(commandName(command), positional.at(1));
        return reading;
    }
    reading.settings.source = positional.constFirst();
    // The synthesizer options are read only after the others succeeded, since their checks use the
    // format and the --scl path. The second result can be ignored: on failure the text is already
    // in reading.error.
    if (readSettings(parser, options, reading.settings, reading.error))
        readSynthesizerSettings(parser, options, reading.settings, reading.error);
    return reading;
}

std::optional<std::vector<int>> readNoteList(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    static const QRegularExpression item(QStringLiteral("^(\\d+)(?:-(\\d+))?$"));
    // Splitting comes before matching, so "1, 3 5-8" has three items, while "5 - 8" leaves a lone
    // dash that matches nothing and fails the whole list. Separators at either end are skipped.
    const QStringList items = text.split(separators, Qt::SkipEmptyParts);
    if (items.isEmpty())
        return std::nullopt;
    std::vector<int> notes;
    for (const QString &entry : items) {
        const QRegularExpressionMatch match = item.match(entry);
        if (!match.hasMatch())
            return std::nullopt;
        // The pattern admits digits only, so what can still fail here is 0 or a number too large
        // for an int.
        const std::optional<int> first =
            readWholeNumber(match.captured(1), 1, std::numeric_limits<int>::max());
        const std::optional<int> last =
            match.hasCaptured(2)
                ? readWholeNumber(match.captured(2), 1, std::numeric_limits<int>::max())
                : first;
        // Runs end at the largest range anyway: a longer one is a typing error, and a huge one
        // must not fill the memory.
        if (!first || !last || *last < *first || *last - *first >= TuneSettings::maximumRange)
            return std::nullopt;
        // Counted in 64 bits: a run that ends at the largest int must not wrap around.
        for (qint64 note = *first; note <= *last; ++note)
            notes.push_back(int(note));
    }
    // unique drops only neighbouring duplicates, so the sort has to come first: "5-8,3,6" becomes
    // 3, 5, 6, 7, 8.
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    return notes;
}
