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

#include <algorithm>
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

// Eighths of a second with a dropout in the two seconds from `start`.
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
    // Each eighth of the second is measured on its own and the median taken; eighths where the
    // stream ran dry are left out, since a moment of load on the machine is no fault of the
    // pitch. An eighth of a second of a steady tone resolves far below 0.5 cents.
    std::vector<Samples> parts;
    for (int part = 0; part < 8; ++part) {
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

void tst_SoundServer::playerPlaysTheTunedFifth()
{
    const std::vector<long double> tuning = twelveTuning();
    QCOMPARE(tuning.size(), std::size_t(13));
    const double tunedFifth = double(tuning[7]);
    const double reference = 261.6256;
    player->setReferencePitch(reference);

    // A machine loaded by other work may let the stream run dry now and then; a recording with
    // dropouts through most of a dyad is made again, up to three times.
    QString sinkInputs;
    Samples samples;
    std::optional<std::size_t> start;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        samples = record(
            [&] {
                player->playComparison(1, tunedFifth, 1.5);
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
