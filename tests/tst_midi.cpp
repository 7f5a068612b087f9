/*
 * Sends tunings through a JACK server of its own and compares what arrives at a virtual input port
 * with the bulk dump the command-line tuner writes for the same arguments. initTestCase starts the
 * server and points this process at it through environment variables, which the tuner runs and
 * windows inside the process then follow. A MidiInput is created before anything is sent to it,
 * because its port must exist when the sender looks it up. Other tests cover a port that
 * disappears, names that match no port or several, and a missing server.
 */
#include "cli/commandlinetuner.h"
#include "db/dbmanager.h"
#include "midi/midiport.h"
#include "midi/midisender.h"
#include "model/frequencytable.h"
#include "model/midituning.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/tunercontrols.h"
#include "support/windowtesting.h"
#include "window/mainwindow.h"

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <RtMidi.h>

#include <memory>
#include <mutex>

#include <signal.h>

namespace {

// A JACK server of the test's own, with the dummy driver, under a name no other run uses.
// It is ended by its PID however the test ends. Its clients do not run in real time, and on a
// loaded machine they miss cycles, which loses what those cycles carried: the server waits for
// them instead (synchronous mode, a long time-out), as no one listens to it.
class JackServer
{
public:
    ~JackServer() { stop(); }

    bool start(const QString &folder)
    {
        name = QStringLiteral("corvanth-test-%1").arg(QCoreApplication::applicationPid());
        // These variables go to the server alone. HOME and TMPDIR point into the test's folder, so
        // that what the server keeps there stays apart from the user's own files.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("JACK_NO_AUDIO_RESERVATION"), QStringLiteral("1"));
        environment.insert(QStringLiteral("HOME"), folder);
        environment.insert(QStringLiteral("TMPDIR"), folder);
        server.setProcessEnvironment(environment);
        server.setStandardOutputFile(folder + QStringLiteral("/jackd.log"));
        server.setStandardErrorFile(folder + QStringLiteral("/jackd.log"));
        server.start(QStringLiteral("jackd"),
                     {QStringLiteral("-n"), name, QStringLiteral("--no-realtime"),
                      QStringLiteral("--sync"), QStringLiteral("--timeout"), QStringLiteral("5000"),
                      QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"),
                      QStringLiteral("48000"), QStringLiteral("-p"), QStringLiteral("2048")});
        // A failed start leaves pid at 0, and stop() then does nothing. Once the PID is stored,
        // the destructor ends the server even if the wait below fails.
        if (!server.waitForStarted(5000))
            return false;
        pid = server.processId();
        // Clients of this process find the server by its name.
        qputenv("JACK_DEFAULT_SERVER", name.toUtf8());
        qputenv("JACK_NO_START_SERVER", "1");
        // A started process need not accept clients yet. jack_lsp inherits the two variables set
        // above and exits with 0 once it can list the server's ports, so it is run repeatedly for
        // up to ten seconds.
        return QTest::qWaitFor(
            [] {
                QProcess listing;
                listing.start(QStringLiteral("jack_lsp"), {});
                return listing.waitForFinished(2000) && listing.exitCode() == 0;
            },
            10000);
    }

    void stop()
    {
        // kill() with PID 0 would signal the whole process group, this test included. The check
        // also lets stop() run twice, as it does when cleanupTestCase and then the destructor call
        // it.
        if (pid <= 0)
            return;
        ::kill(pid_t(pid), SIGTERM);
        if (!server.waitForFinished(5000)) {
            ::kill(pid_t(pid), SIGKILL);
            server.waitForFinished(2000);
        }
        pid = 0;
    }

