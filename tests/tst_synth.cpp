/*
 * Checks how a tuning, given as ratios to its first note, becomes a frequency for each of the 128
 * MIDI keys, and how those frequencies are written for synthesizers. Most slots build a
 * FrequencyTable from ratios and a KeyboardMapping, then compare it with hand-worked numbers or a
 * slow key-by-key walk. Others pass the table to a writer and decode the result with separate
 * readers: .kbm and AnaMark text through synthfilereading, MIDI tuning messages byte by byte. The
 * last slot checks what writing a file leaves behind when it succeeds and when it fails.
 */
#include "cli/tunesettings.h"
#include "model/frequencytable.h"
#include "model/midituning.h"
#include "model/scalascale.h"
#include "model/scalespace.h"
#include "model/tuningfiles.h"
#include "model/tuningrequest.h"
#include "support/synthfilereading.h"
#include "support/testsuite.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using Ratios = std::vector<long double>;

// These types are columns of the data tables, which QTest stores and fetches by metatype.
Q_DECLARE_METATYPE(Ratios)
Q_DECLARE_METATYPE(KeyboardMapping)

namespace {

// The plain reference: walks key by key from the key of note 1, a degree at a time, stepping
// into the next period whenever the degrees run out.
long double referenceRatioAbove(const Ratios &ratios, int periodAt, int steps)
{
    long double ratio = 1;
    int degree = 0;
    long double periodFactor = 1;
    // The degree stays within 0 to periodAt - 1. With justMajor() and periodAt 7, twelve steps up
    // wrap once, at the seventh, and end at degree 5 with a factor of 2: 5/3 * 2 = 10/3.
    for (int i = 0; i < std::abs(steps); ++i) {
        if (steps > 0) {
            if (++degree == periodAt) {
                degree = 0;
                periodFactor *= ratios[std::size_t(periodAt)];
            }
        } else if (--degree < 0) {
            // One step below note 1 is the top degree of the period beneath. For justMajor() that
            // is 15/8 / 2 = 15/16.
            degree = periodAt - 1;
            periodFactor /= ratios[std::size_t(periodAt)];
        }
    }
    // Degree 0 counts as exactly 1, whatever the first ratio holds.
    ratio = (degree == 0 ? 1 : ratios[std::size_t(degree)]) * periodFactor;
    return ratio;
}

// The frequency the table should give a key, found without the table's own arithmetic. Both walks
// start at note 1, so their quotient is the interval from the reference key to this key, and the
// reference key itself comes out at referenceHz.
long double referenceHz(const Ratios &ratios, const KeyboardMapping &mapping, int key)
{
    // A period position of 0 means that none was picked, and the last ratio is the period.
    const int periodAt =
        mapping.periodPosition > 0 ? mapping.periodPosition : int(ratios.size()) - 1;
    return mapping.referenceHz * referenceRatioAbove(ratios, periodAt, key - mapping.keyOfNote1) /
           referenceRatioAbove(ratios, periodAt, mapping.referenceKey - mapping.keyOfNote1);
}

// Positive when the first frequency is the higher one.
double centsBetween(long double hz, long double otherHz)
{
    return double(1200 * log2l(hz / otherHz));
}

// "12edo" as the window tunes it with the defaults: every note of one repetition and the next
// note 1, uniform weights, nothing fixed.
Ratios tuned12edo()
{
    ScaleSpace scaleSpace(QStringLiteral("12edo"), testsupport::builtInPattern("12edo"));
    TuneSettings settings;
    const TuningRequest request =
        settings.makeRequest(scaleSpace, settings.rangeFor(scaleSpace.noteCount()));
    // makeTuning() takes a cancel flag and a progress callback; here the flag stays false and
    // progress is dropped.
    std::atomic_bool cancel = false;
    return makeTuning(request, cancel, [](int) {});
}

// Gives steps + 1 ratios, from 1 up to the period itself, since the last ratio serves as the
// period. equalSteps(13, 3) holds 14 ratios, the k-th being 3^(k/13).
Ratios equalSteps(int steps, long double period)
{
    Ratios ratios;
    for (int k = 0; k <= steps; ++k)
        ratios.push_back(powl(period, static_cast<long double>(k) / steps));
    return ratios;
}

// Seven degrees and the octave that closes them: index 7 is the default period and index 4 the
// fifth.
Ratios justMajor()
{
    return {1, 9.0L / 8, 5.0L / 4, 4.0L / 3, 3.0L / 2, 5.0L / 3, 15.0L / 8, 2};
}

KeyboardMapping mappingOf(int keyOfNote1, int referenceKey, double referenceHz,
                          int periodPosition = 0)
{
    KeyboardMapping mapping;
    mapping.keyOfNote1 = keyOfNote1;
    mapping.referenceKey = referenceKey;
    mapping.referenceHz = referenceHz;
    mapping.periodPosition = periodPosition;
    return mapping;
}

// For rows whose settings should be accepted. A refusal is only logged here and the caller's own
// checks then have to fail; slots that test the refusal call FrequencyTable::make() directly.
FrequencyTable tableOf(const Ratios &ratios, const KeyboardMapping &mapping)
{
    const FrequencyTableMaking making = FrequencyTable::make(ratios, mapping);
    if (!making.ok())
        qWarning("%s", qPrintable(making.error));
    return making.table;
}

// 440 * 2^((note + fraction / 16384 - 69) / 12), straight from the standard's definition.
double decodedHz(unsigned char note, unsigned char high, unsigned char low)
{
    // Two 7-bit bytes make a 14-bit fraction of a semitone. 45 40 00 in hex is note 69 plus 64 *
    // 128 / 16384 = 0.5, a quarter tone above 440 Hz.
    const double fraction = double(high * 128 + low) / 16384;
    return 440.0 * std::exp2((note + fraction - 69.0) / 12.0);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty bytes as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The cents of a Scala scale's pitches as a synthesizer reads them from the file's text.
std::vector<double> scaleCentsOf(const Ratios &ratios)
{
    // Goes through the text and back, so that whatever precision the written file loses is part of
    // what the caller measures.
    const std::optional<ScalaScale> scale = ScalaScale::fromTuning(ratios, QStringLiteral("t"));
    const ScalaReading reading = ScalaScale::fromText(scale->toText());
    std::vector<double> cents;
    for (const ScalaScale::Pitch &pitch : reading.scale.pitches)
        cents.push_back(double(pitch.cents()));
    return cents;
}

} // namespace

// A slot with a _data partner runs once for each row the partner adds. singleNoteChangesLayout()
// has no partner and runs once.
class tst_Synth : public QObject
{
    Q_OBJECT

private slots:
    void workedFrequencies_data();
    void workedFrequencies();
    void tableFollowsTheReference_data();
    void tableFollowsTheReference();
    void clampingAtBothEnds_data();
    void clampingAtBothEnds();
    void unusableSettingsAreRefused_data();
    void unusableSettingsAreRefused();

