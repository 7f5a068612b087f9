#pragma once

#include <QAudio>
#include <QMediaDevices>
#include <QObject>
#include <QString>

#include <memory>

class QAudioSink;
class Synthesizer;
class SynthesizerDevice;

// Plays a synthesizer through the default output device of the system's sound server, pulled
// in blocks of a few milliseconds so that a note starts within 30 ms of being asked for. With
// no device, or when the device fails, it says so and waits; when a device appears it plays
// again.
class SoundOutput : public QObject
{
    Q_OBJECT

public:
    // What the sink holds ahead of the device: 20 ms at 48 kHz.
    static constexpr int bufferMilliseconds = 20;
    static const QString noOutputMessage;

    explicit SoundOutput(Synthesizer *synthesizer, QObject *parent = nullptr);
    ~SoundOutput() override;

    bool isAvailable() const;
    // Empty while playing; otherwise one line saying what is wrong, naming the device.
    QString problem() const { return problemText; }
    // The device played to, as the sound server describes it ("Null Output").
    QString deviceName() const { return playedDevice; }
    // The sink's buffer in bytes, once playing.
    qsizetype bufferBytes() const;

signals:
    void availabilityChanged(bool available);

private:
    void open();
    void close();
    void handleDevicesChanged();
    void handleSinkState(QAudio::State state);
    void setProblem(const QString &text);

    Synthesizer *synthesizer;
    QMediaDevices devices;
    std::unique_ptr<SynthesizerDevice> stream;
    std::unique_ptr<QAudioSink> sink;
    QString problemText;
    QString playedDevice;
};
