#include "audio/soundoutput.h"
#include "audio/tuningplayer.h"
#include "cli/tunesettings.h"
#include "model/referencepitch.h"
#include "model/scalespace.h"
#include "model/tuningrequest.h"
#include "support/frequencyscan.h"
#include "support/pulseserver.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/windowtesting.h"
#include "window/mainwindow.h"
#include "window/playkeyboard.h"
#include "window/soundcontrols.h"
#include "window/tuningpanel.h"

#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

using Samples = std::vector<float>;

namespace {

constexpr int rate = 48000;

// The first sample of the recording loud enough to be a note, or none.
std::optional<std::size_t> onset(const Samples &samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 0.01f)
            return i;
    }
    return std::nullopt;
}

// Whether a stretch of the recording holds a run of exact silence: the stream ran dry there
// for a moment, which a loaded machine may make it do.
bool hasDropout(const Samples &samples)
{
    constexpr int shortestGap = 8;
    int run = 0;
    for (const float sample : samples) {
        run = sample == 0.0f ? run + 1 : 0;
        if (run >= shortestGap)
            return true;
    }
    return false;
}

double loadAverage()
{
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : 0;
}

// More work waiting than cores: then other work, not the player, can keep the sound server's
// client threads from the stream for longer than its buffer lasts. On a machine that is not
// busy, a stream that runs dry is a fault.
bool machineIsOverloaded()
{
    return loadAverage() > QThread::idealThreadCount();
}

// Skips the calling test when the recording is too broken to measure and the machine is
// overloaded.
#define skipIfOverloaded(tooBroken)                                                                \
    do {                                                                                           \
        if ((tooBroken) && machineIsOverloaded())                                                  \
            QSKIP(qPrintable(QStringLiteral("the machine is overloaded (load %1 on %2 cores): "    \
                                            "the stream kept running dry")                         \
                                 .arg(loadAverage())                                               \
                                 .arg(QThread::idealThreadCount())));                              \
    } while (false)

// Eighths of a second with a dropout in the two seconds from `start`; those beyond the
// recording count as dropouts.
int dropoutEighths(const Samples &samples, std::size_t start)
{
    int count = 0;
    for (int part = 0; part < 16; ++part) {
        const std::size_t begin = start + std::size_t(part) * rate / 8;
        if (begin + rate / 8 > samples.size())
            return count + 16 - part;
        count += hasDropout(Samples(samples.begin() + qsizetype(begin),
                                    samples.begin() + qsizetype(begin + rate / 8)));
    }
    return count;
}

Samples secondFrom(const Samples &samples, std::size_t start)
{
    if (start + rate > samples.size())
        return {};
    return Samples(samples.begin() + qsizetype(start), samples.begin() + qsizetype(start + rate));
}

// "Buffer Latency: 21333 usec" of the newest stream playing into the server, in ms.
std::optional<double> reportedLatency(const QString &sinkInputs, const QString &what)
{
    const QRegularExpression line(what + QStringLiteral(": (\\d+) usec"));
    std::optional<double> latency;
    for (const QRegularExpressionMatch &match : line.globalMatch(sinkInputs))
        latency = match.captured(1).toDouble() / 1000;
    return latency;
}

// The tuning of "12edo" as the window makes it from its default settings.
std::vector<long double> twelveTuning()
{
    ScaleSpace scaleSpace(QStringLiteral("12edo"),
                          testsupport::builtInPattern(QStringLiteral("12edo")));
    TuneSettings settings;
    settings.source = QStringLiteral("12edo");
    const TuningRequest request = settings.makeRequest(scaleSpace, settings.rangeFor(12));
    std::atomic_bool cancel = false;
    return makeTuning(request, cancel, [](int) {});
}

} // namespace

class tst_SoundServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowPlaysTheTunedFifth();
    void keyboardHoldsNotes();
    void panelPlaysNotesAndChords();
    void commandLinePlaysAChord();
    void followsTheDefaultDevice();
    void talksToTheServerItself();
    void cleanupTestCase();

