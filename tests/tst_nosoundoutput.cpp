#include "app/commandlineplayer.h"
#include "audio/soundoutput.h"
#include "audio/tuningplayer.h"
#include "model/referencepitch.h"
#include "support/frequencyscan.h"
#include "support/pulseserver.h"
#include "support/testsuite.h"
#include "support/testsupport.h"
#include "support/windowtesting.h"
#include "window/mainwindow.h"
#include "window/playkeyboard.h"
#include "window/soundcontrols.h"
#include "window/tuningpanel.h"

#include <QAction>
#include <QBuffer>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

constexpr int rate = 48000;

struct Hearing
{
    bool heard = false;
    // None when the stream ran dry where it is measured, as a loaded machine may make it.
    std::optional<double> pitchHz;
};

// What is heard on `server`'s sink while `play` runs: whether anything was, and its pitch over
// the quarter of a second from a tenth of a second after it was first heard.
Hearing hear(testsupport::PulseServer &server, double expectedHz, const std::function<void()> &play)
{
    if (!server.startRecording())
        return {};
    play();
    const std::vector<float> samples = server.stopRecording();
    const auto loud = std::find_if(samples.begin(), samples.end(),
                                   [](float sample) { return std::abs(sample) > 0.01f; });
    if (loud == samples.end())
        return {};
    if (samples.end() - loud < rate / 10 + rate / 4)
        return {true, std::nullopt};
    const std::vector<float> part(loud + rate / 10, loud + rate / 10 + rate / 4);
    int silentRun = 0;
    for (const float sample : part) {
        silentRun = sample == 0.0f ? silentRun + 1 : 0;
        if (silentRun >= 8)
            return {true, std::nullopt};
    }
    return {true, testsupport::scanFrequency(part, rate, expectedHz)};
}

// More work waiting than cores: then other work can keep the sound server's threads from the
// stream for longer than its buffer lasts.
bool machineIsOverloaded()
{
    double load = 0;
    return getloadavg(&load, 1) == 1 && load > QThread::idealThreadCount();
}

} // namespace

// A suite of its own: it needs a process with no sound server from its start, and the other
// sound tests start one.
class tst_NoSoundOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowSaysSoAndWorks();
    void referencePitchIsRemembered();
    void commandLineUsage_data();
    void commandLineUsage();
    void commandLineFails_data();
    void commandLineFails();
    // Last: they start a server.
    void windowRecoversWhenAServerComes();
    void windowKeepsTurningWhileTheServerHangs();

private:
    testsupport::NoSoundServer noServer;
};

void tst_NoSoundOutput::initTestCase()
{
    QVERIFY(testsupport::libraryFolderIsIsolated());
    noServer.useInThisProcess();
}

void tst_NoSoundOutput::windowSaysSoAndWorks()
{
    const std::unique_ptr<MainWindow> window = windowtesting::shownWindow();
    auto *sound = window->findChild<SoundControls *>();
    QVERIFY(sound);
    // The window is shown before the output has looked: it never waits on a server.
    QTRY_COMPARE(sound->player()->problem(), QStringLiteral("No sound output found"));
    QVERIFY(!sound->player()->isAvailable());

    auto *label = window->statusBar()->findChild<QLabel *>(QStringLiteral("soundStatusLabel"));
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("No sound output found"));
    // The status bar's own messages are left to the rest of the window.
    QCOMPARE(window->statusBar()->currentMessage(), QString());

    // The window tunes as before; the play controls are there, disabled, and say why.
    window->findChild<QPushButton *>(QStringLiteral("makeButton"))->click();
    QVERIFY(windowtesting::waitForTuning(window.get()));
    PlayKeyboard *keyboard = sound->keyboard();
    QCOMPARE(keyboard->keyCount(), 25);
    QVERIFY(!keyboard->isEnabled());
    QCOMPARE(keyboard->toolTip(), QStringLiteral("No sound output found: nothing can be played"));
    auto *key = keyboard->findChild<QPushButton *>(QStringLiteral("playKey0"));
    QVERIFY(key);
    QCOMPARE(key->toolTip(), keyboard->toolTip());
    for (const char *name : {"playIntervalAction", "playScaleAction", "stopAllAction"}) {
        auto *action = sound->findChild<QAction *>(QString::fromLatin1(name));
        QVERIFY2(action, name);
        QVERIFY2(!action->isEnabled(), name);
        QCOMPARE(action->toolTip(), QStringLiteral("No sound output found: nothing can be played"));
    }
    // The reference pitch can still be set.
    QVERIFY(sound->findChild<QAction *>(QStringLiteral("referencePitchAction"))->isEnabled());

    // The Tuning panel's play controls too; its rows still select, and play nothing.
    TuningPanel *panel = window->panel();
    QTRY_VERIFY(panel->shownAnalysis());
    for (const char *name : {"panelPlayButton", "panelPlayScaleButton"}) {
        auto *button = panel->findChild<QPushButton *>(QString::fromLatin1(name));
        QVERIFY2(button, name);
        QVERIFY2(!button->isEnabled(), name);
        QCOMPARE(button->toolTip(), QStringLiteral("No sound output found: nothing can be played"));
    }
    QVERIFY(panel->findChild<QDoubleSpinBox *>(QStringLiteral("panelReferencePitch"))->isEnabled());
    auto *notes = panel->findChild<QTableView *>(QStringLiteral("noteTable"));
    QVERIFY(notes);
    const QModelIndex eighth = notes->model()->index(7, 0);
    QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, notes->visualRect(eighth).center());
    QVERIFY(notes->selectionModel()->isRowSelected(7, {}));
    QCOMPARE(sound->player()->synthesizer().heldVoiceCount(), 0);

    // The key that plays a cell does nothing but say why.
    auto *table = window->findChild<QTableView *>(QStringLiteral("scaleSpaceTable"));
    table->setCurrentIndex(table->model()->index(0, 7));
    table->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return table->hasFocus(); }));
    QTest::keyClick(window->windowHandle(), SoundControls::playIntervalKey);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("No sound output found"));
    QCOMPARE(sound->player()->synthesizer().heldVoiceCount(), 0);
}

