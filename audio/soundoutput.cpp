#include "audio/soundoutput.h"

#include "audio/sinkfeeder.h"

#include <QAudioDevice>

const QString SoundOutput::noOutputMessage = QStringLiteral("No sound output found");

SoundOutput::SoundOutput(Synthesizer *synthesizer, QObject *parent)
    : QObject(parent), feeder(new SinkFeeder(synthesizer))
{
    thread.setObjectName(QStringLiteral("Sound output"));
    feeder->moveToThread(&thread);
    thread.start();
    connect(feeder, &SinkFeeder::failed, this, &SoundOutput::handleFailure, Qt::QueuedConnection);
    connect(&devices, &QMediaDevices::audioOutputsChanged, this,
            &SoundOutput::handleDevicesChanged);
    defaultCheck.setInterval(1000);
    connect(&defaultCheck, &QTimer::timeout, this, &SoundOutput::handleDevicesChanged);
    defaultCheck.start();
    open();
}

SoundOutput::~SoundOutput()
{
    close();
    thread.quit();
    thread.wait();
    delete feeder;
}

qsizetype SoundOutput::bufferBytes() const
{
    return feeder->bufferBytes();
}

void SoundOutput::open()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        setState(false, noOutputMessage);
        return;
    }
    QString problem;
    QMetaObject::invokeMethod(
        feeder, [&] { problem = feeder->open(device, bufferMilliseconds); },
        Qt::BlockingQueuedConnection);
    playedDevice = problem.isEmpty() ? device.description() : QString();
    setState(problem.isEmpty(), problem);
}

void SoundOutput::close()
{
    QMetaObject::invokeMethod(
        feeder, [this] { feeder->close(); }, Qt::BlockingQueuedConnection);
}

void SoundOutput::handleDevicesChanged()
{
    // A device came or went: play to whatever the default is now, unless that is still the
    // device played to.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (playing && !device.isNull() && device.description() == playedDevice)
        return;
    close();
    open();
}

void SoundOutput::handleFailure()
{
    const QString device = playedDevice;
    playedDevice.clear();
    setState(false, QStringLiteral("Sound output failed on %1").arg(device));
}

void SoundOutput::setState(bool nowPlaying, const QString &problem)
{
    const bool changed = nowPlaying != playing || problem != problemText;
    playing = nowPlaying;
    problemText = problem;
    if (changed)
        emit availabilityChanged(playing);
}

// Compiled here: the library takes this layer as object files, without its moc collection.
#include "moc_soundoutput.cpp"
