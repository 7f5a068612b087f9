#include "audio/soundoutput.h"

#ifdef CORVANTH_LIBPULSE
#include "audio/pulsestream.h"

namespace {

// A stream that plays is asked for samples every few ms: this long without being asked, the
// server hangs.
constexpr qint64 hungMilliseconds = 2000;

} // namespace
#else
#include "audio/sinkfeeder.h"

#include <QAudioDevice>
#endif

const QString SoundOutput::noOutputMessage = QStringLiteral("No sound output found");
const QString SoundOutput::lookingMessage = QStringLiteral("Looking for a sound output");

SoundOutput::SoundOutput(Synthesizer *synthesizer, QObject *parent)
    : QObject(parent),
#ifdef CORVANTH_LIBPULSE
      pulse(std::make_unique<PulseStream>(synthesizer)), connector(new QObject)
#else
      feeder(new SinkFeeder(synthesizer))
#endif
{
#ifdef CORVANTH_LIBPULSE
    connecting.setObjectName(QStringLiteral("Sound output connection"));
    connector->moveToThread(&connecting);
    connecting.start();
#else
    thread.setObjectName(QStringLiteral("Sound output"));
    feeder->moveToThread(&thread);
    thread.start();
    connect(feeder, &SinkFeeder::failed, this, &SoundOutput::handleFailure, Qt::QueuedConnection);
    connect(&devices, &QMediaDevices::audioOutputsChanged, this, &SoundOutput::lookForOutput);
#endif
    deviceCheck.setInterval(1000);
    connect(&deviceCheck, &QTimer::timeout, this, &SoundOutput::lookForOutput);
    deviceCheck.start();
    problemText = lookingMessage;
#ifdef CORVANTH_LIBPULSE
    lookForOutput();
#else
    const QString problem = open();
    looked = true;
    setState(problem.isEmpty(), problem);
#endif
}

SoundOutput::~SoundOutput()
{
#ifdef CORVANTH_LIBPULSE
    // An attempt under way ends within its own time limit.
    connecting.quit();
    connecting.wait();
    delete connector;
    close();
#else
    close();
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
    return pulse->open(bufferMilliseconds, [this] {
        QMetaObject::invokeMethod(this, &SoundOutput::handleFailure, Qt::QueuedConnection);
    });
}

void SoundOutput::close()
{
    pulse->close();
}

void SoundOutput::lookForOutput()
{
    if (playing) {
        if (pulse->millisecondsSinceRequest() > hungMilliseconds)
            handleFailure();
        return;
    }
    if (looking)
        return;
    looking = true;
    QMetaObject::invokeMethod(connector, [this] {
        close();
        const QString problem = open();
        QMetaObject::invokeMethod(
            this, [this, problem] { handleLookEnded(problem); }, Qt::QueuedConnection);
    });
}

void SoundOutput::handleLookEnded(const QString &problem)
{
    looking = false;
    // After a failure, what went wrong first is what the user is still told, not the same
    // fault in other words each second.
    const bool first = !looked;
    looked = true;
    if (problem.isEmpty() || first)
        setState(problem.isEmpty(), problem);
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
    setState(false, QStringLiteral("Sound output failed on %1").arg(device));
    playedDevice.clear();
    // Taken down now, so that it stops rendering: the next look for a device opens afresh.
#ifdef CORVANTH_LIBPULSE
    looking = true;
    QMetaObject::invokeMethod(connector, [this] {
        close();
        QMetaObject::invokeMethod(
            this, [this] { looking = false; }, Qt::QueuedConnection);
    });
#else
    close();
#endif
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
