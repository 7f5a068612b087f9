/*
 * Carries out `play` as one blocking call that ends in an exit code. The arguments are split and
 * checked first, then the sound output is waited for, and only then is the scale space loaded and
 * tuned. The finished tuning goes to a TuningPlayer, and an event loop runs for as long as the
 * notes should last. Chord notes can be looked up only once the tuned notes are known, so a wrong
 * one is reported after the tuning.
 */
#include "app/commandlineplayer.h"

#include "audio/synthesizer.h"
#include "audio/tuningplayer.h"
#include "cli/playsettings.h"
#include "cli/tunesettings.h"
#include "model/referencepitch.h"
#include "model/tuningrequest.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

int CommandLinePlayer::runPlay(const QStringList &arguments)
{
    const PlaySettingsReading play = readPlaySettings(arguments);
    if (!play.error.isEmpty())
        return usageError(play.error);
    const TuneSettingsReading reading = readTuneSettings(play.tuneArguments);
    if (reading.helpRequested)
        return runHelp(QStringLiteral("play"));
    if (!reading.error.isEmpty()) {
        // The shared reader words its errors for `tune`: a leading "tune" is swapped for "play",
        // four characters for four, and the rest of the message stays.
        QString error = withoutFullStop(reading.error);
        if (error.startsWith(QStringLiteral("tune ")))
            error.replace(0, 4, QStringLiteral("play"));
        return usageError(error);
    }
    const TuneSettings &settings = reading.settings;
    if (!settings.sclPath.isEmpty())
        return usageError(QStringLiteral("play writes no Scala scale: --scl belongs to tune"));
    if (settings.writesFiles())
        return usageError(QStringLiteral("play writes no files: --kbm, --tun and --syx belong "
                                         "to tune"));

    // Before the tuning, which may take long: without sound there is no point.
    TuningPlayer player;
    // Entered only while the search is still on: once it has ended, the signal waited for below
    // may already have passed.
    if (!player.hasLookedForOutput()) {
        // The output gives up on a server that does not answer within seconds.
        QEventLoop looking;
        // Ends the wait after 15 seconds even without a signal; isAvailable then decides.
        QTimer::singleShot(15000, &looking, &QEventLoop::quit);
        QObject::connect(&player, &TuningPlayer::availabilityChanged, &looking, &QEventLoop::quit);
        looking.exec();
    }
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
        // The value failure returns is dropped, so that a cancelled tuning keeps its own exit
        // code.
        failure(QStringLiteral("tuning cancelled"));
        return Interrupted;
    case TuningEnd::Failed:
        return Failure;
    }
    // tuning[i] belongs to request.notes[i]. The lookups below rely on equal sizes, and front() on
    // at least one note.
    if (tuning.size() != request.notes.size() || tuning.empty())
        return failure(QStringLiteral("the tuning has no notes to play"));

    // The tuning counts its ratios from the lowest tuned note; multiplying by this one makes them
    // count from note 1.
    const double lowestRatio = double(scaleSpace.getIntervalSize(request.notes.front(), 0));
    std::vector<double> chord;
    for (const int note : play.settings.chord) {
        // --chord counts notes from 1 and the request from 0: chord note 5 is looked up as 4, and
        // its position there picks the ratio.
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
        // A scale lasts two steps for each note and one more: 12 notes take 25 steps.
        milliseconds = (2 * player.tuning().size() + 1) * TuningPlayer::scaleStepMilliseconds;
    } else {
        player.playRatios(chord);
    }
    // The last note's release, and what the sound server still holds.
    milliseconds += int(Synthesizer::releaseSeconds * 1000) + 150;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    // Losing the output ends the wait early, and the check after the loop turns that into an
    // error.
    QObject::connect(&player, &TuningPlayer::availabilityChanged, &loop, &QEventLoop::quit);
    loop.exec();
    if (!player.isAvailable())
        return failure(player.problem());
    return Success;
}