    QString log(const QString &folder) const
    {
        QFile file(folder + QStringLiteral("/jackd.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QProcess server;
    QString name;
    qint64 pid = 0;
};

// An input port of the test's own on the JACK server, taking system exclusive messages.
class MidiInput
{
public:
    // The port is <client>:in, a client of its own for each input.
    explicit MidiInput(const char *client) : input(RtMidi::UNIX_JACK, client)
    {
        // RtMidi drops system exclusive messages unless told otherwise; the other two flags leave
        // timing and active sensing messages out. The callback is set before the port opens, so no
        // message can arrive ahead of it.
        input.ignoreTypes(false, true, true);
        input.setCallback(&MidiInput::receive, this);
        input.openVirtualPort("in");
        name = QLatin1String(client) + QStringLiteral(":in");
    }

    QString portName() const { return name; }

    std::vector<QByteArray> messages() const
    {
        const std::lock_guard lock(mutex);
        return received;
    }
    std::size_t count() const
    {
        const std::lock_guard lock(mutex);
        return received.size();
    }
    bool waitFor(std::size_t wanted, int timeoutMs = 5000) const
    {
        // Handles events while it polls, and ends as soon as enough messages are there. More may
        // follow, so a test that wants an exact number has to check it afterwards.
        return QTest::qWaitFor([this, wanted] { return count() >= wanted; }, timeoutMs);
    }

private:
    // Called on a thread of the MIDI client while the test reads from its own, hence the lock.
    // RtMidi takes a plain function pointer, so the object comes back through the user data and
    // must stay at its address while the port is open. The bytes are copied with their length,
    // since a message can contain zeros.
    static void receive(double, std::vector<unsigned char> *message, void *self)
    {
        auto *input = static_cast<MidiInput *>(self);
        const std::lock_guard lock(input->mutex);
        input->received.emplace_back(reinterpret_cast<const char *>(message->data()),
                                     qsizetype(message->size()));
    }

    RtMidiIn input;
    QString name;
    mutable std::mutex mutex;
    std::vector<QByteArray> received;
};

// Runs the tuner inside this process, where it sees the environment set for the JACK server. The
// program's name goes first, as in argv. Only the error stream is handed back; what goes to the
// output stream is dropped.
int runCli(const QStringList &arguments, QString *messages = nullptr)
{
    QBuffer output;
    QBuffer errors;
    output.open(QIODevice::WriteOnly);
    errors.open(QIODevice::WriteOnly);
    CommandLineTuner tuner(&output, &errors);
    const int code = tuner.run(QStringList{QStringLiteral("corvanth-cli")} + arguments);
    if (messages)
        *messages = QString::fromUtf8(errors.data());
    return code;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bulk dump corvanth-cli writes for the tuning of these arguments.
QByteArray dumpFile(const QStringList &arguments, const QString &path)
{
    // A failed run gives an empty array, which a comparison with the expected 408 bytes catches.
    if (runCli(QStringList{QStringLiteral("tune")} + arguments +
               QStringList{QStringLiteral("--syx"), path}) != 0)
        return {};
    return fileBytes(path);
}

// What the real-time messages of a dump's keys must be: one a key, program 0.
std::vector<QByteArray> singleNoteChangesOf(const QByteArray &dump)
{
    std::vector<QByteArray> messages;
    // The three bytes of key k start at 22 + 3k: those of key 69 at 229, those of key 127 at 403,
    // which leaves two closing bytes of the 408. The head is given with its length of 7, because
    // it contains a zero byte that would otherwise end it early. Each message comes to 7 + 1 + 3 +
    // 1 = 12 bytes.
    for (int key = 0; key < 128; ++key)
        messages.push_back(QByteArray("\xF0\x7F\x7F\x08\x02\x00\x01", 7) + char(key) +
                           dump.mid(22 + 3 * key, 3) + '\xF7');
    return messages;
}

} // namespace

class tst_Midi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void cliSendsWhatTheDumpFileHolds_data();
    void cliSendsWhatTheDumpFileHolds();
    void windowSendsFromItsMenu();
    void portVanishingWhileSending();
    void failuresSayWhatWentWrong();
    void noMidiSystem();

private:
    // Declared before jack and so destroyed after it: the server is stopped before the folder with
    // its log is removed.
    QTemporaryDir folder;
    JackServer jack;
};

void tst_Midi::initTestCase()
{
    QVERIFY(testsupport::libraryFolderIsIsolated());
    QVERIFY(folder.isValid());
    // Chosen before any test lists or opens a port. If the server does not answer, its log becomes
    // the failure message.
    qputenv("CORVANTH_MIDI_SYSTEM", "jack");
    QVERIFY2(jack.start(folder.path()), qPrintable(jack.log(folder.path())));
}

void tst_Midi::cleanupTestCase()
{
    jack.stop();
}

void tst_Midi::cliSendsWhatTheDumpFileHolds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("realtime");

    QTest::newRow("12edo, bulk dump") << QStringList{"12edo"} << false;
    QTest::newRow("12edo, single-note changes") << QStringList{"12edo"} << true;
    QTest::newRow("1/1 on 57, 440 Hz on 69, bulk dump")
        << QStringList{"19edo", "--key-of-note1", "57", "--reference-key",
                       "69",    "--reference-hz", "440"}
        << false;
    QTest::newRow("picked period, clamped keys, single-note changes")
        << QStringList{"7edo", "--notes", "1,3,5", "--period", "3"} << true;
}

void tst_Midi::cliSendsWhatTheDumpFileHolds()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, realtime);

