#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace testsupport {

// A PulseAudio server of the test's own, in a private runtime folder, with one null sink
// "test" of 48 kHz mono float samples whose monitor can be recorded. It is ended by its PID
// when the object goes, whatever the test's outcome; should the test process die first, the
// server ends by itself once idle for half a minute.
class PulseServer
{
public:
    static const QString sinkName;

    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Starts the server and waits until it answers; false with error() saying why. It may be
    // started again after stop(), in the same runtime folder.
    bool start();
    // Ends the server by its PID and waits until it has gone.
    void stop();
    // SIGSTOP and SIGCONT to the server: stopped, it keeps its socket and answers nothing, as a
    // stuck server does.
    void pause() const;
    void resume() const;
    QString error() const { return problem; }
    qint64 pid() const;

    // The environment that finds this server and no other: for child processes, and for this
    // one through useInThisProcess() before Qt Multimedia first looks for devices.
    QProcessEnvironment environment() const;
    void useInThisProcess() const;

    // The null sink renders seconds ahead until a client asks for less; waits until its
    // latency has come down to what its streams asked for (at most 5 s). False if it did not.
    bool waitForSteadyLatency() const;
    // The sink's own latency now, in ms, as pactl reports it.
    double sinkLatencyMilliseconds() const;

    // pactl's standard output for the arguments, run against this server.
    QString pactl(const QStringList &arguments) const;

    // Records the sink's monitor from now on until stopRecording, as 48 kHz mono floats.
    bool startRecording();
    std::vector<float> stopRecording();

private:
    QTemporaryDir runtime;
    QProcess server;
    std::unique_ptr<QProcess> recorder;
    QString problem;
};

// A private runtime folder with no sound server, and libpulse kept from starting one.
class NoSoundServer
{
public:
    NoSoundServer();
    QProcessEnvironment environment() const;
    void useInThisProcess() const;

private:
    QTemporaryDir runtime;
};

} // namespace testsupport
