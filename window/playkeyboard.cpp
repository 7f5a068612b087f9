/*
 * Turns mouse presses and letter keys into held notes of the player. A new tuning, an octave
 * change and a change of availability all end in rebuildKeys, which makes one button per step.
 * Presses from either source meet in startKey and releases in stopKey, and both work on one map
 * from key to sounding voice. Held notes are stopped through that map before the tuning or the
 * octave under them changes.
 */
#include "window/playkeyboard.h"

#include "audio/tuningplayer.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

// Letters only: the window's own keys are Tab, Space, arrows, signs and Ctrl combinations.
const QString PlayKeyboard::letters = QStringLiteral("ASDFGHJKLQWERTYUIOP");

namespace {

// Mouse-held keys are told apart from letters by a number below zero.
int buttonKey(int index)
{
    // Index 0 gives -1 and index 14 gives -15. The extra 1 keeps the first button off 0, and Qt's
    // key codes are positive, so the two kinds can not meet in the map.
    return -1 - index;
}

} // namespace

PlayKeyboard::PlayKeyboard(TuningPlayer *tuningPlayer, QWidget *parent)
    : QWidget(parent), player(tuningPlayer), keyRow(new QHBoxLayout),
      emptyLabel(new QLabel(QStringLiteral("Make a tuning to play its notes"), this)),
      octaveBox(new QSpinBox(this)), volumeSlider(new QSlider(Qt::Horizontal, this)),
      scaleButton(new QPushButton(QStringLiteral("Play Scale"), this)),
      stopButton(new QPushButton(QStringLiteral("Stop All"), this))
{
    setObjectName(QStringLiteral("playKeyboard"));
    setFocusPolicy(Qt::StrongFocus);
    keyRow->setSpacing(2);

    octaveBox->setObjectName(QStringLiteral("octaveSpinBox"));
    octaveBox->setRange(-3, 3);
    octaveBox->setPrefix(QStringLiteral("Octave "));
    octaveBox->setToolTip(QStringLiteral("Moves the keys and the letters by whole periods"));
    volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider->setRange(0, 100);
    // Rounded, because a product such as 28.9999 would be cut to 28 by the conversion alone. The
    // slider is connected further down, so setting it here does not write the rounded volume back.
    volumeSlider->setValue(int(std::lround(player->volume() * 100)));
    volumeSlider->setToolTip(QStringLiteral("Volume"));
    scaleButton->setObjectName(QStringLiteral("playScaleButton"));
    stopButton->setObjectName(QStringLiteral("stopAllButton"));
    // Click focus keeps these controls out of the Tab chain, so Tab reaches the keyboard itself,
    // where the letters play. The casts give the list one element type.
    for (QWidget *control :
         {static_cast<QWidget *>(octaveBox), static_cast<QWidget *>(volumeSlider),
          static_cast<QWidget *>(scaleButton), static_cast<QWidget *>(stopButton)})
        control->setFocusPolicy(Qt::ClickFocus);

    auto *controls = new QHBoxLayout;
    controls->addWidget(octaveBox);
    controls->addWidget(new QLabel(QStringLiteral("Volume"), this));
    controls->addWidget(volumeSlider, 1);
    controls->addWidget(scaleButton);
    controls->addWidget(stopButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(keyRow);
    layout->addWidget(emptyLabel);
    layout->addLayout(controls);

    // The held notes must stop first: rebuildKeys deletes the buttons, and a deleted button no
    // longer reports its release.
    connect(octaveBox, &QSpinBox::valueChanged, this, [this] {
        stopHeldKeys();
        rebuildKeys();
    });
    connect(volumeSlider, &QSlider::valueChanged, this,
            [this](int value) { player->setVolume(value / 100.0); });
    // The click took the focus away from the keyboard; giving it back lets the letters play again
    // at once.
    connect(scaleButton, &QPushButton::clicked, this, [this] {
        player->playScale();
        setFocus();
    });
    connect(stopButton, &QPushButton::clicked, this, [this] {
        // Emptied so that the later release of a key still down finds no entry and asks nothing of
        // a voice that stopAll has ended.
        held.clear();
        player->stopAll();
        setFocus();
    });
    connect(player, &TuningPlayer::availabilityChanged, this, &PlayKeyboard::updateAvailability);
    updateAvailability();
}

// The player needs the new tuning before rebuildKeys runs, as the tooltips ask it for the
// frequency of each step.
void PlayKeyboard::setTuning(const PlayableTuning &newTuning)
{
    stopHeldKeys();
    tuning = newTuning;
    player->setTuning(tuning);
    rebuildKeys();
}

// Qt's codes for A to Z equal the characters, so the key can be looked up in letters directly.
// With 7 notes and octave -1, D has index 2 and plays step -7 + 2 = -5. Z or M is not in the row
// and gives nothing. The step is not limited to the buttons: 5 notes make 11 buttons, yet P still
// plays index 18.
std::optional<int> PlayKeyboard::stepOfKey(int key) const
{
    if (tuning.isEmpty() || key < Qt::Key_A || key > Qt::Key_Z)
        return std::nullopt;
    const qsizetype index = letters.indexOf(QChar(key));
    if (index < 0)
        return std::nullopt;
    return firstStep() + int(index);
}

void PlayKeyboard::keyPressEvent(QKeyEvent *event)
{
    // A letter with a modifier counts as no step and goes to the base class, which leaves it to
    // the parent widgets.
    const std::optional<int> step =
        event->modifiers() == Qt::NoModifier ? stepOfKey(event->key()) : std::nullopt;
    if (!step || !isEnabled()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A held key repeats its press: the note simply goes on.
    if (!event->isAutoRepeat())
        startKey(event->key(), *step);
    event->accept();
}

// Modifiers are not looked at here: a note begun with a plain letter must end even if Ctrl went
// down meanwhile. Releases made by auto-repeat are not real ones and leave the note sounding.
void PlayKeyboard::keyReleaseEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat() || !held.count(event->key())) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    stopKey(event->key());
    event->accept();
}