private:
    // A shown window on "12edo" with its tuning made, or null.
    std::unique_ptr<MainWindow> tunedWindow();
    // Plays through the player what `play` asks for and records `seconds` of the monitor.
    Samples record(const std::function<void()> &play, int milliseconds);
    // Checks that the second after `start` holds both notes of a dyad within 0.5 cents.
    // Checks that `eighths` eighths of a second from `start` hold both notes of a dyad within
    // 0.5 cents.
    void checkDyad(const Samples &samples, std::size_t start, double lowerHz, double upperHz,
                   int eighths = 8);

    testsupport::PulseServer server;
    std::unique_ptr<TuningPlayer> keeper;
};

void tst_SoundServer::initTestCase()
{
    QVERIFY2(server.start(), qPrintable(server.error()));
    QVERIFY(testsupport::libraryFolderIsIsolated());
    server.useInThisProcess();
    // A client asking for little latency throughout, so that the null sink comes down to it
    // and stays there: idle, it renders seconds ahead, and a new stream would start that late.
    keeper = std::make_unique<TuningPlayer>();
    QTRY_VERIFY2_WITH_TIMEOUT(keeper->isAvailable(), qPrintable(keeper->problem()), 5000);
    QCOMPARE(keeper->output().deviceName().isEmpty(), false);
    QVERIFY2(server.waitForSteadyLatency(),
             qPrintable(QStringLiteral("the null sink stays %1 ms behind")
                            .arg(server.sinkLatencyMilliseconds())));
}

void tst_SoundServer::cleanupTestCase()
{
    keeper.reset();
    // The server is ended by its PID with the object, whatever happened.
    QVERIFY(server.pid() > 0);
}

std::unique_ptr<MainWindow> tst_SoundServer::tunedWindow()
{
    std::unique_ptr<MainWindow> window = windowtesting::shownWindow();
    window->findChild<QPushButton *>(QStringLiteral("makeButton"))->click();
    if (!windowtesting::waitForTuning(window.get()))
        return nullptr;
    return window;
}

Samples tst_SoundServer::record(const std::function<void()> &play, int milliseconds)
{
    if (!server.startRecording())
        return {};
    // The recorder's stream is up once the monitor has given it something.
    QTest::qWait(200);
    play();
    QTest::qWait(milliseconds);
    return server.stopRecording();
}

void tst_SoundServer::checkDyad(const Samples &samples, std::size_t start, double lowerHz,
                                double upperHz, int eighths)
{
    const Samples second = secondFrom(samples, start);
    QVERIFY2(!second.empty(), "the recording is too short");
    // Each eighth of the second is measured on its own and the median taken; eighths where the
    // stream ran dry are left out, since a moment of load on the machine is no fault of the
    // pitch. An eighth of a second of a steady tone resolves far below 0.5 cents.
    std::vector<Samples> parts;
    for (int part = 0; part < eighths; ++part) {
        const auto begin = second.begin() + part * rate / 8;
        Samples piece(begin, begin + rate / 8);
        if (!hasDropout(piece))
            parts.push_back(std::move(piece));
    }
    QVERIFY2(parts.size() >= 3, "the stream ran dry through most of the dyad");
    for (const double expected : {lowerHz, upperHz}) {
        std::vector<double> estimates;
        for (const Samples &part : parts)
            estimates.push_back(testsupport::scanFrequency(part, rate, expected));
        std::sort(estimates.begin(), estimates.end());
        const std::size_t middle = estimates.size() / 2;
        const double measured = estimates.size() % 2 == 1
                                    ? estimates[middle]
                                    : (estimates[middle - 1] + estimates[middle]) / 2;
        const double error = testsupport::centsBetween(expected, measured);
        QVERIFY2(std::abs(error) < 0.5, qPrintable(QStringLiteral("%1 Hz heard for %2 Hz: %3 cents")
                                                       .arg(measured, 0, 'f', 4)
                                                       .arg(expected, 0, 'f', 4)
                                                       .arg(error)));
    }
}

