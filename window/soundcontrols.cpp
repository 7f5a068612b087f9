/*
 * Ties the player, its keyboard dock, the menu actions and a status-bar label to the main window.
 * setTuning keeps the ratios and notes for playInterval and gives the keyboard a playable form,
 * which the keyboard passes on to the player. What the player then holds decides whether the dock
 * opens and the scale can be played. Changes of availability and of reference pitch come back from
 * the player as signals.
 */
#include "window/soundcontrols.h"

#include "audio/soundoutput.h"
#include "audio/tuningplayer.h"
#include "model/referencepitch.h"
#include "model/scalespace.h"
#include "window/playkeyboard.h"
#include "window/referencepitchdialog.h"

#include <QAction>
#include <QDockWidget>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

namespace {
const QString intervalToolTip = QStringLiteral(
    "Plays the interval of the table's current cell as tuned, then at its target size");
}

// Members are initialised in the order the header declares them, and tuningPlayer must stay ahead
// of playKeyboard, whose constructor already asks it for the volume. The text after the tab in the
// interval action is only shown in the menu's shortcut column; it does not bind the key.
SoundControls::SoundControls(QMainWindow *mainWindow)
    : QObject(mainWindow), window(mainWindow), tuningPlayer(new TuningPlayer(this)),
      playKeyboard(new PlayKeyboard(tuningPlayer)),
      playDock(new QDockWidget(QStringLiteral("Play"), mainWindow)),
      statusLabel(new QLabel(mainWindow)),
      playIntervalAction(
          new QAction(QStringLiteral("Play Interval of the Cell\t%1")
                          .arg(QKeySequence(playIntervalKey).toString(QKeySequence::NativeText)),
                      this)),
      playScaleAction(new QAction(QStringLiteral("Play Scale"), this)),
      showKeyboardAction(new QAction(QStringLiteral("Show Play Keyboard"), this)),
      referencePitchAction(new QAction(QStringLiteral("Reference Pitch..."), this)),
      stopAllAction(new QAction(QStringLiteral("Stop All Sound"), this))
{
    // Set before referencePitchChanged is connected below, so it refreshes no keyboard;
    // clearTuning at the end sets the starting state.
    tuningPlayer->setReferencePitch(referencePitch::load());

    playDock->setObjectName(QStringLiteral("playDock"));
    playDock->setWidget(playKeyboard);
    window->addDockWidget(Qt::BottomDockWidgetArea, playDock);
    // Until a tuning exists there is nothing to play.
    playDock->hide();

    statusLabel->setObjectName(QStringLiteral("soundStatusLabel"));
    window->statusBar()->addPermanentWidget(statusLabel);

    playIntervalAction->setObjectName(QStringLiteral("playIntervalAction"));
    playScaleAction->setObjectName(QStringLiteral("playScaleAction"));
    showKeyboardAction->setObjectName(QStringLiteral("showPlayKeyboardAction"));
    referencePitchAction->setObjectName(QStringLiteral("referencePitchAction"));
    stopAllAction->setObjectName(QStringLiteral("stopAllAction"));
    connect(playScaleAction, &QAction::triggered, tuningPlayer, &TuningPlayer::playScale);
    connect(showKeyboardAction, &QAction::triggered, this, [this] {
        playDock->show();
        playDock->raise();
        playKeyboard->setFocus();
    });
    connect(referencePitchAction, &QAction::triggered, this, &SoundControls::askReferencePitch);
    connect(stopAllAction, &QAction::triggered, tuningPlayer, &TuningPlayer::stopAll);
    connect(tuningPlayer, &TuningPlayer::availabilityChanged, this,
            &SoundControls::updateAvailability);
    connect(tuningPlayer, &TuningPlayer::availabilityChanged, this,
            &SoundControls::tellOfOutputFound);
    // At start an output is taken for granted: the first look finding one is no news.
    wasAvailable = tuningPlayer->isAvailable() || !tuningPlayer->hasLookedForOutput();
    // The keys' tooltips name their frequencies, wherever the pitch was set from.
    connect(tuningPlayer, &TuningPlayer::referencePitchChanged, this,
            [this] { playKeyboard->setTuning(tuningPlayer->tuning()); });

    clearTuning();
    updateAvailability();
}

SoundControls::~SoundControls()
{
    // playDock is null if the window has already destroyed the dock, and deleting null does
    // nothing. The player is a child of this object and is destroyed only after this body, so the
    // keyboard still has it while it goes.
    delete playDock;
}

QDockWidget *SoundControls::dock() const
{
    return playDock;
}