void PlayKeyboard::focusOutEvent(QFocusEvent *event)
{
    // The release of a key pressed here goes elsewhere now: its note must not hang.
    stopHeldKeys();
    QWidget::focusOutEvent(event);
}

void PlayKeyboard::hideEvent(QHideEvent *event)
{
    stopHeldKeys();
    QWidget::hideEvent(event);
}

void PlayKeyboard::rebuildKeys()
{
    // Deleting a button also takes it out of keyRow, so the row is empty before the new ones are
    // added.
    for (QPushButton *key : keys)
        delete key;
    keys.clear();
    emptyLabel->setVisible(tuning.isEmpty());
    scaleButton->setEnabled(!tuning.isEmpty());
    if (tuning.isEmpty())
        return;

    // Two periods and the note that closes them.
    const int count = 2 * tuning.size() + 1;
    for (int index = 0; index < count; ++index) {
        const int step = firstStep() + index;
        const int period = index / tuning.size();
        // For 12 notes there are 25 buttons: index 13 is position 1 of period 1, so if that
        // position holds table note 1 the label is 2'. Index 24 shows the first note again with
        // two marks.
        const int note = tuning.notes[std::size_t(index % tuning.size())] + 1;
        auto *key = new QPushButton(QString::number(note) + QString(period, u'\''), this);
        key->setObjectName(QStringLiteral("playKey%1").arg(index));
        // A clicked key must not take the focus, or focusOutEvent would cut the letters held at
        // that moment.
        key->setFocusPolicy(Qt::NoFocus);
        key->setMinimumWidth(24);
        key->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        const QString letter =
            index < letters.size() ? QStringLiteral(", key %1").arg(letters[index]) : QString();
        // A disabled key's own tooltip would hide the keyboard's, which says why.
        key->setToolTip(player->isAvailable() ? QStringLiteral("Note %1: %2 Hz%3")
                                                    .arg(note)
                                                    .arg(player->frequencyOfStep(step), 0, 'f', 2)
                                                    .arg(letter)
                                              : unavailableText());
        connect(key, &QPushButton::pressed, this,
                [this, index] { startKey(buttonKey(index), firstStep() + index); });
        connect(key, &QPushButton::released, this, [this, index] { stopKey(buttonKey(index)); });
        keyRow->addWidget(key);
        keys.push_back(key);
    }
}

void PlayKeyboard::updateAvailability()
{
    const bool available = player->isAvailable();
    if (!available)
        stopHeldKeys();
    setEnabled(available);
    setToolTip(available ? QString() : unavailableText());
    // Rebuilt even though the notes are the same, because each key's tooltip depends on the
    // availability.
    rebuildKeys();
}

void PlayKeyboard::startKey(int key, int step)
{
    // A key that still has a voice gives it up first; overwriting its entry would lose the id
    // needed to stop it.
    stopKey(key);
    held[key] = player->startStep(step);
}

void PlayKeyboard::stopKey(int key)
{
    const auto found = held.find(key);
    if (found == held.end())
        return;
    player->stopNote(found->second);
    held.erase(found);
}

void PlayKeyboard::stopHeldKeys()
{
    for (const auto &[key, voice] : held)
        player->stopNote(voice);
    held.clear();
}

QString PlayKeyboard::unavailableText() const
{
    return player->problem() + QStringLiteral(": nothing can be played");
}

int PlayKeyboard::firstStep() const
{
    return octaveBox->value() * tuning.size();
}
