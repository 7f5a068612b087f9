/*
 * Runs a private PulseAudio server for sound tests, with a null sink to play into and a recorder
 * on that sink's monitor. The environment built here leads clients to the private runtime folder.
 * start() has to succeed before pactl queries or a recording can give anything, and
 * useInThisProcess() extends the same environment to the test itself. When start() or
 * startRecording() returns false, problem holds the reason. NoSoundServer offers the same kind of
 * environment with no server behind it.
 */
#include "support/pulseserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <cstring>

namespace testsupport {

const QString PulseServer::sinkName = QStringLiteral("test");

namespace {

void keepToRuntime(QProcessEnvironment &environment, const QString &folder)
{
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    // Nothing else may point the client elsewhere, and it never starts a server itself.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    environment.remove(QStringLiteral("PULSE_SINK"));
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"),
                       folder + QStringLiteral("/client.conf"));
}

void writeClientConfig(const QString &folder)
{
    QFile config(folder + QStringLiteral("/client.conf"));
    if (config.open(QIODevice::WriteOnly))
        config.write("autospawn = no\n");
}

// A QProcessEnvironment only reaches child processes, so its two values are copied into this
// process's own environment. Code that read the variables earlier keeps what it saw.
void applyToThisProcess(const QProcessEnvironment &environment)
{
    for (const char *name : {"XDG_RUNTIME_DIR", "PULSE_CLIENTCONFIG"})
        qputenv(name, environment.value(QString::fromLatin1(name)).toLocal8Bit());
    qunsetenv("PULSE_SERVER");
    qunsetenv("PULSE_SINK");
}

} // namespace

PulseServer::PulseServer()
{
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeClientConfig(runtime.path());
}

PulseServer::~PulseServer()
{
    // The recorder is a client of the server, so it ends first.
    if (recorder)
        stopRecording();
    stop();
}

// SIGSTOP freezes the server without closing its sockets, so connected clients get no answer until
// resume().
void PulseServer::pause() const
{
    // processId() is 0 when nothing runs, and kill() with 0 would signal the test's own process
    // group.
    if (server.state() != QProcess::NotRunning)
        ::kill(pid_t(server.processId()), SIGSTOP);
}

void PulseServer::resume() const
{
    if (server.state() != QProcess::NotRunning)
        ::kill(pid_t(server.processId()), SIGCONT);
}

void PulseServer::stop()
{
    if (server.state() == QProcess::NotRunning)
        return;
    // A stopped server would take no notice of being asked to end.
    resume();
    server.terminate();
    // terminate() only asks; a server still there after 5 s is killed.
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished(5000);
    }
}

bool PulseServer::start()
{
    server.setProcessEnvironment(environment());
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.setStandardOutputFile(QProcess::nullDevice());
    // -n skips the default start-up script, so the server is set up by the two modules named here.
    server.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                  QStringLiteral("--exit-idle-time=30"), QStringLiteral("--use-pid-file=no"),
                  QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                  QStringLiteral("module-null-sink sink_name=%1 rate=48000 channels=1 "
                                 "format=float32le")
                      .arg(sinkName),
                  QStringLiteral("-L"),
                  QStringLiteral("module-native-protocol-unix auth-anonymous=1")});
    if (!server.waitForStarted(5000)) {
        problem = QStringLiteral("pulseaudio did not start: ") + server.errorString();
        return false;
    }
    // A started process is not yet ready for clients, so pactl is asked again and again, 50 ms
    // apart, until the sink shows up or the time is over. An early exit of the server ends the
    // wait at once.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (server.state() == QProcess::NotRunning) {
            problem =
                QStringLiteral("pulseaudio ended at once, exit code %1").arg(server.exitCode());
            return false;
        }
        if (pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
                .contains(sinkName))
            return true;
        QThread::msleep(50);
    }
    problem = QStringLiteral("pulseaudio did not answer within 10 s");
    return false;
}

qint64 PulseServer::pid() const
{
    return server.processId();
}

QProcessEnvironment PulseServer::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    keepToRuntime(environment, runtime.path());
    return environment;
}

void PulseServer::useInThisProcess() const
{
    applyToThisProcess(environment());
}

// Returns -1 when pactl gives no latency line, which keeps that apart from a real 0. A reading of
// 25000 usec comes back as 25.
double PulseServer::sinkLatencyMilliseconds() const
{
    static const QRegularExpression latency(QStringLiteral("Latency: (\\d+) usec"));
    const QRegularExpressionMatch match =
        latency.match(pactl({QStringLiteral("list"), QStringLiteral("sinks")}));
    return match.hasMatch() ? match.captured(1).toDouble() / 1000 : -1;
}

bool PulseServer::waitForSteadyLatency() const
{
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const double latency = sinkLatencyMilliseconds();
        if (latency >= 0 && latency < 50)
            return true;
        // Events are handled while waiting, so playback driven by this thread's event loop keeps
        // going.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return false;
}

QString PulseServer::pactl(const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("pactl"), arguments);
    // A tool that fails to start or hangs gives an empty string, the same as one that printed
    // nothing.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

bool PulseServer::startRecording()
{
    recorder = std::make_unique<QProcess>();
    recorder->setProcessEnvironment(environment());
    // Rate, channel count and format equal the sink's, so stopRecording() can take the raw bytes
    // as floats.
    recorder->start(QStringLiteral("parec"),
                    {QStringLiteral("--device=%1.monitor").arg(sinkName), QStringLiteral("--raw"),
                     QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                     QStringLiteral("--format=float32le"), QStringLiteral("--latency-msec=10")});
    if (!recorder->waitForStarted(5000)) {
        problem = QStringLiteral("parec did not start: ") + recorder->errorString();
        recorder.reset();
        return false;
    }
    return true;
}

std::vector<float> PulseServer::stopRecording()
{
    if (!recorder)
        return {};
    recorder->terminate();
    if (!recorder->waitForFinished(5000)) {
        recorder->kill();
        recorder->waitForFinished(5000);
    }
    // The output must be read before reset() destroys the process object and its buffer.
    const QByteArray bytes = recorder->readAllStandardOutput();
    recorder.reset();
    // The division drops an incomplete last sample: 10 bytes give 2 floats.
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// The folder gets just the client config with autospawn off, so a client pointed at it finds no
// server and starts none.
NoSoundServer::NoSoundServer()
{
    writeClientConfig(runtime.path());
}

QProcessEnvironment NoSoundServer::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    keepToRuntime(environment, runtime.path());
    return environment;
}

void NoSoundServer::useInThisProcess() const
{
    applyToThisProcess(environment());
}

} // namespace testsupport