void tst_NoSoundOutput::referencePitchIsRemembered()
{
    const std::unique_ptr<MainWindow> window = windowtesting::shownWindow();
    auto *sound = window->findChild<SoundControls *>();
    QAction *action = sound->findChild<QAction *>(QStringLiteral("referencePitchAction"));
    const auto answer = [](double hz, bool accept) {
        return [hz, accept](QWidget *dialog) {
            auto *box =
                dialog->findChild<QDoubleSpinBox *>(QStringLiteral("referencePitchSpinBox"));
            QVERIFY(box);
            box->setValue(hz);
            if (accept)
                static_cast<QDialog *>(dialog)->accept();
            else
                static_cast<QDialog *>(dialog)->reject();
        };
    };

    std::shared_ptr<bool> seen = windowtesting::answerNextDialog(answer(440, true));
    action->trigger();
    QVERIFY(*seen);
    QCOMPARE(sound->player()->referencePitch(), 440.0);
    QCOMPARE(referencePitch::load(), 440.0);

    // Cancelled, nothing changes.
    seen = windowtesting::answerNextDialog(answer(300, false));
    action->trigger();
    QVERIFY(*seen);
    QCOMPARE(sound->player()->referencePitch(), 440.0);

    // The next window starts from the remembered pitch.
    const std::unique_ptr<MainWindow> next = windowtesting::shownWindow();
    QCOMPARE(next->findChild<SoundControls *>()->player()->referencePitch(), 440.0);
    referencePitch::store(referencePitch::defaultHz);
}

void tst_NoSoundOutput::commandLineUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const QString name = QStringLiteral("12edo");
    QTest::newRow("no scale space") << QStringList{}
                                    << QStringLiteral("play needs a scale-space file or a library "
                                                      "name");
    QTest::newRow("reference not a number")
        << QStringList{name, QStringLiteral("--reference"), QStringLiteral("A4")}
        << QStringLiteral("invalid value \"A4\" for --reference: expected a frequency in Hz "
                          "from 8 to 12000");
    QTest::newRow("reference too high")
        << QStringList{name, QStringLiteral("--reference=20000")}
        << QStringLiteral("invalid value \"20000\" for --reference: expected a frequency in Hz "
                          "from 8 to 12000");
    QTest::newRow("reference without value") << QStringList{name, QStringLiteral("--reference")}
                                             << QStringLiteral("missing value after '--reference'");
    QTest::newRow("chord not a list")
        << QStringList{name, QStringLiteral("--chord"), QStringLiteral("1,x")}
        << QStringLiteral("invalid value \"1,x\" for --chord: expected notes counted from 1, "
                          "such as 1,5,8");
    QTest::newRow("chord and scale")
        << QStringList{name, QStringLiteral("--chord=1,5"), QStringLiteral("--scale")}
        << QStringLiteral("--chord and --scale can not both be played");
    QTest::newRow("a Scala file") << QStringList{name, QStringLiteral("--scl"),
                                                 QStringLiteral("out.scl")}
                                  << QStringLiteral(
                                         "play writes no Scala scale: --scl belongs to tune");
    QTest::newRow("a tune option's bad value")
        << QStringList{name, QStringLiteral("--dial"), QStringLiteral("2000")}
        << QStringLiteral("invalid value \"2000\" for --dial: expected a whole number from 0 to "
                          "1000");
}