    void keyboardMappingReadsBack_data();
    void keyboardMappingReadsBack();
    void anamarkReadsBack_data();
    void anamarkReadsBack();
    void anamarkRoundsToTheNearestCent_data();
    void anamarkRoundsToTheNearestCent();

    void bulkDumpLayout_data();
    void bulkDumpLayout();
    void bulkDumpNames_data();
    void bulkDumpNames();
    void keyFrequencyEdges_data();
    void keyFrequencyEdges();
    void singleNoteChangesLayout();

    void writeIsAtomicAndRefusesOddPaths_data();
    void writeIsAtomicAndRefusesOddPaths();
};

// Frequencies worked out by hand.
void tst_Synth::workedFrequencies_data()
{
    QTest::addColumn<Ratios>("ratios");
    QTest::addColumn<KeyboardMapping>("mapping");
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("hz");

    const Ratios edo12 = tuned12edo();
    // The default mapping puts note 1 on key 60 at 261.6256 Hz, and the rows around it depend on
    // that.
    const KeyboardMapping defaults;
    QTest::newRow("12edo, key 60 at the reference pitch") << edo12 << defaults << 60 << 261.6256;
    QTest::newRow("12edo, key 72 at twice it") << edo12 << defaults << 72 << 523.2512;
    QTest::newRow("12edo, key 48 at half") << edo12 << defaults << 48 << 130.8128;
    QTest::newRow("12edo, key 84 at four times") << edo12 << defaults << 84 << 1046.5024;

    // Thirteen equal steps of 3/1: the period is a twelfth, not an octave.
    const Ratios tritave = equalSteps(13, 3);
    // Thirteen keys make one period: key 73 is 60 + 13, so 3 * 261.6256 = 784.8768, and key 86 is
    // two periods up, at nine times the reference.
    QTest::newRow("3/1 period, key 73 three times") << tritave << defaults << 73 << 784.8768;
    QTest::newRow("3/1 period, key 47 a third") << tritave << defaults << 47 << 261.6256 / 3;
    QTest::newRow("3/1 period, key 86 nine times") << tritave << defaults << 86 << 2354.6304;

    // 1/1 on key 57 (A), 440 Hz on key 69: key 69 plays degree 12, that is 5/3 an octave up,
    // so 1/1 sounds at 440 / (10/3) = 132 Hz.
    const KeyboardMapping onA = mappingOf(57, 69, 440);
    QTest::newRow("1/1 on 57, 440 on 69: key 69") << justMajor() << onA << 69 << 440.0;
    QTest::newRow("1/1 on 57, 440 on 69: key 57") << justMajor() << onA << 57 << 132.0;
    // Seven keys make an octave here, so key 64 is 57 + 7 and doubles 132 Hz. Key 61 is degree 4,
    // 132 * 3/2 = 198, and key 56 is the degree below 1/1, 132 * 15/16 = 123.75.
    QTest::newRow("1/1 on 57, 440 on 69: key 64") << justMajor() << onA << 64 << 264.0;
    QTest::newRow("1/1 on 57, 440 on 69: key 61") << justMajor() << onA << 61 << 198.0;
    QTest::newRow("1/1 on 57, 440 on 69: key 56") << justMajor() << onA << 56 << 123.75;

    // The fifth of a just scale picked as the period: four degrees repeating by 3/2.
    const KeyboardMapping fifths = mappingOf(60, 60, 200, 4);
    QTest::newRow("period picked: key 64 a fifth up") << justMajor() << fifths << 64 << 300.0;
    // Key 66 is six steps up: one period of 3/2, then degree 2, which is 5/4. That gives 200 * 1.5
    // * 1.25 = 375.
    QTest::newRow("period picked: key 66 9/8 above it") << justMajor() << fifths << 66 << 375.0;
    // One step down is degree 3 of the period beneath: 200 * (4/3) / (3/2) = 177.777..., rounded
    // here to six decimals.
    QTest::newRow("period picked: key 59 4/3 a fifth down")
        << justMajor() << fifths << 59 << 177.777778;
}

void tst_Synth::workedFrequencies()
{
    QFETCH(Ratios, ratios);
    QFETCH(KeyboardMapping, mapping);
    QFETCH(int, key);
    QFETCH(double, hz);

    const FrequencyTableMaking making = FrequencyTable::make(ratios, mapping);
    QVERIFY2(making.ok(), qPrintable(making.error));
    // The tolerance is relative and has to leave room for expected values that were rounded by
    // hand: 177.777778 is already off by about 1.25e-9.
    QVERIFY2(std::fabs(making.table.hz(key) / hz - 1) < 2e-9,
             qPrintable(QString::number(making.table.hz(key), 'f', 9)));
}

// Every key of the table agrees with the key-by-key walk.
void tst_Synth::tableFollowsTheReference_data()
{
    QTest::addColumn<Ratios>("ratios");
    QTest::addColumn<KeyboardMapping>("mapping");

    QTest::newRow("12edo, defaults") << tuned12edo() << KeyboardMapping();
    QTest::newRow("just, 57 and 69") << justMajor() << mappingOf(57, 69, 440);
    // The reference key lies 14 steps below note 1 with a period of five degrees, so its walk ends
    // three periods down at degree 1: 9/8 / (5/3)^3.
    QTest::newRow("just, period picked, reference below note 1")
        << justMajor() << mappingOf(64, 50, 300, 5);
    // With the period as the only step, the degree is 0 on every key and just the period factor
    // changes.
    QTest::newRow("two notes, the period alone") << Ratios{1, 1.5L} << mappingOf(60, 61, 100);
    // The period is below 1, so the same degree sounds lower with each period up. Nothing in the
    // table may assume that higher keys sound higher.
    QTest::newRow("descending period") << Ratios{1, 1.2L, 0.9L} << mappingOf(60, 60, 500);
}

void tst_Synth::tableFollowsTheReference()
{
    QFETCH(Ratios, ratios);
    QFETCH(KeyboardMapping, mapping);

    const FrequencyTable table = tableOf(ratios, mapping);
    for (int key = 0; key < FrequencyTable::keyCount; ++key) {
        const long double expected = referenceHz(ratios, mapping, key);
        // The unclamped value is compared, as the walk knows nothing of the limits of MIDI tuning.
        QVERIFY2(std::fabs(table.unclampedHz(key) / expected - 1) < 1e-12L,
                 qPrintable(QStringLiteral("key %1").arg(key)));
    }
}

// Keys beyond what MIDI tuning holds sound at its edge and are counted.
void tst_Synth::clampingAtBothEnds_data()
{
    QTest::addColumn<Ratios>("ratios");
    QTest::addColumn<KeyboardMapping>("mapping");
    QTest::addColumn<int>("clampedBelow");
    QTest::addColumn<int>("clampedAbove");

    // Key 0 comes close to the edge without crossing it: five octaves below key 60 is 261.6256 /
    // 32 = 8.1758 Hz.
    QTest::newRow("12edo, nothing clamped") << tuned12edo() << KeyboardMapping() << 0 << 0;
    // Fifths between keys: 261.6 * 1.5^k leaves the range 9 keys down and 10 keys up.
    QTest::newRow("fifths, both ends") << Ratios{1, 1.5L} << KeyboardMapping() << 52 << 58;
    // Key 0 at 8 Hz is just under the lowest note, about 8.176 Hz, while key 1 at about 8.48 Hz is
    // already inside.
    QTest::newRow("octaves from key 0 at 8 Hz, low end")
        << equalSteps(12, 2) << mappingOf(0, 0, 8.0) << 1 << 0;
    // The reference itself is just above the highest frequency, so key 127 alone is clamped; key
    // 126 is a semitone lower.
    QTest::newRow("high reference, top keys")
        << equalSteps(12, 2) << mappingOf(60, 127, 13289.75) << 0 << 1;
    // Only key 60 stays in range. The powers of 1e300 soon pass what a long double holds, so far
    // keys reach infinity above and zero below, and they must still be counted as clamped.
    QTest::newRow("overflowing period") << Ratios{1, 1e300L} << KeyboardMapping() << 60 << 67;
}

void tst_Synth::clampingAtBothEnds()
{
    QFETCH(Ratios, ratios);
    QFETCH(KeyboardMapping, mapping);
    QFETCH(int, clampedBelow);
    QFETCH(int, clampedAbove);

    const FrequencyTable table = tableOf(ratios, mapping);
    // Counted again from the unclamped values, to check the table's own total. In the row of
    // fifths, keys 0 to 51 fall below and keys 70 to 127 above, which gives 52 and 58.
    int below = 0;
    int above = 0;
    for (int key = 0; key < FrequencyTable::keyCount; ++key) {
        const long double unclamped = table.unclampedHz(key);
        const bool low = unclamped < FrequencyTable::lowestHz;
        // A NaN fails both comparisons, so it needs its own test; the table is expected to put
        // such a key at the top.
        const bool high = unclamped > FrequencyTable::highestHz() || std::isnan(unclamped);
        below += low;
        above += high;
        if (low)
            QCOMPARE(table.hz(key), FrequencyTable::lowestHz);
        else if (high)
            QCOMPARE(table.hz(key), FrequencyTable::highestHz());
        else
            QCOMPARE(table.hz(key), double(unclamped));
    }
    QCOMPARE(below, clampedBelow);
    QCOMPARE(above, clampedAbove);
    QCOMPARE(table.clampedKeys(), clampedBelow + clampedAbove);
    // A note 128 would sound at 440 * 2^(59/12), about 13289.75 Hz. The highest usable value is
    // two units of 1/16384 semitone below that, about 13289.66 Hz, because the bytes 7F 7F 7F are
    // reserved for "no change".
    QVERIFY(FrequencyTable::highestHz() < 13289.75);
    QVERIFY(FrequencyTable::highestHz() > 13289.6);
}

void tst_Synth::unusableSettingsAreRefused_data()
{
    QTest::addColumn<Ratios>("ratios");
    QTest::addColumn<KeyboardMapping>("mapping");
    QTest::addColumn<QString>("error");

    const QString periodError = QStringLiteral("the period must be a tuned note after the first");
    QTest::newRow("one note") << Ratios{1} << KeyboardMapping()
                              << "a keyboard needs a tuning of at least two notes";
    QTest::newRow("no notes") << Ratios{} << KeyboardMapping()
                              << "a keyboard needs a tuning of at least two notes";
    // justMajor() has eight ratios, so 7 is the last valid position and 8 is one past the end.
    QTest::newRow("period beyond the tuning")
        << justMajor() << mappingOf(60, 60, 440, 8) << periodError;
    QTest::newRow("negative period") << justMajor() << mappingOf(60, 60, 440, -1) << periodError;
    QTest::newRow("key 128") << justMajor() << mappingOf(128, 60, 440) << "keys run from 0 to 127";
    QTest::newRow("reference key -1")
        << justMajor() << mappingOf(60, -1, 440) << "keys run from 0 to 127";
    QTest::newRow("zero Hz") << justMajor() << mappingOf(60, 60, 0)
                             << "the reference frequency must be a positive number";
    QTest::newRow("NaN Hz") << justMajor()
                            << mappingOf(60, 60, std::numeric_limits<double>::quiet_NaN())
                            << "the reference frequency must be a positive number";
    QTest::newRow("infinite Hz") << justMajor()
                                 << mappingOf(60, 60, std::numeric_limits<double>::infinity())
                                 << "the reference frequency must be a positive number";
    // Notes are counted from 1 in the message: the zero at index 1 is note 2.
    QTest::newRow("zero ratio") << Ratios{1, 0, 2} << KeyboardMapping()
                                << "tuned note 2 has no usable ratio";
    // Notes after a picked period are not played: their ratios do not matter.
    QTest::newRow("bad note after the period is fine")
        << Ratios{1, 1.5L, std::numeric_limits<long double>::quiet_NaN()}
        << mappingOf(60, 60, 440, 1) << "";
}

// Messages are compared whole, so rewording one means changing its row. An empty error stands for
// settings that must be accepted.
void tst_Synth::unusableSettingsAreRefused()
{
    QFETCH(Ratios, ratios);
    QFETCH(KeyboardMapping, mapping);
    QFETCH(QString, error);

    QCOMPARE(FrequencyTable::make(ratios, mapping).error, error);
}

// The .scl of the tuning and the .kbm, read as a synthesizer reads the pair, sound every key
// of the table.
void tst_Synth::keyboardMappingReadsBack_data()
{
    QTest::addColumn<Ratios>("ratios");
    QTest::addColumn<KeyboardMapping>("mapping");

    QTest::newRow("12edo, defaults") << tuned12edo() << KeyboardMapping();
    QTest::newRow("just, 1/1 on 57, 440 on 69") << justMajor() << mappingOf(57, 69, 440);
    // The scale text still lists every pitch up to the octave. The mapping alone has to tell the
    // reader to repeat the first four degrees by 3/2.
    QTest::newRow("period picked before the last note")
        << justMajor() << mappingOf(62, 70, 311.127, 4);
    QTest::newRow("3/1 period") << equalSteps(13, 3) << mappingOf(60, 60, 261.6256);
}

void tst_Synth::keyboardMappingReadsBack()
{
    QFETCH(Ratios, ratios);
    QFETCH(KeyboardMapping, mapping);

    const FrequencyTable table = tableOf(ratios, mapping);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pair.kbm"));
    // An empty string from write() means success; otherwise it is the message to show.
    QCOMPARE(tuningFiles::write(path, tuningFiles::keyboardMappingText(table, "pair.kbm")),
             QString());
    const std::optional<synthfilereading::KeyboardMappingFile> file =
        synthfilereading::readKeyboardMapping(fileBytes(path));
    QVERIFY(file);
    QCOMPARE(file->middleKey, mapping.keyOfNote1);
    QCOMPARE(file->referenceKey, mapping.referenceKey);
    QCOMPARE(file->firstKey, 0);
    QCOMPARE(file->lastKey, 127);

    const std::vector<double> scaleCents = scaleCentsOf(ratios);
    for (int key = 0; key < FrequencyTable::keyCount; ++key) {
        const std::optional<double> hz = synthfilereading::mappedHz(scaleCents, *file, key);
        QVERIFY(hz);
        // A mapping carries no clamping: the synthesizer plays what the keys work out to.
        const double expected = double(table.unclampedHz(key));
        // Measured in cents, so that the same tolerance holds for low and high keys alike.
        QVERIFY2(std::fabs(centsBetween(*hz, expected)) < 0.001,
                 qPrintable(QStringLiteral("key %1: %2 Hz, not %3 Hz")
                                .arg(key)
                                .arg(*hz, 0, 'f', 6)
                                .arg(expected, 0, 'f', 6)));
    }
}

void tst_Synth::anamarkReadsBack_data()
{
    QTest::addColumn<Ratios>("ratios");
    QTest::addColumn<KeyboardMapping>("mapping");

    QTest::newRow("12edo, defaults") << tuned12edo() << KeyboardMapping();
    QTest::newRow("just, 1/1 on 57, 440 on 69") << justMajor() << mappingOf(57, 69, 440);
    // Unlike a keyboard mapping, this format states a pitch for each key, so clamped keys are
    // expected to read back at the clamped frequency.
    QTest::newRow("clamped fifths") << Ratios{1, 1.5L} << KeyboardMapping();
}

void tst_Synth::anamarkReadsBack()
{
    QFETCH(Ratios, ratios);
    QFETCH(KeyboardMapping, mapping);

    const FrequencyTable table = tableOf(ratios, mapping);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("t.tun"));
    // The double quotes are expected back as apostrophes, while the comma and the hyphen have to
    // survive unchanged.
    const QString name = QStringLiteral("12edo, \"notes\" 1-13");
    QCOMPARE(tuningFiles::write(path, tuningFiles::anamarkTuningText(table, name, "t.tun")),
             QString());
    const std::optional<synthfilereading::AnamarkFile> file =
        synthfilereading::readAnamark(fileBytes(path));
    QVERIFY(file);
    QCOMPARE(file->name, QStringLiteral("12edo, 'notes' 1-13"));
    for (int key = 0; key < FrequencyTable::keyCount; ++key) {
        const std::optional<double> exact = file->exactCents[std::size_t(key)];
        const std::optional<long long> rounded = file->roundedCents[std::size_t(key)];
        QVERIFY(exact && rounded);
        // Cents in the file count from its own base frequency: 1200 cents are one octave above
        // baseHz.
        const double hz = file->baseHz * std::exp2(*exact / 1200);
        QVERIFY2(std::fabs(centsBetween(hz, table.hz(key))) < 0.001,
                 qPrintable(QStringLiteral("key %1").arg(key)));
        // The file gives each key twice, in exact and in whole cents, and the two may differ by
        // rounding only.
        QVERIFY(std::fabs(double(*rounded) - *exact) <= 0.5);
    }
}