void SoundControls::setTuning(const std::vector<long double> &newTuning,
                              const std::vector<int> &notes, const ScaleSpace &scaleSpace)
{
    tuning = newTuning;
    tunedNotes = notes;
    const int noteCount = scaleSpace.noteCount();
    // The first entry of notes must be the lowest tuned note, as the ratios in tuning count from
    // it. With no notes the factor is 1 and changes nothing.
    lowestRatio = notes.empty() ? 1.0 : double(scaleSpace.getIntervalSize(notes.front(), 0));
    // The index one past the last note stands for the repetition: with 12 notes, the interval from
    // 0 to 12.
    const double targetPeriod = double(scaleSpace.getIntervalSize(noteCount, 0));
    playKeyboard->setTuning(
        PlayableTuning::fromTuning(tuning, tunedNotes, noteCount, targetPeriod, lowestRatio));
    // Comes after the keyboard has passed the tuning on, because the scale action is enabled by
    // what the player holds.
    updateAvailability();
    if (!tuningPlayer->tuning().isEmpty())
        playDock->show();
}

// The dock is left as it is: if open, it shows the keyboard's text for an empty tuning.
void SoundControls::clearTuning()
{
    tuning.clear();
    tunedNotes.clear();
    lowestRatio = 1;
    playKeyboard->setTuning(PlayableTuning());
    updateAvailability();
}

void SoundControls::playInterval(int from, int to, long double targetSize)
{
    if (!tuningPlayer->isAvailable()) {
        showStatus(tuningPlayer->problem());
        return;
    }
    const double lower = tunedRatio(from);
    const double upper = tunedRatio(to);
    const double target = double(targetSize);
    if (lower > 0 && upper > 0) {
        // The tuned size is the quotient: notes at 1.25 and 1.875 from note 1 give 1.5, played
        // from 1.25 and then compared with the target.
        tuningPlayer->playComparison(lower, upper / lower, target);
        return;
    }
    // Without both tuned notes only the wanted size can be heard, from note 1.
    const double base = lower > 0 ? lower : 1.0;
    // If only the upper note is tuned its ratio is not used: the target is built on 1. With the
    // lower at 1.25 and a target of 1.5, the ratios are 1.25 and 1.875.
    tuningPlayer->playRatios({base, base * target});
    showStatus(QStringLiteral("Notes %1 and %2 are not both tuned: playing the target size only")
                   .arg(from + 1)
                   .arg(to + 1));
}

QList<QAction *> SoundControls::menuActions() const
{
    return {playIntervalAction, playScaleAction, showKeyboardAction, referencePitchAction,
            stopAllAction};
}

// Called on the player's signal and also after each tuning change, since the scale needs both an
// output and a tuning. The keyboard and reference pitch actions stay enabled without sound.
void SoundControls::updateAvailability()
{
    const bool available = tuningPlayer->isAvailable();
    statusLabel->setText(available ? QString() : tuningPlayer->problem());
    statusLabel->setVisible(!available);
    const QString why = tuningPlayer->problem() + QStringLiteral(": nothing can be played");
    playIntervalAction->setEnabled(available);
    playIntervalAction->setToolTip(available ? intervalToolTip : why);
    playScaleAction->setEnabled(available && !tuningPlayer->tuning().isEmpty());
    stopAllAction->setEnabled(available);
    for (QAction *action : {playScaleAction, stopAllAction})
        action->setToolTip(available ? QString() : why);
}

void SoundControls::tellOfOutputFound(bool available)
{
    // At start an output is taken for granted; one that comes later is news.
    if (available && !wasAvailable)
        showStatus(
            QStringLiteral("Sound output found: %1").arg(tuningPlayer->output().deviceName()));
    // Updated on every call, so an output that is lost and found again is reported again.
    wasAvailable = available;
}

void SoundControls::askReferencePitch()
{
    const std::optional<double> hz =
        ReferencePitchDialog::ask(tuningPlayer->referencePitch(), window);
    if (!hz)
        return;
    // The player gets what store returns rather than the number typed. The keyboard's tooltips
    // follow through referencePitchChanged.
    tuningPlayer->setReferencePitch(referencePitch::store(*hz));
}

double SoundControls::tunedRatio(int note) const
{
    const auto found = std::find(tunedNotes.begin(), tunedNotes.end(), note);
    if (found == tunedNotes.end())
        return 0;
    const std::size_t index = std::size_t(found - tunedNotes.begin());
    if (index >= tuning.size())
        return 0;
    // Moves the ratio's base from the lowest tuned note to note 1: 1.2 above a lowest note at 1.25
    // gives 1.5. A result that is infinite, not a number or not positive becomes 0, which
    // playInterval treats as not tuned.
    const double ratio = double(tuning[index]) * lowestRatio;
    return std::isfinite(ratio) && ratio > 0 ? ratio : 0;
}

void SoundControls::showStatus(const QString &text)
{
    // The message goes after 5000 ms; the lasting notice of a missing output is the separate
    // label.
    window->statusBar()->showMessage(text, 5000);
}
