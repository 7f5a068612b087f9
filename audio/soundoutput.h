#pragma once

#include <QMediaDevices>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

class SinkFeeder;
class Synthesizer;

// Plays a synthesizer through the default output device of the system's sound server, with a
// sink of 20 ms kept topped up on a thread of its own, so that a note starts within 30 ms of
// being asked for. With no device, or when the device fails, it says so and waits; when a
// device appears it plays again.
class SoundOutput : public QObject
{
    Q_OBJECT

public:
    // What the sink holds ahead of the device.
    static constexpr int bufferMilliseconds = 20;
    static const QString noOutputMessage;

    explicit SoundOutput(Synthesizer *synthesizer, QObject *parent = nullptr);
    ~SoundOutput() override;

    bool isAvailable() const { return playing; }
    // Empty while playing; otherwise one line saying what is wrong, naming the device.
    QString problem() const { return problemText; }
    // The device played to, as the sound server describes it ("Null Output").
    QString deviceName() const { return playedDevice; }
    // The sink's buffer in bytes, while playing.
    qsizetype bufferBytes() const;

signals:
    void availabilityChanged(bool available);

private:
    void open();
    void close();
    void handleDevicesChanged();
    void handleFailure();
    void setState(bool nowPlaying, const QString &problem);

    QMediaDevices devices;
    // Qt tells of devices that come and go, not of another default: that is looked at here.
    QTimer defaultCheck;
    QThread thread;
    SinkFeeder *feeder;
    bool playing = false;
    QString problemText;
    QString playedDevice;
};