// [Tuning] holds the nearest whole cent, not the cents cut short.
void tst_Synth::anamarkRoundsToTheNearestCent_data()
{
    QTest::addColumn<double>("centsOfKey60");
    QTest::addColumn<long long>("rounded");

    QTest::newRow("just below a half") << 6000.49 << 6000LL;
    QTest::newRow("just above a half") << 6000.51 << 6001LL;
    QTest::newRow("cut short would be lower") << 6000.9 << 6001LL;
    // Cutting short would give 5999 here, and always rounding up would fail the next row with
    // 6001.
    QTest::newRow("below a whole cent") << 5999.999 << 6000LL;
    QTest::newRow("above a whole cent") << 6000.001 << 6000LL;
}

void tst_Synth::anamarkRoundsToTheNearestCent()
{
    QFETCH(double, centsOfKey60);
    QFETCH(long long, rounded);

    // Chosen so that key 60 lies exactly this many cents above the format's base frequency.
    const double hz = tuningFiles::anamarkBaseHz * std::exp2(centsOfKey60 / 1200);
    const FrequencyTable table = tableOf(equalSteps(12, 2), mappingOf(60, 60, hz));
    const std::optional<synthfilereading::AnamarkFile> file =
        synthfilereading::readAnamark(tuningFiles::anamarkTuningText(table, "r"));
    QVERIFY(file);
    QCOMPARE(file->roundedCents[60], std::optional<long long>(rounded));
    // Keys an octave away are 1200 cents off, a whole number, so they carry the same fraction and
    // must round the same way.
    QCOMPARE(file->roundedCents[72], std::optional<long long>(rounded + 1200));
    QCOMPARE(file->roundedCents[48], std::optional<long long>(rounded - 1200));
}

