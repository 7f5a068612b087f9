#pragma once

#include "audio/playabletuning.h"
#include "audio/synthesizer.h"

#include <QWidget>

#include <map>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class TuningPlayer;

// A keyboard of the tuned notes over two periods: a key a note, held as long as the mouse
// button is. While it has the focus, two rows of letters play the notes upwards, A S D F G H J
// K L then Q W E R T Y U I O P; the octave control moves both by whole periods. With a volume
// and a stop-all control. Without sound output it is disabled, and its tooltip says why.
class PlayKeyboard : public QWidget
{
    Q_OBJECT

public:
    // The letters in the order of the steps they play.
    static const QString letters;

    explicit PlayKeyboard(TuningPlayer *player, QWidget *parent = nullptr);

    void setTuning(const PlayableTuning &tuning);
    // The step a letter plays at the current octave, or nothing for any other key.
    std::optional<int> stepOfKey(int key) const;
    int keyCount() const { return int(keys.size()); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildKeys();
    void updateAvailability();
    void startKey(int key, int step);
    void stopKey(int key);
    void stopHeldKeys();
    int firstStep() const;
    QString unavailableText() const;

    TuningPlayer *player;
    PlayableTuning tuning;
    QHBoxLayout *keyRow;
    QLabel *emptyLabel;
    QSpinBox *octaveBox;
    QSlider *volumeSlider;
    QPushButton *scaleButton;
    QPushButton *stopButton;
    std::vector<QPushButton *> keys;
    // The voice each held letter or key button plays; buttons count as keys below zero.
    std::map<int, Synthesizer::VoiceId> held;
};
