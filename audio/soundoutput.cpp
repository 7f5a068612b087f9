#include "audio/soundoutput.h"

#ifdef CORVANTH_LIBPULSE
#include "audio/pulsestream.h"

#include <QElapsedTimer>
#else
#include "audio/sinkfeeder.h"

#include <QAudioDevice>
#endif

const QString SoundOutput::noOutputMessage = QStringLiteral("No sound output found");

SoundOutput::SoundOutput(Synthesizer *synthesizer, QObject *parent)
    : QObject(parent),
#ifdef CORVANTH_LIBPULSE
      pulse(std::make_unique<PulseStream>(synthesizer))
#else
      feeder(new SinkFeeder(synthesizer))
#endif
{
#ifndef CORVANTH_LIBPULSE
    thread.setObjectName(QStringLiteral("Sound output"));
    feeder->moveToThread(&thread);
    thread.start();
    connect(feeder, &SinkFeeder::failed, this, &SoundOutput::handleFailure, Qt::QueuedConnection);
    connect(&devices, &QMediaDevices::audioOutputsChanged, this, &SoundOutput::lookForOutput);
#endif
    deviceCheck.setInterval(1000);
    connect(&deviceCheck, &QTimer::timeout, this, &SoundOutput::lookForOutput);
    deviceCheck.start();
    const QString problem = open();
    setState(problem.isEmpty(), problem);
}

SoundOutput::~SoundOutput()
{
    close();
#ifndef CORVANTH_LIBPULSE
    thread.quit();
    thread.wait();
    delete feeder;
#endif
}

#ifdef CORVANTH_LIBPULSE

QString SoundOutput::deviceName() const
{
    // The stream follows the server's default sink by itself.
    return playing ? pulse->deviceName() : QString();
}

qsizetype SoundOutput::bufferBytes() const
{
    return pulse->bufferBytes();
}

QString SoundOutput::open()
{
    QElapsedTimer clock;
    clock.start();
    const QString problem = pulse->open(bufferMilliseconds, [this] {
        QMetaObject::invokeMethod(this, &SoundOutput::handleFailure, Qt::QueuedConnection);
    });
    // A server that took the connection and never answered would otherwise hold the window
    // for most of every second: it is asked again far less often.
    deviceCheck.setInterval(!problem.isEmpty() && clock.elapsed() >= 1000 ? 10000 : 1000);
    return problem;
}

void SoundOutput::close()
{
    pulse->close();
}

void SoundOutput::lookForOutput()
{
    if (playing)
        return;
    close();
    if (open().isEmpty())
        setState(true, {});
    // Otherwise what went wrong first is what the user is still told, not the same fault in
    // other words each second.
}

#else

QString SoundOutput::deviceName() const
{
    return playedDevice;
}

qsizetype SoundOutput::bufferBytes() const
{
    return feeder->bufferBytes();
}

QString SoundOutput::open()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return noOutputMessage;
    QString problem;
    QMetaObject::invokeMethod(
        feeder, [&] { problem = feeder->open(device, bufferMilliseconds); },
        Qt::BlockingQueuedConnection);
    playedDevice = problem.isEmpty() ? device.description() : QString();
    return problem;
}

void SoundOutput::close()
{
    QMetaObject::invokeMethod(
        feeder, [this] { feeder->close(); }, Qt::BlockingQueuedConnection);
}

void SoundOutput::lookForOutput()
{
    // Qt tells of devices that come and go, not of another default: play to whatever the
    // default is now, unless that is still the device played to.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (playing && !device.isNull() && device.description() == playedDevice)
        return;
    close();
    const QString problem = open();
    if (problem.isEmpty() || playing || problemText.isEmpty())
        setState(problem.isEmpty(), problem);
}

#endif

void SoundOutput::handleFailure()
{
    if (!playing)
        return;
    const QString device = deviceName();
    // Taken down now: the next look for a device opens afresh.
    close();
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