void tst_Synth::bulkDumpLayout_data()
{
    QTest::addColumn<Ratios>("ratios");
    QTest::addColumn<KeyboardMapping>("mapping");
    QTest::addColumn<int>("program");

    QTest::newRow("12edo, defaults, program 0") << tuned12edo() << KeyboardMapping() << 0;
    QTest::newRow("just, program 127") << justMajor() << mappingOf(57, 69, 440) << 127;
    QTest::newRow("clamped at both ends, program 5") << Ratios{1, 1.5L} << KeyboardMapping() << 5;
    QTest::newRow("3/1 period, program 64") << equalSteps(13, 3) << KeyboardMapping() << 64;
}

void tst_Synth::bulkDumpLayout()
{
    QFETCH(Ratios, ratios);
    QFETCH(KeyboardMapping, mapping);
    QFETCH(int, program);

    const FrequencyTable table = tableOf(ratios, mapping);
    const QByteArray dump = midiTuning::bulkDump(table, program, QStringLiteral("Corvanth"));
    // 6 bytes of header, 16 of name, 128 * 3 = 384 of key data, a checksum and the closing F7 add
    // up to 408.
    QCOMPARE(dump.size(), 408);
    QCOMPARE(dump.left(6), QByteArray("\xF0\x7E\x7F\x08\x01", 5) + char(program));
    QCOMPARE(dump.mid(6, 16), QByteArray("Corvanth        "));
    QCOMPARE(quint8(dump.back()), quint8(0xF7));
    // Between the opening F0 and the closing F7 a byte with its top bit set would be taken for a
    // MIDI status byte and break off the message.
    for (qsizetype i = 1; i + 1 < dump.size(); ++i)
        QVERIFY2(quint8(dump[i]) < 0x80, qPrintable(QStringLiteral("byte %1").arg(i)));

    // The XOR covers what lies between F0 and the checksum itself, bytes 1 to 405, and is cut to
    // seven bits so that it remains a data byte.
    unsigned char checksum = 0;
    for (qsizetype i = 1; i < 406; ++i)
        checksum ^= quint8(dump[i]);
    QCOMPARE(quint8(dump[406]), quint8(checksum & 0x7F));

    for (int key = 0; key < FrequencyTable::keyCount; ++key) {
        // Key data starts after the header and the name, at 6 + 16 = 22; key 127 fills bytes 403
        // to 405, right before the checksum.
        const qsizetype at = 22 + 3 * key;
        const double hz = decodedHz(dump[at], dump[at + 1], dump[at + 2]);
        // One unit is 100 / 16384, about 0.006 cents, so a correctly rounded key is within about
        // 0.003 cents.
        QVERIFY2(std::fabs(centsBetween(hz, table.hz(key))) < 0.01,
                 qPrintable(QStringLiteral("key %1").arg(key)));
        QVERIFY2(dump.mid(at, 3) != "\x7F\x7F\x7F", "no key may read as \"no change\"");
    }
}