    const QByteArray dump = dumpFile(arguments, folder.filePath(QStringLiteral("cli.syx")));
    QCOMPARE(dump.size(), 408);

    MidiInput input("test-cli");
    QStringList send = QStringList{QStringLiteral("send")} + arguments +
                       QStringList{QStringLiteral("--port"), input.portName()};
    if (realtime)
        send.append(QStringLiteral("--realtime"));
    QString messages;
    QCOMPARE(runCli(send, &messages), 0);

    // One message for a bulk dump, 128 for single-note changes, both taken from the bytes of the
    // file.
    const std::vector<QByteArray> expected =
        realtime ? singleNoteChangesOf(dump) : std::vector<QByteArray>{dump};
    QVERIFY2(input.waitFor(expected.size()),
             qPrintable(QStringLiteral("%1 of %2 messages came; the server said:\n%3")
                            .arg(input.count())
                            .arg(expected.size())
                            .arg(jack.log(folder.path()))));
    // One JACK cycle lasts 2048 / 48000 s, about 43 ms. Waiting slightly longer gives a surplus
    // message time to arrive, and the comparison of the whole list would then fail.
    QTest::qWait(50);
    QCOMPARE(input.messages(), expected);
}

// Send now, and Send automatically on the next finished tuning, with the port chosen from the
// menu as it lists them when it opens.
void tst_Midi::windowSendsFromItsMenu()
{
    MidiInput input("test-window");
    // The window has to send the same bytes as the command line does for a plain 12edo, so that
    // dump serves as the reference.
    const QByteArray dump =
        dumpFile(QStringList{QStringLiteral("12edo")}, folder.filePath(QStringLiteral("w.syx")));

    std::unique_ptr<MainWindow> window = windowtesting::shownWindow();
    QVERIFY(window);
    tunercontrols::applyToWindow(*window, tunercontrols::Settings{"12edo"});
    tunercontrols::pressMake(*window);
    QVERIFY(tunercontrols::waitForTuning(*window));

    auto *menu = window->findChild<QMenu *>(QStringLiteral("midiOutputMenu"));
    QVERIFY(menu);
    auto *sendNow = window->findChild<QAction *>(QStringLiteral("midiSendNow"));
    auto *automatically = window->findChild<QAction *>(QStringLiteral("midiSendAutomatically"));
    QVERIFY(sendNow && automatically);
    QVERIFY(!sendNow->isEnabled()); // no port chosen yet

    // Emitting the signal by hand has the ports listed without a popup opening. The list may be
    // filled later, so the actions are searched again until one bears the input's name.
    emit menu->aboutToShow();
    QAction *port = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        for (QAction *action : menu->actions()) {
            if (action->text() == input.portName())
                port = action;
        }
        return port != nullptr;
    }));
    port->trigger();
    QVERIFY(sendNow->isEnabled());
    sendNow->trigger();
    QVERIFY(input.waitFor(1));
    QCOMPARE(input.messages().front(), dump);
    // The message can arrive before the window reports the send, so the status bar is polled
    // instead of being read once.
    QVERIFY(QTest::qWaitFor([&] {
        return window->statusBar()->currentMessage() ==
               QStringLiteral("Sent the tuning to ") + input.portName();
    }));

    automatically->setChecked(true);
    tunercontrols::pressMake(*window);
    QVERIFY(tunercontrols::waitForTuning(*window));
    // The input still holds the message from Send now, so the automatic one is the second.
    QVERIFY(input.waitFor(2));
    QCOMPARE(input.messages().back(), dump);
}

// The port goes away after the first of the 128 single-note changes: the send stops and says
// so, and the program goes on.
void tst_Midi::portVanishingWhileSending()
{
    auto input = std::make_unique<MidiInput>("test-vanishing");
    const QString name = input->portName();
    const QByteArray dump =
        dumpFile(QStringList{QStringLiteral("12edo")}, folder.filePath(QStringLiteral("v.syx")));

    MidiSender sender;
    QSignalSpy sent(&sender, &MidiSender::sent);
    QVERIFY(sent.isValid());
    sender.send(name, singleNoteChangesOf(dump));
    // The first message proves that the send is under way; destroying the input then takes the
    // port away among the 128. A single sent signal reports on the whole batch, the port's name
    // first and the error text second.
    QVERIFY(input->waitFor(1));
    input.reset();
    QVERIFY(sent.wait(5000));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toString(), name);
    QCOMPARE(sent.at(0).at(1).toString(),
             QStringLiteral("MIDI port \"%1\" vanished while sending").arg(name));

    // Sending there again finds no such port.
    sender.send(name, {dump});
    QVERIFY(sent.wait(5000));
    // Just the beginning is compared, because the text can go on with the ports present at that
    // moment.
    QVERIFY2(sent.at(1).at(1).toString().startsWith(
                 QStringLiteral("MIDI port \"%1\" is not there").arg(name)),
             qPrintable(sent.at(1).at(1).toString()));
}

