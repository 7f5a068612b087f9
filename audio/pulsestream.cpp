/*
 * Connects to a PulseAudio server and renders the synthesizer whenever the server asks for
 * samples. open goes through context, default sink and stream in turn, holding the loop's lock and
 * sleeping in waitUntil, with one deadline for all the waits. The callbacks run on libpulse's
 * thread: they wake a waiting open, render blocks, follow the stream to another sink and report a
 * loss. close takes down whatever has been built so far, so open also uses it on its failure
 * paths.
 */
#include "audio/pulsestream.h"

#ifdef CORVANTH_LIBPULSE

#include "audio/realtimescheduling.h"
#include "audio/synthesizer.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace {

// A server on this machine answers within milliseconds; one that takes the connection and then
// says nothing (stopped, or stuck) must not hold the connection attempt, nor the program's exit
// that waits for it, for long: the whole attempt gives up after this.
constexpr int connectMilliseconds = 1500;

// Handed to a server query as its user data: the callback fills in the text and wakes the waiting
// thread through the loop.
struct Query
{
    pa_threaded_mainloop *mainloop;
    QString text;
};

qint64 nowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Takes over the caller's reference to the operation and releases it. The loop's lock must be
// held.
bool PulseStream::finish(pa_operation *operation)
{
    if (!operation)
        return false;
    const bool ended = waitUntil(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // Its callback writes to the caller's stack: it must never come after this.
    if (!ended)
        pa_operation_cancel(operation);
    // Read after the cancel, so an operation that ran out of time counts as failed.
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

PulseStream::PulseStream(Synthesizer *source) : synthesizer(source) {}

PulseStream::~PulseStream()
{
    close();
}

QString PulseStream::open(int bufferMilliseconds, std::function<void()> failed)
{
    close();
    // Each open starts a new loop thread, which has to ask for its scheduling again.
    scheduled = false;
    // Fixed once for the whole attempt: 1500 ms become 1,500,000 µs from now, however many waits
    // follow.
    giveUpAt = pa_rtclock_now() + pa_usec_t(connectMilliseconds) * 1000;
    const QString noServer = QStringLiteral("No sound output found");
    mainloop = pa_threaded_mainloop_new();
    if (!mainloop)
        return noServer;
    context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Corvanth");
    if (!context) {
        close();
        return noServer;
    }
    pa_context_set_state_callback(context, &PulseStream::handleContextState, this);
    // Never a server of its own: one the user did not start is not the user's output.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(mainloop) < 0) {
        close();
        return noServer;
    }

    // The loop's thread is running from here on, so libpulse's objects are touched only under this
    // lock.
    pa_threaded_mainloop_lock(mainloop);
    const auto settled = [this] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    // The wait also ends when the context fails, so its state is checked again.
    if (!waitUntil(settled) || pa_context_get_state(context) != PA_CONTEXT_READY) {
        // Released before close, which waits for the loop's thread to end; that thread needs the
        // lock to finish.
        pa_threaded_mainloop_unlock(mainloop);
        close();
        return noServer;
    }
    setDeviceName(defaultSinkDescription());
    if (deviceName().isEmpty()) {
        pa_threaded_mainloop_unlock(mainloop);
        close();
        return noServer;
    }

    pa_sample_spec format{};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = uint32_t(synthesizer->sampleRate());
    format.channels = 1;
    stream = pa_stream_new(context, "Corvanth", &format, nullptr);
    // Put together now, because close clears the device name.
    const QString failedText = QStringLiteral("Sound output failed on %1").arg(deviceName());
    if (!stream) {
        pa_threaded_mainloop_unlock(mainloop);
        close();
        return failedText;
    }
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    // The target length is in bytes: at 48000 Hz, 20 ms are 960 frames of 4 bytes, 3840 in all.
    // The fields set to the largest value are left to the server.
    attributes.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(bufferMilliseconds) * 1000, &format));
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(-1);
    pa_stream_set_state_callback(stream, &PulseStream::handleStreamState, this);
    pa_stream_set_write_callback(stream, &PulseStream::handleWrite, this);
    pa_stream_set_moved_callback(stream, &PulseStream::handleMove, this);
    // No sink named: the server's default, and the next default when the user picks another.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
    const auto streamSettled = [this] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    if (pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0 ||
        !waitUntil(streamSettled) || pa_stream_get_state(stream) != PA_STREAM_READY) {
        pa_threaded_mainloop_unlock(mainloop);
        close();
        return failedText;
    }
    // The server may grant another length than the one asked for.
    if (const pa_buffer_attr *granted = pa_stream_get_buffer_attr(stream))
        buffer = qsizetype(granted->tlength);
    onFailure = std::move(failed);
    failureReported = false;
    // Starts the count at the opening, so that the time since the last request is not measured
    // from zero.
    lastRequest = nowMilliseconds();
    playing = true;
    pa_threaded_mainloop_unlock(mainloop);
    return {};
}