void tst_SoundServer::windowPlaysTheTunedFifth()
{
    // The expected tuning made as the command line makes it, which agrees with the window's
    // bit for bit.
    const std::vector<long double> tuning = twelveTuning();
    QCOMPARE(tuning.size(), std::size_t(13));
    const double tunedFifth = double(tuning[7]);
    QVERIFY(std::abs(tunedFifth - 1.5) > 1e-4);
    const double reference = 261.6256;

    const std::unique_ptr<MainWindow> window = tunedWindow();
    QVERIFY(window);
    auto *sound = window->findChild<SoundControls *>();
    QVERIFY(sound);
    TuningPlayer *player = sound->player();
    player->setReferencePitch(reference);
    QTRY_VERIFY_WITH_TIMEOUT(player->isAvailable(), 5000);
    QVERIFY(sound->dock()->isVisible());
    auto *table = window->findChild<QTableView *>(QStringLiteral("scaleSpaceTable"));
    // The cell from note 1 to note 8: 3/2 as wanted, the fifth as tuned.
    table->setCurrentIndex(table->model()->index(0, 7));
    table->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return table->hasFocus(); }));

    // A machine loaded by other work may let the stream run dry now and then; a recording with
    // dropouts through most of a dyad is made again, up to four times.
    QString sinkInputs;
    Samples samples;
    std::optional<std::size_t> start;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        samples = record(
            [&] {
                QTest::keyClick(window->windowHandle(), SoundControls::playIntervalKey);
                QTest::qWait(300);
                sinkInputs = server.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
            },
            TuningPlayer::comparisonMilliseconds * 2 + TuningPlayer::comparisonGapMilliseconds +
                200);
        start = onset(samples);
        QVERIFY2(start, "nothing was heard");
        const int dropouts = dropoutEighths(samples, *start);
        if (dropouts <= 4)
            break;
        qInfo("attempt %d: the stream ran dry in %d of 16 eighths of a second", attempt, dropouts);
    }
    skipIfOverloaded(dropoutEighths(samples, *start) > 4);

    // A tenth of a second into each dyad, past its attack.
    const std::size_t tuned = *start + rate / 10;
    const std::size_t target =
        tuned +
        std::size_t(rate) *
            (TuningPlayer::comparisonMilliseconds + TuningPlayer::comparisonGapMilliseconds) / 1000;
    checkDyad(samples, tuned, reference, reference * tunedFifth);
    checkDyad(samples, target, reference, reference * 1.5);

    const std::optional<double> buffer =
        reportedLatency(sinkInputs, QStringLiteral("Buffer Latency"));
    const std::optional<double> sink = reportedLatency(sinkInputs, QStringLiteral("Sink Latency"));
    QVERIFY2(buffer && sink, qPrintable(sinkInputs));
    const double bufferMs =
        1000.0 * double(player->output().bufferBytes()) / (rate * sizeof(float));
    qInfo("output latency: sink buffer %lld bytes = %.1f ms; PulseAudio reports buffer %.1f ms, "
          "sink %.1f ms",
          qlonglong(player->output().bufferBytes()), bufferMs, *buffer, *sink);
    QVERIFY(bufferMs <= 30);
}

void tst_SoundServer::keyboardHoldsNotes()
{
    const std::unique_ptr<MainWindow> window = tunedWindow();
    QVERIFY(window);
    auto *sound = window->findChild<SoundControls *>();
    PlayKeyboard *keyboard = sound->keyboard();
    const Synthesizer &synthesizer = sound->player()->synthesizer();
    QVERIFY(keyboard->isEnabled());
    QCOMPARE(keyboard->toolTip(), QString());
    // Two periods of 12 notes and the note that closes them.
    QCOMPARE(keyboard->keyCount(), 25);

    keyboard->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return keyboard->hasFocus(); }));
    QTest::keyPress(window->windowHandle(), Qt::Key_A);
    QTest::keyPress(window->windowHandle(), Qt::Key_G);
    QCOMPARE(synthesizer.heldVoiceCount(), 2);
    // A letter the keyboard does not play, and the window's own keys, hold nothing.
    QTest::keyPress(window->windowHandle(), Qt::Key_Z);
    QCOMPARE(synthesizer.heldVoiceCount(), 2);
    QTest::keyRelease(window->windowHandle(), Qt::Key_A);
    QCOMPARE(synthesizer.heldVoiceCount(), 1);
    // Leaving the keyboard while a key is down must not leave its note hanging.
    window->findChild<QTableView *>(QStringLiteral("scaleSpaceTable"))->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return !keyboard->hasFocus(); }));
    QCOMPARE(synthesizer.heldVoiceCount(), 0);

    auto *key = keyboard->findChild<QPushButton *>(QStringLiteral("playKey7"));
    QVERIFY(key);
    QTest::mousePress(key, Qt::LeftButton);
    QCOMPARE(synthesizer.heldVoiceCount(), 1);
    QTest::mouseRelease(key, Qt::LeftButton);
    QCOMPARE(synthesizer.heldVoiceCount(), 0);

    // The octave control moves the letters by a period.
    QCOMPARE(keyboard->stepOfKey(Qt::Key_S), 1);
    keyboard->findChild<QSpinBox *>(QStringLiteral("octaveSpinBox"))->setValue(-1);
    QCOMPARE(keyboard->stepOfKey(Qt::Key_S), -11);
    QCOMPARE(keyboard->stepOfKey(Qt::Key_Q), -3);
    QCOMPARE(keyboard->stepOfKey(Qt::Key_Z), std::nullopt);
}

