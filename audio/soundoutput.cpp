#include "audio/soundoutput.h"

#include "audio/synthesizer.h"
#include "audio/synthesizerdevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>

const QString SoundOutput::noOutputMessage = QStringLiteral("No sound output found");

SoundOutput::SoundOutput(Synthesizer *source, QObject *parent)
    : QObject(parent), synthesizer(source)
{
    connect(&devices, &QMediaDevices::audioOutputsChanged, this,
            &SoundOutput::handleDevicesChanged);
    open();
}

SoundOutput::~SoundOutput()
{
    close();
}

bool SoundOutput::isAvailable() const
{
    return sink != nullptr && problemText.isEmpty();
}

qsizetype SoundOutput::bufferBytes() const
{
    return sink ? sink->bufferSize() : 0;
}

void SoundOutput::open()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        setProblem(noOutputMessage);
        return;
    }
    QAudioFormat format;
    format.setSampleRate(synthesizer->sampleRate());
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
        setProblem(QStringLiteral("%1 can not play %2 Hz float samples")
                       .arg(device.description())
                       .arg(synthesizer->sampleRate()));
        return;
    }

    stream = std::make_unique<SynthesizerDevice>(synthesizer);
    stream->open(QIODevice::ReadOnly);
    sink = std::make_unique<QAudioSink>(device, format);
    const qsizetype bytesPerSecond = qsizetype(format.bytesForDuration(1000000));
    sink->setBufferSize(bytesPerSecond * bufferMilliseconds / 1000);
    connect(sink.get(), &QAudioSink::stateChanged, this, &SoundOutput::handleSinkState);
    playedDevice = device.description();
    sink->start(stream.get());
    if (sink->error() != QAudio::NoError) {
        close();
        setProblem(QStringLiteral("Sound output failed on %1").arg(device.description()));
        return;
    }
    setProblem({});
}

void SoundOutput::close()
{
    if (sink) {
        sink->disconnect(this);
        sink->stop();
    }
    sink.reset();
    stream.reset();
}

void SoundOutput::handleDevicesChanged()
{
    // A device that came or went: play to whatever the default is now.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (sink && !device.isNull() && device.description() == playedDevice &&
        sink->error() == QAudio::NoError)
        return;
    close();
    open();
}

void SoundOutput::handleSinkState(QAudio::State state)
{
    if (!sink || state != QAudio::StoppedState || sink->error() == QAudio::NoError)
        return;
    const QString device = playedDevice;
    // Deleted later: the sink is still inside its own signal. The stream goes after it.
    sink->disconnect(this);
    sink.release()->deleteLater();
    stream.release()->deleteLater();
    setProblem(QStringLiteral("Sound output failed on %1").arg(device));
}

void SoundOutput::setProblem(const QString &text)
{
    const bool wasAvailable = isAvailable();
    problemText = text;
    if (!text.isEmpty())
        playedDevice.clear();
    if (wasAvailable != isAvailable() || !text.isEmpty())
        emit availabilityChanged(isAvailable());
}