void PulseStream::close()
{
    if (!mainloop)
        return;
    // Callbacks run with this lock held, so none is under way while the stream and context are
    // taken down.
    pa_threaded_mainloop_lock(mainloop);
    playing = false;
    onFailure = nullptr;
    if (stream) {
        // Callbacks go first, so that disconnecting does not call back into this object.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop);
    // Waits for the loop's thread to end, so close must not be called from one of the callbacks.
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
    mainloop = nullptr;
    buffer = 0;
    setDeviceName({});
}

QString PulseStream::deviceName() const
{
    // A mutex of its own lets other threads read the name without waiting for the loop's lock.
    const std::lock_guard lock(nameMutex);
    return sinkDescription;
}

void PulseStream::setDeviceName(const QString &name)
{
    const std::lock_guard lock(nameMutex);
    sinkDescription = name;
}

bool PulseStream::waitUntil(const std::function<bool()> &done)
{
    // A server that takes the connection and then says nothing must not hang the window.
    bool expired = false;
    struct Alarm
    {
        pa_threaded_mainloop *mainloop;
        bool *expired;
    } alarm{mainloop, &expired};
    // The timer wakes the loop at the deadline even if the server sends nothing. It points at
    // locals of this call, so it is freed before they go.
    pa_time_event *event = pa_context_rttime_new(
        context, giveUpAt,
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
            auto *alarm = static_cast<Alarm *>(data);
            *alarm->expired = true;
            pa_threaded_mainloop_signal(alarm->mainloop, 0);
        },
        &alarm);
    // Waiting releases the lock while asleep. Any callback's signal can wake it, so the condition
    // is tested again each time.
    while (!done() && !expired)
        pa_threaded_mainloop_wait(mainloop);
    if (event)
        pa_threaded_mainloop_get_api(mainloop)->time_free(event);
    // Tested once more, so that a condition met just as the time ran out still counts.
    return !expired || done();
}

// Asks twice: the server for its default sink's name, then that sink for its description. Empty if
// either gives nothing.
QString PulseStream::defaultSinkDescription()
{
    Query server{mainloop, {}};
    const bool found = finish(pa_context_get_server_info(
        context,
        [](pa_context *, const pa_server_info *info, void *data) {
            auto *query = static_cast<Query *>(data);
            if (info && info->default_sink_name)
                query->text = QString::fromUtf8(info->default_sink_name);
            pa_threaded_mainloop_signal(query->mainloop, 0);
        },
        &server));
    if (!found || server.text.isEmpty())
        return {};
    Query sink{mainloop, {}};
    const QByteArray name = server.text.toUtf8();
    finish(pa_context_get_sink_info_by_name(
        context, name.constData(),
        [](pa_context *, const pa_sink_info *info, int end, void *data) {
            auto *query = static_cast<Query *>(data);
            // The callback comes once for the sink and again to end the list, then without a sink;
            // the second call must leave the text alone.
            if (!end && info)
                query->text = QString::fromUtf8(info->description ? info->description : info->name);
            pa_threaded_mainloop_signal(query->mainloop, 0);
        },
        &sink));
    return sink.text;
}

qint64 PulseStream::millisecondsSinceRequest() const
{
    return nowMilliseconds() - lastRequest;
}

void PulseStream::write(std::size_t bytes)
{
    lastRequest = nowMilliseconds();
    // Asked for here because it applies to the calling thread, which is libpulse's.
    if (!scheduled) {
        askForRealTimeScheduling();
        scheduled = true;
    }
    const std::size_t frames = bytes / sizeof(float);
    if (frames == 0)
        return;
    block.resize(frames);
    synthesizer->render(block.data(), int(frames));
    // Without a free function libpulse copies the samples, so block can be reused for the next
    // request.
    pa_stream_write(stream, block.data(), frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

void PulseStream::reportFailure()
{
    // One loss can bring down both the stream and the context; only the first is reported.
    if (!playing || failureReported)
        return;
    failureReported = true;
    if (onFailure)
        onFailure();
}

void PulseStream::handleContextState(pa_context *context, void *self)
{
    auto *output = static_cast<PulseStream *>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        output->reportFailure();
    pa_threaded_mainloop_signal(output->mainloop, 0);
}

void PulseStream::handleStreamState(pa_stream *stream, void *self)
{
    auto *output = static_cast<PulseStream *>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        output->reportFailure();
    pa_threaded_mainloop_signal(output->mainloop, 0);
}

void PulseStream::handleMove(pa_stream *stream, void *self)
{
    // Another default sink, or the one played to went: the server moved the stream.
    pa_operation *operation = pa_context_get_sink_info_by_index(
        pa_stream_get_context(stream), pa_stream_get_device_index(stream),
        [](pa_context *, const pa_sink_info *info, int end, void *self) {
            if (!end && info)
                static_cast<PulseStream *>(self)->setDeviceName(
                    QString::fromUtf8(info->description ? info->description : info->name));
        },
        self);
    // Drops the reference without waiting: this is the loop's own thread, which has to return
    // before the answer can arrive.
    if (operation)
        pa_operation_unref(operation);
}

void PulseStream::handleWrite(pa_stream *, std::size_t bytes, void *self)
{
    static_cast<PulseStream *>(self)->write(bytes);
}

#endif
