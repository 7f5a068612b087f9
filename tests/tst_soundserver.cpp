#include "audio/soundoutput.h"
#include "audio/tuningplayer.h"
#include "cli/tunesettings.h"
#include "model/scalespace.h"
#include "model/tuningrequest.h"
#include "support/frequencyscan.h"
#include "support/pulseserver.h"
#include "support/testsuite.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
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

Samples secondFrom(const Samples &samples, std::size_t start)
{
    if (start + rate > samples.size())
        return {};
    return Samples(samples.begin() + qsizetype(start), samples.begin() + qsizetype(start + rate));
}

// "Buffer Latency: 21333 usec" of the first stream playing into the server, in ms.
std::optional<double> reportedLatency(const QString &sinkInputs, const QString &what)
{
    const QRegularExpression line(what + QStringLiteral(": (\\d+) usec"));
    const QRegularExpressionMatch match = line.match(sinkInputs);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toDouble() / 1000;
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
    void playerPlaysTheTunedFifth();

private:
    // Plays through the player what `play` asks for and records `seconds` of the monitor.
    Samples record(const std::function<void()> &play, int milliseconds);
    // Checks that the second after `start` holds both notes of a dyad within 0.5 cents.
    void checkDyad(const Samples &samples, std::size_t start, double lowerHz, double upperHz);

    testsupport::PulseServer server;
    std::unique_ptr<TuningPlayer> player;
};

void tst_SoundServer::initTestCase()
{
    QVERIFY2(server.start(), qPrintable(server.error()));
    server.useInThisProcess();
    player = std::make_unique<TuningPlayer>();
    QVERIFY2(player->isAvailable(), qPrintable(player->problem()));
    QCOMPARE(player->output().deviceName().isEmpty(), false);
    QVERIFY2(server.waitForSteadyLatency(),
             qPrintable(QStringLiteral("the null sink stays %1 ms behind")
                            .arg(server.sinkLatencyMilliseconds())));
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
                                double upperHz)
{
    const Samples second = secondFrom(samples, start);
    QVERIFY2(!second.empty(), "the recording is too short");
    for (const double expected : {lowerHz, upperHz}) {
        const double measured = testsupport::scanFrequency(second, rate, expected);
        const double error = testsupport::centsBetween(expected, measured);
        QVERIFY2(std::abs(error) < 0.5, qPrintable(QStringLiteral("%1 Hz heard for %2 Hz: %3 cents")
                                                       .arg(measured, 0, 'f', 4)
                                                       .arg(expected, 0, 'f', 4)
                                                       .arg(error)));
    }
}

void tst_SoundServer::playerPlaysTheTunedFifth()
{
    const std::vector<long double> tuning = twelveTuning();
    QCOMPARE(tuning.size(), std::size_t(13));
    const double tunedFifth = double(tuning[7]);
    const double reference = 261.6256;
    player->setReferencePitch(reference);

    QString sinkInputs;
    const Samples samples = record(
        [&] {
            player->playComparison(1, tunedFifth, 1.5);
            QTest::qWait(300);

            sinkInputs = server.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
        },
        TuningPlayer::comparisonMilliseconds * 2 + TuningPlayer::comparisonGapMilliseconds + 200);
    const std::optional<std::size_t> start = onset(samples);
    QVERIFY2(start, "nothing was heard");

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

CORVANTH_TEST_CLASS(tst_SoundServer)
#include "tst_soundserver.moc"