void tst_Synth::bulkDumpNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("short, padded") << "12edo" << QByteArray("12edo           ");
    QTest::newRow("exactly 16") << "0123456789abcdef" << QByteArray("0123456789abcdef");
    // The cut falls after exactly 16 characters, with no mark that more followed.
    QTest::newRow("long, cut") << "19edo, notes 1 3 5-9 20" << QByteArray("19edo, notes 1 3");
    // Replacement goes by character: each accented letter gives one question mark although it
    // takes two bytes in UTF-8, and the tab, a control character, gives one too.
    QTest::newRow("not ASCII") << QString::fromUtf8("Zarlino \xC3\xA9t\xC3\xA9\t")
                               << QByteArray("Zarlino ?t??    ");
    QTest::newRow("empty") << "" << QByteArray(16, ' ');
}

void tst_Synth::bulkDumpNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);

    const QByteArray dump = midiTuning::bulkDump(tableOf(justMajor(), {}), 0, name);
    QCOMPARE(dump.size(), 408);
    QCOMPARE(dump.mid(6, 16), bytes);
}

// The three bytes of a key at the edges of what they hold.
void tst_Synth::keyFrequencyEdges_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<QByteArray>("bytes");

    // The explicit length matters: without it QByteArray would stop at the first zero byte.
    QTest::newRow("440 Hz") << 440.0 << QByteArray("\x45\x00\x00", 3);
    QTest::newRow("a quarter tone above 440")
        << 440.0 * std::exp2(0.5 / 12) << QByteArray("\x45\x40\x00", 3);
    QTest::newRow("one unit above 440")
        << 440.0 * std::exp2(1.0 / 16384 / 12) << QByteArray("\x45\x00\x01", 3);
    // The fraction comes to 16383.8 units and rounds to 16384, which no longer fits in 14 bits. It
    // has to carry into the note, 45 to 46 in hex, with the fraction back at zero.
    QTest::newRow("rounds up into the next note")
        << 440.0 * std::exp2((1 - 0.2 / 16384) / 12) << QByteArray("\x46\x00\x00", 3);
    QTest::newRow("lowest") << FrequencyTable::lowestHz << QByteArray("\x00\x00\x00", 3);
    QTest::newRow("below the lowest") << 1.0 << QByteArray("\x00\x00\x00", 3);
    QTest::newRow("zero") << 0.0 << QByteArray("\x00\x00\x00", 3);
    // NaN goes to the lowest note here, whereas FrequencyTable puts a key whose frequency is NaN
    // at the highest.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN()
                         << QByteArray("\x00\x00\x00", 3);
    QTest::newRow("highest") << FrequencyTable::highestHz() << QByteArray("\x7F\x7F\x7E", 3);
    // Rounding alone would carry this into a note 128, which does not fit in seven bits.
    QTest::newRow("top of note 127, not \"no change\"")
        << 13289.75 << QByteArray("\x7F\x7F\x7E", 3);
    QTest::newRow("far above") << 1e6 << QByteArray("\x7F\x7F\x7E", 3);
}

