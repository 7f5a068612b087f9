#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <vector>

class PlayKeyboard;
class QAction;
class QDockWidget;
class QLabel;
class QMainWindow;
class ScaleSpace;
class TuningPlayer;

// Everything the window plays with: the player, the "Play" dock with the play keyboard, the
// reference pitch, the commands that play the tuning and the status-bar note when there is
// no sound output. The window hands it each finished tuning and the intervals to play.
class SoundControls : public QObject
{
    Q_OBJECT

public:
    // Plays the current cell's interval in the interval table.
    static constexpr Qt::Key playIntervalKey = Qt::Key_P;

    explicit SoundControls(QMainWindow *window);
    ~SoundControls() override;

    // A finished tuning as the window shows it: tuning[i] is the ratio of table note
    // tunedNotes[i] from the lowest tuned note.
    void setTuning(const std::vector<long double> &tuning, const std::vector<int> &tunedNotes,
                   const ScaleSpace &scaleSpace);
    void clearTuning();

    // The interval from table note `from` to note `to` as tuned, then at targetSize; only
    // the target when the two notes are not both tuned.
    void playInterval(int from, int to, long double targetSize);

    // The commands for a context menu: play the cell's interval, the scale, show the keyboard,
    // set the reference pitch, stop all.
    QList<QAction *> menuActions() const;

    TuningPlayer *player() const { return tuningPlayer; }
    PlayKeyboard *keyboard() const { return playKeyboard; }
    QDockWidget *dock() const;

private:
    void updateAvailability();
    void tellOfOutputFound(bool available);
    void askReferencePitch();
    // The ratio of a table note from note 1, or 0 when it is not tuned.
    double tunedRatio(int note) const;
    void showStatus(const QString &text);

    QMainWindow *window;
    TuningPlayer *tuningPlayer;
    PlayKeyboard *playKeyboard;
    // The window's child; the keyboard in it uses the player, so it goes first.
    QPointer<QDockWidget> playDock;
    QLabel *statusLabel;
    QAction *playIntervalAction;
    QAction *playScaleAction;
    QAction *showKeyboardAction;
    QAction *referencePitchAction;
    QAction *stopAllAction;
    std::vector<long double> tuning;
    std::vector<int> tunedNotes;
    // The ratio of the lowest tuned note from note 1.
    double lowestRatio = 1;
    bool wasAvailable = false;
};