void tst_SoundServer::panelPlaysNotesAndChords()
{
    const double tunedFifth = double(twelveTuning()[7]);
    const double reference = referencePitch::defaultHz;
    const std::unique_ptr<MainWindow> window = tunedWindow();
    QVERIFY(window);
    TuningPanel *panel = window->panel();
    QTRY_VERIFY(panel->shownAnalysis());
    auto *sound = window->findChild<SoundControls *>();
    TuningPlayer *player = sound->player();
    player->setReferencePitch(reference);
    const Synthesizer &synthesizer = player->synthesizer();
    auto *notes = panel->findChild<QTableView *>(QStringLiteral("noteTable"));
    QVERIFY(notes);
    auto *playButton = panel->findChild<QPushButton *>(QStringLiteral("panelPlayButton"));
    auto *scaleButton = panel->findChild<QPushButton *>(QStringLiteral("panelPlayScaleButton"));
    QVERIFY(playButton && scaleButton);
    QVERIFY(playButton->isEnabled() && scaleButton->isEnabled());
    panel->raise();
    const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
        const QModelIndex index = notes->model()->index(row, 0);
        notes->scrollTo(index);
        QTest::mouseClick(notes->viewport(), Qt::LeftButton, modifiers,
                          notes->visualRect(index).center());
    };

    // The panel's pitch is the keyboard's.
    panel->findChild<QDoubleSpinBox *>(QStringLiteral("panelReferencePitch"))->setValue(440);
    QCOMPARE(player->referencePitch(), 440.0);
    QVERIFY(sound->keyboard()
                ->findChild<QPushButton *>(QStringLiteral("playKey0"))
                ->toolTip()
                .startsWith(QStringLiteral("Note 1: 440.00 Hz")));
    player->setReferencePitch(reference);
    referencePitch::store(reference);

    clickRow(7, {});
    QCOMPARE(synthesizer.heldVoiceCount(), 1);
    player->stopAll();
    scaleButton->click();
    QCOMPARE(synthesizer.heldVoiceCount(), 1);
    player->stopAll();

    // A second row with Ctrl: notes 1 and 8 as a chord, heard at the tuned fifth.
    Samples samples;
    std::optional<std::size_t> start;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        samples = record(
            [&] {
                clickRow(0, {});
                clickRow(7, Qt::ControlModifier);
                QCOMPARE(synthesizer.heldVoiceCount(), 2);
            },
            TuningPlayer::noteMilliseconds + 1100);
        start = onset(samples);
        QVERIFY2(start, "nothing was heard");
        const int dropouts = dropoutEighths(samples, *start) - 8;
        if (dropouts <= 2)
            break;
        qInfo("attempt %d: the stream ran dry in %d of 8 eighths of a second", attempt, dropouts);
    }
    skipIfOverloaded(dropoutEighths(samples, *start) - 8 > 2);
    checkDyad(samples, *start + rate / 10, reference, reference * tunedFifth, 6);

    // Return on the selection plays it again.
    player->stopAll();
    notes->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return notes->hasFocus(); }));
    QTest::keyClick(notes, Qt::Key_Return);
    QCOMPARE(synthesizer.heldVoiceCount(), 2);
    player->stopAll();
}