void tst_Synth::keyFrequencyEdges()
{
    QFETCH(double, hz);
    QFETCH(QByteArray, bytes);

    QCOMPARE(midiTuning::keyBytes(midiTuning::keyFrequency(hz)), bytes);
}

// One key a message, F0 7F 7F 08 02 <program> 01 <key> <the dump's three bytes> F7.
void tst_Synth::singleNoteChangesLayout()
{
    const FrequencyTable table = tableOf(justMajor(), mappingOf(57, 69, 440));
    const QByteArray dump = midiTuning::bulkDump(table, 9, {});
    const std::vector<QByteArray> messages = midiTuning::singleNoteChanges(table, 9);
    QCOMPARE(messages.size(), std::size_t(128));
    for (int key = 0; key < 128; ++key) {
        const QByteArray &message = messages[std::size_t(key)];
        QCOMPARE(message.size(), 12);
        QCOMPARE(message.left(8), QByteArray("\xF0\x7F\x7F\x08\x02\x09\x01", 7) + char(key));
        // The frequencies need no decoding again: matching the dump's bytes is enough, as
        // bulkDumpLayout() checks those against the table.
        QCOMPARE(message.mid(8, 3), dump.mid(22 + 3 * key, 3));
        QCOMPARE(quint8(message.back()), quint8(0xF7));
    }
}

