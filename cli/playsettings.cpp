/*
 * Splits a command line in one pass: play options are read into settings, and what is left keeps
 * its order for the tune reader. The loop stops at the first error, so the settings are complete
 * only when the error is empty. For example, "prog a.cvz --chord=1,5,8 --range 3" leaves "prog
 * a.cvz --range 3".
 */
#include "cli/playsettings.h"

#include "cli/tunesettings.h"
#include "model/referencepitch.h"

#include <cmath>

namespace {

// The value of "--name VALUE" or "--name=VALUE" at arguments[i]; i is moved past it.
std::optional<QString> optionValue(const QStringList &arguments, qsizetype &i, const QString &name,
                                   QString &error)
{
    const QString &argument = arguments.at(i);
    const QString option = QStringLiteral("--") + name;
    if (argument.startsWith(option + u'='))
        return argument.mid(option.size() + 1);
    // No value and no error means another option, so the caller tries the next name; a missing
    // value also returns nothing but sets the error.
    if (argument != option)
        return std::nullopt;
    if (i + 1 >= arguments.size()) {
        error = QStringLiteral("missing value after '%1'").arg(option);
        return std::nullopt;
    }
    return arguments.at(++i);
}

} // namespace

PlaySettingsReading readPlaySettings(const QStringList &arguments)
{
    PlaySettingsReading reading;
    PlaySettings &settings = reading.settings;
    for (qsizetype i = 0; i < arguments.size() && reading.error.isEmpty(); ++i) {
        if (i > 0 && arguments.at(i) == u"--scale") {
            settings.scale = true;
            continue;
        }
        // The "--" is passed on with all that follows, so a later "--scale" stays an ordinary
        // argument.
        if (i > 0 && arguments.at(i) == u"--") {
            reading.tuneArguments += arguments.mid(i);
            break;
        }
        if (i == 0) {
            reading.tuneArguments += arguments.at(i);
        } else if (const auto hz =
                       optionValue(arguments, i, QStringLiteral("reference"), reading.error)) {
            bool ok = false;
            const double value = hz->trimmed().toDouble(&ok);
            // NaN compares false with both bounds, so the range test alone would let it through.
            if (!ok || !std::isfinite(value) || value < referencePitch::minimumHz ||
                value > referencePitch::maximumHz)
                reading.error = QStringLiteral("invalid value \"%1\" for --reference: expected a "
                                               "frequency in Hz from %2 to %3")
                                    .arg(*hz)
                                    .arg(referencePitch::minimumHz)
                                    .arg(referencePitch::maximumHz);
            settings.referenceHz = value;
        } else if (const auto list =
                       optionValue(arguments, i, QStringLiteral("chord"), reading.error)) {
            const std::optional<std::vector<int>> notes = readNoteList(*list);
            if (!notes)
                reading.error = QStringLiteral("invalid value \"%1\" for --chord: expected notes "
                                               "counted from 1, such as 1,5,8")
                                    .arg(*list);
            else
                settings.chord = *notes;
        } else if (reading.error.isEmpty()) {
            reading.tuneArguments += arguments.at(i);
        }
    }
    // Checked after the loop so that the order of the two options does not matter.
    if (reading.error.isEmpty() && settings.scale && !settings.chord.empty())
        reading.error = QStringLiteral("--chord and --scale can not both be played");
    return reading;
}