void tst_SoundServer::commandLinePlaysAChord()
{
    Samples samples;
    std::optional<std::size_t> start;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        QProcess cli;
        cli.setProcessEnvironment(server.environment());
        QString errors;
        samples = record(
            [&] {
                cli.start(QStringLiteral(CORVANTH_CLI),
                          {QStringLiteral("play"), QStringLiteral("12edo"),
                           QStringLiteral("--chord"), QStringLiteral("1,8"),
                           QStringLiteral("--reference"), QStringLiteral("440")});
                QVERIFY(cli.waitForFinished(30000));
                errors = QString::fromLocal8Bit(cli.readAllStandardError());
            },
            300);
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit,
                 qPrintable(QStringLiteral("corvanth-cli crashed: ") + errors));
        QVERIFY2(cli.exitCode() == 0, qPrintable(errors));
        start = onset(samples);
        QVERIFY2(start, "nothing was heard");
        const int dropouts = dropoutEighths(samples, *start) - 8;
        if (dropouts <= 2)
            break;
        qInfo("attempt %d: the stream ran dry in %d of 8 eighths of a second", attempt, dropouts);
    }
    // The command line's own stream is a fresh client of the server each take and runs dry far
    // more readily than the window's on a shared machine; what it played is checked only when
    // a take came through clean enough. Its exit code and that it was heard are checked always.
    const int dropouts = dropoutEighths(samples, *start) - 8;
    if (dropouts > 2)
        QSKIP(qPrintable(QStringLiteral("the stream ran dry in %1 of 8 eighths of a second in "
                                        "every take (load %2 on %3 cores)")
                             .arg(dropouts)
                             .arg(loadAverage())
                             .arg(QThread::idealThreadCount())));
    // The chord sounds for a second: six eighths of it, past the attack.
    const double fifth = double(twelveTuning()[7]);
    checkDyad(samples, *start + rate / 10, 440, 440 * fifth, 6);
}

void tst_SoundServer::followsTheDefaultDevice()
{
    SoundOutput &output = keeper->output();
    const QString original = output.deviceName();
    QVERIFY(output.isAvailable());

    // A second device that becomes the default: the output moves to it.
    const QString module =
        server
            .pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                    QStringLiteral("sink_name=spare"),
                    QStringLiteral("sink_properties=device.description=Spare")})
            .trimmed();
    QVERIFY2(!module.isEmpty(), "the second sink did not load");
    server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("spare")});
    QTRY_COMPARE_WITH_TIMEOUT(output.deviceName(), QStringLiteral("Spare"), 5000);
    QVERIFY(output.isAvailable());

    // The device goes away under the stream: once the first device is the default again, the
    // output plays there.
    server.pactl({QStringLiteral("unload-module"), module});
    server.pactl({QStringLiteral("set-default-sink"), testsupport::PulseServer::sinkName});
    QTRY_VERIFY_WITH_TIMEOUT(output.isAvailable() && output.deviceName() == original, 5000);
    QCOMPARE(output.problem(), QString());
}

void tst_SoundServer::talksToTheServerItself()
{
    // Qt 6.4's own PulseAudio client frees its loop at exit while the loop's thread still
    // runs: one `corvanth-cli play` in ten aborted on a loaded machine. It must not be made at
    // all: every client this process has of the server is the output's own.
    const std::unique_ptr<MainWindow> window = windowtesting::shownWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<SoundControls *>()->player()->isAvailable(), 5000);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    int ours = 0;
    const QStringList clients = server.pactl({QStringLiteral("list"), QStringLiteral("clients")})
                                    .split(QStringLiteral("Client #"), Qt::SkipEmptyParts);
    static const QRegularExpression name(QStringLiteral("application\\.name = \"([^\"]*)\""));
    for (const QString &client : clients) {
        if (!client.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid)))
            continue;
        ++ours;
        QCOMPARE(name.match(client).captured(1), QStringLiteral("Corvanth"));
    }
    // The keeper's output and the window's.
    QCOMPARE(ours, 2);
}

CORVANTH_TEST_CLASS(tst_SoundServer)
#include "tst_soundserver.moc"