void tst_Synth::writeIsAtomicAndRefusesOddPaths_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("error");

    QTest::newRow("new file") << "new.kbm"
                              << "";
    QTest::newRow("replaces a file") << "old.kbm"
                                     << "";
    QTest::newRow("a folder") << "folder"
                              << "cannot write \"folder\": a folder, not a file";
    // The expected text ends at the colon since only the beginning of the message is compared; the
    // reason after it is left open.
    QTest::newRow("below a regular file") << "old.kbm/x.kbm"
                                          << "cannot write \"x.kbm\": ";
    QTest::newRow("in a missing folder") << "missing/x.kbm"
                                         << "cannot write \"x.kbm\": ";
}

void tst_Synth::writeIsAtomicAndRefusesOddPaths()
{
    QFETCH(QString, target);
    QFETCH(QString, error);

    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder")));
    {
        // The block closes the file, so its content is on disk before write() is tried on the same
        // path.
        QFile old(folder.filePath(QStringLiteral("old.kbm")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\n");
    }
    // Taken before the attempt, so that a failed write can be shown to have left no stray file in
    // the folder.
    const QStringList before =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QString result = tuningFiles::write(folder.filePath(target), "new\n");
    QVERIFY2(error.isEmpty() ? result.isEmpty() : result.startsWith(error), qPrintable(result));

    const QStringList after =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // A successful write may add an entry, so only the content of the target is checked and the
    // listings are left uncompared.
    if (error.isEmpty()) {
        QCOMPARE(fileBytes(folder.filePath(target)), QByteArray("new\n"));
        return;
    }
    QCOMPARE(after, before);
    // A failed write must leave the earlier file as it was, including in the row that uses that
    // file as if it were a folder.
    QCOMPARE(fileBytes(folder.filePath(QStringLiteral("old.kbm"))), QByteArray("old\n"));
    QVERIFY(QDir(folder.filePath(QStringLiteral("folder"))).isEmpty());
}

CORVANTH_TEST_CLASS(tst_Synth)
#include "tst_synth.moc"