void tst_NoSoundOutput::commandLineUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    // Usage errors are found before the sound output is looked at: exit code 2, not 1.
    QBuffer output;
    QBuffer messages;
    output.open(QIODevice::WriteOnly);
    messages.open(QIODevice::WriteOnly);
    CommandLinePlayer tuner(&output, &messages);
    const int code =
        tuner.run(QStringList{QStringLiteral("corvanth-cli"), QStringLiteral("play")} + arguments);
    QCOMPARE(code, int(CommandLineTuner::UsageError));
    const QString text = QString::fromUtf8(messages.data());
    QVERIFY2(text.startsWith(QStringLiteral("corvanth-cli: ") + message + u'\n'), qPrintable(text));
    QCOMPARE(output.data(), QByteArray());
}

void tst_NoSoundOutput::commandLineFails_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("the scale") << QStringList{QStringLiteral("12edo")};
    QTest::newRow("a chord") << QStringList{QStringLiteral("12edo"), QStringLiteral("--chord"),
                                            QStringLiteral("1,5,8")};
}

void tst_NoSoundOutput::commandLineFails()
{
    QFETCH(QStringList, arguments);

    QProcess cli;
    cli.setProcessEnvironment(noServer.environment());
    cli.start(QStringLiteral(CORVANTH_CLI), QStringList{QStringLiteral("play")} + arguments);
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(cli.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("corvanth-cli: No sound output found\n")),
             qPrintable(errors));
    QCOMPARE(cli.readAllStandardOutput(), QByteArray());
}

void tst_NoSoundOutput::windowRecoversWhenAServerComes()
{
    const std::unique_ptr<MainWindow> window = windowtesting::shownWindow();
    window->findChild<QPushButton *>(QStringLiteral("makeButton"))->click();
    QVERIFY(windowtesting::waitForTuning(window.get()));
    auto *sound = window->findChild<SoundControls *>();
    TuningPlayer *player = sound->player();
    auto *label = window->statusBar()->findChild<QLabel *>(QStringLiteral("soundStatusLabel"));
    PlayKeyboard *keyboard = sound->keyboard();
    auto *notes = window->panel()->findChild<QTableView *>(QStringLiteral("noteTable"));
    QVERIFY(label && notes);
    QTRY_COMPARE(label->text(), QStringLiteral("No sound output found"));
    QVERIFY(!player->isAvailable());

    // Note 1 played from the Tuning panel, heard on the server's sink at the reference pitch.
    const auto playNoteOne = [&](testsupport::PulseServer &server) {
        QVERIFY2(server.waitForSteadyLatency(), "the null sink stays far behind");
        const double reference = player->referencePitch();
        Hearing hearing;
        for (int attempt = 1; attempt <= 3 && !hearing.pitchHz; ++attempt) {
            hearing = hear(server, reference, [&] {
                notes->clearSelection();
                const QModelIndex first = notes->model()->index(0, 0);
                QTest::mouseClick(notes->viewport(), Qt::LeftButton, {},
                                  notes->visualRect(first).center());
                QTest::qWait(TuningPlayer::noteMilliseconds / 2);
            });
            QVERIFY2(hearing.heard, "note 1 was not heard");
        }
        if (!hearing.pitchHz && machineIsOverloaded()) {
            qInfo("the machine is overloaded: the stream ran dry, note 1's pitch is not measured");
            return;
        }
        QVERIFY2(hearing.pitchHz, "note 1 was not heard clean in three takes");
        const double pitch = *hearing.pitchHz;
        QVERIFY2(std::abs(testsupport::centsBetween(reference, pitch)) < 0.5,
                 qPrintable(QStringLiteral("heard %1 Hz for %2 Hz").arg(pitch).arg(reference)));
    };
    const auto checkPlaying = [&] {
        QCOMPARE(player->problem(), QString());
        QVERIFY(!label->isVisible());
        QVERIFY(keyboard->isEnabled());
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("Sound output found: Null Output"));
        QVERIFY(sound->findChild<QAction *>(QStringLiteral("playScaleAction"))->isEnabled());
    };

    // A server started after the window: within a few seconds the window plays through it.
    testsupport::PulseServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    server.useInThisProcess();
    QTRY_VERIFY_WITH_TIMEOUT(player->isAvailable(), 5000);
    checkPlaying();
    playNoteOne(server);

    // The server goes: the window says so and disables what plays.
    server.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!player->isAvailable(), 5000);
    QCOMPARE(label->text(), QStringLiteral("Sound output failed on Null Output"));
    QVERIFY(label->isVisible());
    QVERIFY(!keyboard->isEnabled());
    QCOMPARE(keyboard->toolTip(),
             QStringLiteral("Sound output failed on Null Output: nothing can be played"));
    // Looked for again and again while it is away, the same words stay.
    QTest::qWait(3500);
    QCOMPARE(label->text(), QStringLiteral("Sound output failed on Null Output"));

    // Back again, for longer away than Qt waits for it.
    QVERIFY2(server.start(), qPrintable(server.error()));
    QTRY_VERIFY_WITH_TIMEOUT(player->isAvailable(), 5000);
    checkPlaying();
    playNoteOne(server);
}

