#include "midi/midiport.h"

#include <QFileInfo>

#include <RtMidi.h>
#include <jack/jack.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace MidiPort {

namespace {

using namespace std::chrono_literals;

// Receivers parse system exclusive messages as they come; a short pause between them keeps
// small hardware buffers from overflowing.
constexpr auto pauseBetweenMessages = 2ms;
// How often a long send looks whether its port is still there.
constexpr std::size_t messagesBetweenChecks = 8;
// The last bytes leave through the system's own queue: give them time before checking that
// the port took them. JACK is waited for cycle by cycle instead.
constexpr auto drainTime = 30ms;
// How long JACK may take to make a connection or run its cycles, on a loaded machine.
constexpr auto jackPatience = 2000ms;

RtMidi::Api chosenApi()
{
    // A machine with both (a desktop running JACK) may want the other one.
    const QByteArray forced = qgetenv("CORVANTH_MIDI_SYSTEM").toLower();
    if (forced == "jack")
        return RtMidi::UNIX_JACK;
    if (forced == "alsa")
        return RtMidi::LINUX_ALSA;
    return QFileInfo::exists(QStringLiteral("/dev/snd/seq")) ? RtMidi::LINUX_ALSA
                                                             : RtMidi::UNIX_JACK;
}

// RtMidi reports through a callback when one is set, and prints or throws otherwise; the
// first error of an operation is what the user is told.
struct ErrorCollector
{
    QString first;
    bool systemMissing = false;

    static void collect(RtMidiError::Type type, const std::string &text, void *self)
    {
        auto *collector = static_cast<ErrorCollector *>(self);
        const QString message = QString::fromStdString(text);
        if (message.contains(QLatin1String("JACK server not running")) ||
            message.contains(QLatin1String("error creating ALSA sequencer")))
            collector->systemMissing = true;
        if (collector->first.isEmpty() && type != RtMidiError::DEBUG_WARNING)
            collector->first = message;
    }
};

QString noSystemMessage()
{
    return chosenApi() == RtMidi::LINUX_ALSA
               ? QStringLiteral("no MIDI system: the ALSA sequencer can not be opened")
               : QStringLiteral("no MIDI system: no ALSA sequencer, and no JACK server running");
}

void quiet(const char *) {}

// A JACK client of our own, beside the one RtMidi sends through, to see what JACK has done:
// RtMidi returns from connecting and sending before JACK has carried either out, and bytes
// still queued when its port closes are lost.
class JackWatch
{
public:
    JackWatch()
    {
        // The JACK library prints its failures to standard error, and so does RtMidi when it
        // can not connect: asking here first keeps both quiet.
        static const bool silenced = [] {
            jack_set_error_function(quiet);
            jack_set_info_function(quiet);
            return true;
        }();
        Q_UNUSED(silenced);
        jack_status_t status;
        client = jack_client_open("Corvanth watch", JackNoStartServer, &status);
    }
    ~JackWatch()
    {
        if (client)
            jack_client_close(client);
    }
    JackWatch(const JackWatch &) = delete;
    JackWatch &operator=(const JackWatch &) = delete;

    bool serverAnswers() const { return client != nullptr; }

