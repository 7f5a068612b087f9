#pragma once

#include <QAudio>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QAudioDevice;
class QAudioSink;
class QIODevice;
class QTimer;
class Synthesizer;

// Keeps a sink topped up from the synthesizer, on a thread of its own, so that a window busy
// for a moment never lets the sound run dry. Every few milliseconds it renders what the sink
// has room for; the sink holds only a few milliseconds, so a new note is heard at once.
class SinkFeeder : public QObject
{
    Q_OBJECT

public:
    // How often the sink is topped up: well within its buffer.
    static constexpr int feedMilliseconds = 4;

    explicit SinkFeeder(Synthesizer *synthesizer);
    ~SinkFeeder() override;

    // On the feeder's thread. Empty when it plays; otherwise what went wrong, naming the device.
    QString open(const QAudioDevice &device, int bufferMilliseconds);
    void close();
    // The sink's buffer in bytes while it plays; readable from any thread.
    qsizetype bufferBytes() const { return buffer; }

signals:
    // The sink stopped with an error while it played.
    void failed();

private:
    void feed();
    void handleState(QAudio::State state);

    Synthesizer *synthesizer;
    std::unique_ptr<QAudioSink> sink;
    // The sink's own device, written to; it belongs to the sink.
    QIODevice *input = nullptr;
    QTimer *timer = nullptr;
    std::vector<float> block;
    std::atomic<qsizetype> buffer = 0;
};
