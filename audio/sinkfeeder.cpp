#include "audio/sinkfeeder.h"

#include "audio/realtimescheduling.h"
#include "audio/synthesizer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QTimer>

#include <algorithm>

SinkFeeder::SinkFeeder(Synthesizer *source) : synthesizer(source) {}

SinkFeeder::~SinkFeeder()
{
    close();
}

QString SinkFeeder::open(const QAudioDevice &device, int bufferMilliseconds)
{
    close();
    QAudioFormat format;
    format.setSampleRate(synthesizer->sampleRate());
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format))
        return QStringLiteral("%1 can not play %2 Hz float samples")
            .arg(device.description())
            .arg(synthesizer->sampleRate());

    sink = std::make_unique<QAudioSink>(device, format);
    sink->setBufferSize(qsizetype(format.bytesForDuration(1000LL * bufferMilliseconds)));
    connect(sink.get(), &QAudioSink::stateChanged, this, &SinkFeeder::handleState,
            Qt::QueuedConnection);
    // Written to rather than read from: Qt's pulling sink waits for whole 20 ms periods,
    // which a buffer this small never has free.
    input = sink->start();
    if (!input || sink->error() != QAudio::NoError) {
        close();
        return QStringLiteral("Sound output failed on %1").arg(device.description());
    }
    buffer = sink->bufferSize();
    if (!timer) {
        askForRealTimeScheduling();
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(feedMilliseconds);
        connect(timer, &QTimer::timeout, this, &SinkFeeder::feed);
    }
    feed();
    timer->start();
    return {};
}

void SinkFeeder::close()
{
    // Stopped while it is still fed: a sink left to run dry reports the underrun from the
    // sound server's thread, which Qt 6.4 may do while the sink is being taken down.
    if (sink)
        sink->stop();
    if (timer)
        timer->stop();
    input = nullptr;
    buffer = 0;
    sink.reset();
}

void SinkFeeder::feed()
{
    if (!sink || !input)
        return;
    const qsizetype frames = sink->bytesFree() / qsizetype(sizeof(float));
    if (frames <= 0)
        return;
    block.resize(std::size_t(frames));
    synthesizer->render(block.data(), int(frames));
    input->write(reinterpret_cast<const char *>(block.data()), frames * qsizetype(sizeof(float)));
}

void SinkFeeder::handleState(QAudio::State state)
{
    if (!sink || state != QAudio::StoppedState || sink->error() == QAudio::NoError)
        return;
    // Kept until close: the sink is still inside its own signal.
    timer->stop();
    input = nullptr;
    buffer = 0;
    emit failed();
}

// Compiled here: the library takes this layer as object files, without its moc collection.
#include "moc_sinkfeeder.cpp"
