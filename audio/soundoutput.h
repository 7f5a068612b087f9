#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <memory>

#ifdef CORVANTH_LIBPULSE
class PulseStream;
#else
#include <QMediaDevices>
class SinkFeeder;
#endif
class Synthesizer;

// Plays a synthesizer through the default output device of the system's sound server, about
// 20 ms ahead of the device, so that a note starts within 30 ms of being asked for. With no
// device, or when the device fails or stops asking for samples, it says so and looks again
// every second; when a device appears it plays again. Looking again never waits on the server
// on the caller's thread.
//
// Where libpulse is there it talks to PulseAudio itself (PulseStream), not through Qt 6.4's
// backend: that looks for the server once a process, never again after the server has been
// gone for three seconds, and at exit frees its loop while the loop's thread still runs,
// which aborts one exit in ten on a loaded machine.
class SoundOutput : public QObject
{
    Q_OBJECT

public:
    // What is kept ahead of the device.
    static constexpr int bufferMilliseconds = 20;
    static const QString noOutputMessage;
    static const QString lookingMessage;

    explicit SoundOutput(Synthesizer *synthesizer, QObject *parent = nullptr);
    ~SoundOutput() override;

    bool isAvailable() const { return playing; }
    // Whether the first look for an output has ended; until then nothing plays, and the
    // problem is lookingMessage. availabilityChanged tells when it ends.
    bool hasLooked() const { return looked; }
    // Empty while playing; otherwise one line saying what is wrong, naming the device.
    QString problem() const { return problemText; }
    // The device played to, as the sound server describes it ("Null Output").
    QString deviceName() const;
    // The stream's buffer in bytes, while playing.
    qsizetype bufferBytes() const;

signals:
    void availabilityChanged(bool available);

private:
    // Empty when it plays; otherwise why not. Waits on the server: with libpulse, called off
    // the owner's thread.
    QString open();
    void close();
    void lookForOutput();
    void handleFailure();
#ifdef CORVANTH_LIBPULSE
    void handleLookEnded(const QString &problem);
#endif
    void setState(bool nowPlaying, const QString &problem);

    // Looks for a device while there is none, and for another default while playing.
    QTimer deviceCheck;
#ifdef CORVANTH_LIBPULSE
    std::unique_ptr<PulseStream> pulse;
    // Connecting waits on the server: it is done here, one attempt after another, so that a
    // server that does not answer never holds the window.
    QThread connecting;
    QObject *connector;
    bool looking = false;
#else
    QMediaDevices devices;
    QThread thread;
    SinkFeeder *feeder;
#endif
    bool playing = false;
    bool looked = false;
    QString problemText;
    QString playedDevice;
};
