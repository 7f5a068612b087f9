#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;
class Synthesizer;

// Plays a synthesizer straight into a PulseAudio server, for where Qt's own backend can not:
// Qt 6.4 looks for the server once a process, so a server started after the program is never
// seen, and once a server has been gone for more than three seconds Qt never connects to it
// again. The stream goes to the server's default sink and follows it when the default changes;
// the server asks for samples on libpulse's own thread, which renders them there.
class PulseStream
{
public:
    explicit PulseStream(Synthesizer *synthesizer);
    ~PulseStream();
    PulseStream(const PulseStream &) = delete;
    PulseStream &operator=(const PulseStream &) = delete;

    // Connects to the server and plays, keeping about `bufferMilliseconds` ahead of the sink.
    // Empty when it plays; otherwise what went wrong, in one line. Without a server it fails at
    // once; a server that takes the connection and does not answer holds it for a few seconds
    // at most, so it is called off the window's thread. `failed` is called, on
    // libpulse's thread and at most once, when the server or the stream goes while it plays.
    QString open(int bufferMilliseconds, std::function<void()> failed);
    void close();
    bool isOpen() const { return mainloop != nullptr; }

    // The sink played to, as the server describes it ("Null Output"); readable from any thread.
    QString deviceName() const;
    // The stream's target buffer in bytes, while it plays.
    qsizetype bufferBytes() const { return buffer; }
    // How long ago the server last asked for samples, in ms, while it plays; readable from any
    // thread. A stream that plays is asked every few ms: a server that stopped asking hangs.
    qint64 millisecondsSinceRequest() const;

private:
    // Runs libpulse's loop until `done` holds or the attempt to open gives up; false on time
    // out. Called with the loop locked.
    bool waitUntil(const std::function<bool()> &done);
    // Waits, bounded, for an operation's callback; false if it failed or did not come.
    bool finish(pa_operation *operation);
    QString defaultSinkDescription();
    void setDeviceName(const QString &name);
    void write(std::size_t bytes);
    void reportFailure();

    static void handleContextState(pa_context *context, void *self);
    static void handleStreamState(pa_stream *stream, void *self);
    static void handleWrite(pa_stream *stream, std::size_t bytes, void *self);
    static void handleMove(pa_stream *stream, void *self);

    Synthesizer *synthesizer;
    pa_threaded_mainloop *mainloop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    std::vector<float> block;
    std::function<void()> onFailure;
    // Set once the stream plays, so that a failure while connecting is not reported as one
    // while playing.
    bool playing = false;
    bool failureReported = false;
    // Whether libpulse's thread has asked for real-time scheduling.
    bool scheduled = false;
    // When the attempt to open gives up, on libpulse's real-time clock in µs.
    std::uint64_t giveUpAt = 0;
    // Written on libpulse's thread when the server moves the stream to another sink.
    mutable std::mutex nameMutex;
    QString sinkDescription;
    std::atomic<qsizetype> buffer = 0;
    // When the server last asked for samples, on a steady clock in ms.
    std::atomic<qint64> lastRequest = 0;
};