    // Waits until the port has a connection from a port named "...:tuning".
    bool waitForConnection(const QString &portName) const
    {
        if (!client)
            return false;
        const QByteArray name = portName.toUtf8();
        const auto deadline = std::chrono::steady_clock::now() + jackPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            jack_port_t *port = jack_port_by_name(client, name.constData());
            if (!port)
                return false;
            if (const char **connections = jack_port_get_all_connections(client, port)) {
                bool found = false;
                for (const char **c = connections; *c && !found; ++c)
                    found = QByteArray(*c).endsWith(":tuning");
                jack_free(connections);
                if (found)
                    return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Waits until JACK has run the given number of whole cycles, every client's included.
    void waitForCycles(int cycles) const
    {
        if (!client)
            return;
        const jack_nframes_t start = jack_last_frame_time(client);
        const jack_nframes_t frames = jack_get_buffer_size(client) * jack_nframes_t(cycles);
        const auto deadline = std::chrono::steady_clock::now() + jackPatience;
        while (jack_last_frame_time(client) - start < frames &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }

private:
    jack_client_t *client = nullptr;
};

struct Output
{
    ErrorCollector errors;
    std::unique_ptr<RtMidiOut> port;
};

// An output client; nothing with the error set when the system can not be reached.
std::unique_ptr<Output> openClient(QString &error)
{
    // Asking for ports must never start a JACK server of its own.
    if (!qEnvironmentVariableIsSet("JACK_NO_START_SERVER"))
        qputenv("JACK_NO_START_SERVER", "1");
    if (chosenApi() == RtMidi::UNIX_JACK && !JackWatch().serverAnswers()) {
        error = noSystemMessage();
        return nullptr;
    }
    auto output = std::make_unique<Output>();
    try {
        output->port = std::make_unique<RtMidiOut>(chosenApi(), "Corvanth");
        output->port->setErrorCallback(&ErrorCollector::collect, &output->errors);
    } catch (const RtMidiError &failure) {
        error = noSystemMessage() + QStringLiteral(" (") +
                QString::fromStdString(failure.getMessage()) + u')';
        return nullptr;
    }
    return output;
}

QStringList portNames(Output &output)
{
    QStringList names;
    const unsigned int count = output.port->getPortCount();
    for (unsigned int i = 0; i < count; ++i)
        names.append(QString::fromStdString(output.port->getPortName(i)));
    return names;
}

// The index of the port of that name, or of the one port whose name contains it; -1 if none
// or several.
int findPort(const QStringList &names, const QString &wanted)
{
    if (const qsizetype exact = names.indexOf(wanted); exact >= 0)
        return int(exact);
    if (wanted.isEmpty())
        return -1;
    int found = -1;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!names.at(i).contains(wanted))
            continue;
        if (found >= 0)
            return -1;
        found = int(i);
    }
    return found;
}

QString notFoundMessage(const QString &wanted, const QStringList &names)
{
    if (names.isEmpty())
        return QStringLiteral("MIDI port \"%1\" is not there: %2 has no output ports")
            .arg(wanted, systemName());
    return QStringLiteral("MIDI port \"%1\" is not there; the ports are: %2")
        .arg(wanted, names.join(QStringLiteral(", ")));
}

bool stillThere(Output &output, const QString &name)
{
    return portNames(output).contains(name);
}

} // namespace

QString systemName()
{
    return chosenApi() == RtMidi::LINUX_ALSA ? QStringLiteral("ALSA") : QStringLiteral("JACK");
}

Listing outputPorts()
{
    Listing listing;
    const std::unique_ptr<Output> output = openClient(listing.error);
    if (!output)
        return listing;
    // RtMidi's own report, should the system go away between the two.
    listing.names = portNames(*output);
    if (output->errors.systemMissing)
        listing.error = noSystemMessage();
    return listing;
}

QString send(const QString &portName, const std::vector<QByteArray> &messages,
             const std::function<bool()> &stop)
{
    QString error;
    const std::unique_ptr<Output> output = openClient(error);
    if (!output)
        return error;
    const QStringList names = portNames(*output);
    if (output->errors.systemMissing)
        return noSystemMessage();
    const int index = findPort(names, portName);
    if (index < 0)
        return notFoundMessage(portName, names);
    const QString name = names.at(index);
    const auto failed = [&name](const QString &what, const QString &detail) {
        return QStringLiteral("MIDI port \"%1\": %2").arg(name, what) +
               (detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
    };

    const bool jack = chosenApi() == RtMidi::UNIX_JACK;
    std::optional<JackWatch> watch;
    if (jack)
        watch.emplace();
    output->port->openPort(unsigned(index), "tuning");
    if (!output->port->isPortOpen() || !output->errors.first.isEmpty())
        return failed(QStringLiteral("could not be opened"), output->errors.first);
    if (jack) {
        if (!watch->waitForConnection(name))
            return failed(QStringLiteral("could not be connected to"), {});
        // The connection takes effect from the next cycle on.
        watch->waitForCycles(1);
    }
    const QString vanished = QStringLiteral("MIDI port \"%1\" vanished while sending").arg(name);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (stop && stop())
            return QStringLiteral("sending to MIDI port \"%1\" was cancelled").arg(name);
        if (i > 0) {
            std::this_thread::sleep_for(pauseBetweenMessages);
            if (i % messagesBetweenChecks == 0 && !stillThere(*output, name))
                return vanished;
        }
        const QByteArray &message = messages[i];
        output->port->sendMessage(reinterpret_cast<const unsigned char *>(message.constData()),
                                  std::size_t(message.size()));
        if (!output->errors.first.isEmpty())
            return failed(QStringLiteral("sending failed"), output->errors.first);
    }
    if (jack)
        watch->waitForCycles(2);
    else
        std::this_thread::sleep_for(drainTime);
    if (!stillThere(*output, name))
        return vanished;
    output->port->closePort();
    return {};
}

} // namespace MidiPort