void tst_Midi::failuresSayWhatWentWrong()
{
    MidiInput one("test-one");
    MidiInput other("test-other");
    const std::vector<QByteArray> message{QByteArray("\xF0\x7E\x7F\x06\x01\xF7", 6)};

    const MidiPort::Listing listing = MidiPort::outputPorts();
    QCOMPARE(listing.error, QString());
    QVERIFY(listing.names.contains(one.portName()));
    QVERIFY(listing.names.contains(other.portName()));

    // A part of a name that only one port has will do; one that several have will not.
    QCOMPARE(MidiPort::send(QStringLiteral("one:in"), message), QString());
    QVERIFY(one.waitFor(1));
    const QString several = MidiPort::send(QStringLiteral("test-"), message);
    QVERIFY2(several.startsWith(QStringLiteral("MIDI port \"test-\" is not there; the "
                                               "ports are: ")),
             qPrintable(several));
    QVERIFY(several.contains(one.portName()) && several.contains(other.portName()));
    QVERIFY(MidiPort::send(QString(), message)
                .startsWith(QStringLiteral("MIDI port \"\" is not there")));

    QString messages;
    // A port that cannot be found is a failure while running, code 1; leaving out --port is a
    // wrong command line, code 2.
    QCOMPARE(runCli({"send", "12edo", "--port", "nowhere"}, &messages), 1);
    QVERIFY2(messages.startsWith(QStringLiteral(
                 "corvanth-cli: MIDI port \"nowhere\" is not there; the ports are: ")),
             qPrintable(messages));
    QCOMPARE(runCli({"send", "12edo"}, &messages), 2);
    QVERIFY(messages.startsWith(
        QStringLiteral("corvanth-cli: send needs the MIDI port to send to: --port NAME\n")));
    // Still the one message of the accepted send: none of the refused ones reached this port.
    QCOMPARE(one.count(), std::size_t(1));
}

// A machine without a MIDI system (no sequencer, no JACK server) is told so in one line, by
// the window and the command line alike.
void tst_Midi::noMidiSystem()
{
    const QByteArray server = qgetenv("JACK_DEFAULT_SERVER");
    // JACK_NO_START_SERVER is still set from the start of the test's server, so the client library
    // does not launch one for this name.
    qputenv("JACK_DEFAULT_SERVER", "corvanth-test-no-such-server");
    const QString expected =
        QStringLiteral("no MIDI system: no ALSA sequencer, and no JACK server running");

    // Nothing is asserted until the variable is put back: QCOMPARE and QVERIFY return from the
    // function when they fail, which would leave the process pointing at a server that does not
    // exist. The results wait in variables, and a null window or menu just makes shown false.
    const MidiPort::Listing listing = MidiPort::outputPorts();
    QString messages;
    const int code = runCli({"send", "12edo", "--port", "synth"}, &messages);

    std::unique_ptr<MainWindow> window = windowtesting::shownWindow();
    auto *menu = window ? window->findChild<QMenu *>(QStringLiteral("midiOutputMenu")) : nullptr;
    if (menu)
        emit menu->aboutToShow();
    // The lookup may still be running when the menu's signal returns, so this wait has to end
    // before the server's name is restored.
    const bool shown =
        menu && QTest::qWaitFor([&] { return window->statusBar()->currentMessage() == expected; });
    qputenv("JACK_DEFAULT_SERVER", server);

    QCOMPARE(listing.error, expected);
    QVERIFY(listing.names.isEmpty());
    QCOMPARE(code, 1);
    // Comparing the whole text, line end included, shows that this one line is all the command
    // prints as an error.
    QCOMPARE(messages, QStringLiteral("corvanth-cli: ") + expected + u'\n');
    QVERIFY(shown);
}

CORVANTH_TEST_CLASS(tst_Midi)
#include "tst_midi.moc"