void tst_NoSoundOutput::windowKeepsTurningWhileTheServerHangs()
{
    testsupport::PulseServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    server.useInThisProcess();
    const std::unique_ptr<MainWindow> window = windowtesting::shownWindow();
    TuningPlayer *player = window->findChild<SoundControls *>()->player();
    auto *label = window->statusBar()->findChild<QLabel *>(QStringLiteral("soundStatusLabel"));
    QVERIFY(label);
    QTRY_VERIFY_WITH_TIMEOUT(player->isAvailable(), 5000);
    // An output found at start is no news.
    QCOMPARE(window->statusBar()->currentMessage(), QString());

    // The window's loop turns every 50 ms, whatever the server does: the longest gap is
    // measured. Once every second the output looks for a server that takes the connection and
    // answers nothing; waiting on it there would hold the loop for over a second each time.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticks;
    ticks.setInterval(50);
    connect(&ticks, &QTimer::timeout, this,
            [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    ticks.start();

    // Stopped while playing, the server asks for no samples: the window says so once.
    server.pause();
    QTRY_VERIFY_WITH_TIMEOUT(!player->isAvailable(), 8000);
    QCOMPARE(label->text(), QStringLiteral("Sound output failed on Null Output"));
    QVERIFY(label->isVisible());
    QVERIFY2(longestGap < 1000,
             qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longestGap)));

    // A window opened meanwhile does not wait for the server's answer: it shows while it
    // still looks, and then says what it found.
    const std::unique_ptr<MainWindow> second = windowtesting::shownWindow();
    TuningPlayer *secondPlayer = second->findChild<SoundControls *>()->player();
    auto *secondLabel =
        second->statusBar()->findChild<QLabel *>(QStringLiteral("soundStatusLabel"));
    QVERIFY(secondLabel);
    QCOMPARE(secondLabel->text(), QStringLiteral("Looking for a sound output"));
    QVERIFY(!secondPlayer->isAvailable());
    QTRY_COMPARE_WITH_TIMEOUT(secondLabel->text(), QStringLiteral("No sound output found"), 8000);
    // Making the window took the loop for a while: measured afresh.
    longestGap = 0;
    sinceTick.restart();
    // Looked for again and again while it hangs, the same words stay.
    QTest::qWait(4000);
    QCOMPARE(label->text(), QStringLiteral("Sound output failed on Null Output"));
    QVERIFY2(longestGap < 1000,
             qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longestGap)));
    qInfo("the window's loop stood still for at most %lld ms", qint64(longestGap));

    // Going on again, it is played through again.
    server.resume();
    QTRY_VERIFY_WITH_TIMEOUT(player->isAvailable(), 10000);
    QCOMPARE(player->problem(), QString());
    QVERIFY(!label->isVisible());
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Sound output found: Null Output"));
    QTRY_VERIFY_WITH_TIMEOUT(secondPlayer->isAvailable(), 10000);
    QVERIFY2(longestGap < 1000,
             qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longestGap)));
}

CORVANTH_TEST_CLASS(tst_NoSoundOutput)
#include "tst_nosoundoutput.moc"
