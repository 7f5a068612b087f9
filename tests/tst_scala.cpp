/*
 * Checks that Scala scale files are read and written correctly, and that scales convert to and
 * from the interval tables and tunings the program works with. Test files and texts go through
 * ScalaScale's readers, whose result holds either a scale or an error with line, text and reason;
 * scales built in memory go the other way, to text or a file, and are often read back. The later
 * tests turn pitches into a size pattern and compare its cells with fractions or cents worked out
 * independently. The tests share no state: each builds its own scales and works in its own
 * temporary folder, so any one can run alone.
 */
#include "model/interval.h"
#include "model/scalascale.h"
#include "model/scalespace.h"
#include "support/testsuite.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

#include <sys/stat.h>

using Pitch = ScalaScale::Pitch;
using Pitches = std::vector<Pitch>;
using Ratios = std::vector<long double>;

// Qt Test keeps the values of a data row in type-erased storage, so a type used as a column must
// be known to the meta-type system before addColumn and QFETCH name it.
Q_DECLARE_METATYPE(Pitch)
Q_DECLARE_METATYPE(Pitches)
Q_DECLARE_METATYPE(Ratios)

namespace {

// The result is dereferenced unchecked, so call this only with terms that fromRatio accepts: a
// zero term belongs in a test file or text, not here.
Pitch ratio(std::uint64_t numerator, std::uint64_t denominator)
{
    return *Pitch::fromRatio(numerator, denominator);
}

// Pass fractional values as long double literals: 701.955 without the L would first be rounded to
// double and then differ from the value the expected pitch stands for.
Pitch cents(long double value)
{
    return *Pitch::fromCents(value);
}

// Used for failure messages only, so narrowing the cents to double costs no test its precision.
// Nine decimals show differences smaller than the six decimals that a written pitch line keeps.
QString describe(const Pitch &pitch)
{
    if (pitch.form() == Pitch::Form::Ratio)
        return QStringLiteral("%1/%2").arg(pitch.numerator()).arg(pitch.denominator());
    return QStringLiteral("%1 cents").arg(double(pitch.cents()), 0, 'f', 9);
}

QString dataFile(const QString &name)
{
    return QStringLiteral(CORVANTH_TEST_DATA "/scl/") + name;
}

// A path that can't be opened gives the same empty array as an empty file. Where that matters, the
// caller must check, as everyPrefixReadsSafely does before its loop.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The cents of a ratio, for comparing pitches of either form to a tolerance.
long double centsOf(long double ratio)
{
    // The octave 2 gives 1200 and the fifth 1.5 about 701.955; a ratio below 1 gives negative
    // cents.
    return 1200 * log2l(ratio);
}

} // namespace

class tst_Scala : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test pairs slots by name: the one ending in _data fills a table, and its partner then
    // runs once for each row. Renaming one of a pair without the other cuts that link.
    void readGoodFile_data();
    void readGoodFile();
    void readBadFile_data();
    void readBadFile();
    void errorMessageNamesLineAndText();
    void everyPrefixReadsSafely_data();
    void everyPrefixReadsSafely();
    void stringAndBytesReadAlike();
    void readFileErrors_data();
    void readFileErrors();

    void writtenDescription_data();
    void writtenDescription();
    void writtenPitchLine_data();
    void writtenPitchLine();
    void writtenText();
    void writeThenReadKeepsPitches();

    void writeFileReplacesOldFile();
    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();
    void writeRefusesWhatIsNoFile();

    void justScaleSizePattern_data();
    void justScaleSizePattern();
    void largeScaleCellsInPlace();
    void centsScaleSizePattern();
    void mixedFormsSizePattern();
    void sizePatternErrors_data();
    void sizePatternErrors();

    void fromTuning_data();
    void fromTuning();
    void fromTuningRefusesBadRatios_data();
    void fromTuningRefusesBadRatios();
    void exportedTuningImportsBack();
};

void tst_Scala::initTestCase()
{
    // The same tests can be run under a locale that writes numbers with a decimal comma. Scala
    // text uses the point whatever the locale, so this makes sure that the locale is really in
    // force; otherwise such a run would prove nothing.
    if (testsupport::decimalCommaRunExpected())
        QVERIFY2(testsupport::decimalCommaLocaleIsActive(),
                 "the decimal-comma locale did not take");
}

// Reading

void tst_Scala::readGoodFile_data()
{
    // Rows must stream their values in the order and types of these columns, and QFETCH must name
    // them with the same types; a mismatch shows up only when the test runs.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("description");
    QTest::addColumn<Pitches>("pitches");

    // The starting note 1/1 is not listed in a Scala file, and the last pitch is the period.
    // Twelve pitches from 16/15 to 2/1 therefore describe twelve notes.
    const Pitches just12{ratio(16, 15), ratio(9, 8),   ratio(6, 5),  ratio(5, 4),
                         ratio(4, 3),   ratio(45, 32), ratio(3, 2),  ratio(8, 5),
                         ratio(5, 3),   ratio(9, 5),   ratio(15, 8), ratio(2, 1)};
    QTest::newRow("ratios with header") << "just12.scl"
                                        << "5-limit just intonation, 12 notes" << just12;
    // If lines were split at the line feed alone, a carriage return would stay at the end of the
    // description and the comparison would fail.
    QTest::newRow("CRLF line ends") << "crlf.scl"
                                    << "5-limit just intonation, 12 notes" << just12;
    QTest::newRow("CR-only line ends")
        << "cr_only.scl"
        << "Macintosh line ends" << Pitches{ratio(9, 8), cents(701.955L), ratio(2, 1)};
    QTest::newRow("labels and comments after pitches")
        << "labels.scl"
        << "Pentatonic with note names after the pitches"
        << Pitches{ratio(9, 8), ratio(5, 4), cents(701.955L), ratio(5, 3), ratio(2, 1)};
    // A description may be blank, unlike a pitch line: a blank one of those is an error, as
    // readBadFile_data shows.
    QTest::newRow("blank description") << "blank_description.scl"
                                       << "" << Pitches{ratio(3, 2), ratio(2, 1)};
    // Cents may be negative, zero or out of order, and keep their place in the file: 408 is
    // followed by 0. A negative ratio, by contrast, is refused.
    QTest::newRow("negative, pointed and signed cents")
        << "cents_forms.scl"
        << "Cents written in every allowed way"
        << Pitches{cents(-31.5L), cents(-0.5L), cents(3.25L), cents(408), cents(0), cents(1200)};
    // "100" has no point, so it is the ratio 100/1 and not 100 cents.
    QTest::newRow("bare integers are ratios")
        << "bare_integers.scl"
        << "Tritave scale with whole-number pitches"
        << Pitches{ratio(2, 1), ratio(5, 2), ratio(100, 1), ratio(3, 1)};
    // The last pair is 2^64 - 1 over 2^63, so terms have to be held as unsigned 64-bit numbers; a
    // signed type would overflow on both.
    QTest::newRow("terms up to 64 bits")
        << "big_terms.scl"
        << "Terms up to the largest 64-bit values"
        << Pitches{ratio(2147483647, 2147483646), ratio(4294967295, 4294967294),
                   ratio(18446744073709551615u, 9223372036854775808u)};
    QTest::newRow("lines after the count ignored")
        << "extra_lines.scl"
        << "Lines after the last pitch are not read" << Pitches{ratio(3, 2), ratio(2, 1)};
    // Reading such a file succeeds. It is toSizePattern that refuses a scale without pitches, see
    // sizePatternErrors.
    QTest::newRow("no pitches") << "zero_pitches.scl"
                                << "A scale with no pitches" << Pitches{};
    QTest::newRow("no comments, no indent, no final line end")
        << "no_header.scl"
        << "Bare scale without comments" << Pitches{ratio(3, 2), ratio(2, 1)};
    // In Latin-1 the ä is the single byte 0xE4, which is not valid UTF-8 when a plain i follows,
    // so the reader has to fall back to Latin-1 for this text.
    QTest::newRow("Latin-1 description")
        << "latin1.scl" << QStringLiteral("Pythagoräische Stimmung, fünf Töne")
        << Pitches{ratio(3, 2), ratio(2, 1)};
    // The mark must be consumed by the decoding: left in, it would be an invisible first character
    // of the description.
    QTest::newRow("UTF-8 with byte-order mark")
        << "utf8_bom.scl" << QStringLiteral("Pythagoräische Stimmung")
        << Pitches{ratio(3, 2), ratio(2, 1)};
    QTest::newRow("UTF-16 little-endian with byte-order mark")
        << "utf16le_bom.scl" << QStringLiteral("Pythagoräische Stimmung")
        << Pitches{ratio(3, 2), ratio(2, 1)};
    QTest::newRow("UTF-16 big-endian with byte-order mark")
        << "utf16be_bom.scl" << QStringLiteral("Pythagoräische Stimmung")
        << Pitches{ratio(3, 2), ratio(2, 1)};
}

void tst_Scala::readGoodFile()
{
    QFETCH(QString, file);
    QFETCH(QString, description);
    QFETCH(Pitches, pitches);

    const ScalaReading reading = ScalaScale::fromFile(dataFile(file));
    QVERIFY2(reading.ok(), qPrintable(reading.error.message()));
    QCOMPARE(reading.scale.description, description);
    // Compared before the loop because QCOMPARE leaves the slot on failure; the loop can then
    // index both lists by k without running past a short reading.
    QCOMPARE(reading.scale.pitches.size(), pitches.size());
    for (std::size_t k = 0; k < pitches.size(); ++k) {
        const Pitch &read = reading.scale.pitches[k];
        QVERIFY2(read == pitches[k], qPrintable(QStringLiteral("pitch %1: %2, expected %3")
                                                    .arg(k + 1)
                                                    .arg(describe(read), describe(pitches[k]))));
    }
}

void tst_Scala::readBadFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    QTest::newRow("count larger than the lines")
        << "count_too_large.scl" << 4 << "12"
        << "count larger than the 7 pitch lines that follow";
    // Were the pitches reserved by the count, this would ask for exabytes.
    QTest::newRow("count of 2^64 - 1") << "count_huge.scl" << 4 << "18446744073709551615"
                                       << "count larger than the 2 pitch lines that follow";
    // The count does not fit in 64 bits, so it gets a reason of its own and is not compared with
    // the lines that follow.
    QTest::newRow("count beyond 64 bits") << "count_overflow.scl" << 4 << "99999999999999999999999"
                                          << "count too large";
    QTest::newRow("negative ratio") << "negative_ratio.scl" << 7 << "-3/2"
                                    << "negative ratio";
    QTest::newRow("zero denominator") << "zero_denominator.scl" << 5 << "3/0"
                                      << "zero denominator";
    QTest::newRow("zero ratio") << "zero_ratio.scl" << 6 << "0/5"
                                << "zero ratio";
    QTest::newRow("word for a pitch") << "junk_pitch.scl" << 7 << "fa"
                                      << "not a pitch";
    // The piece is reported whole. Stopping at the comma would leave 701, which is a valid pitch,
    // the ratio 701/1, and the mistake would pass unnoticed.
    QTest::newRow("decimal comma") << "decimal_comma.scl" << 6 << "701,955"
                                   << "not a pitch";
    QTest::newRow("word for a count") << "junk_count.scl" << 4 << "twelve"
                                      << "not a pitch count";
    QTest::newRow("missing count") << "missing_count.scl" << 5 << ""
                                   << "missing pitch count";
    // The numerator is 2^64, one more than the largest 64-bit value. Reduced, the fraction would
    // be just 2/1, but the limit holds for the terms as they are written.
    QTest::newRow("term beyond 64 bits")
        << "term_too_large.scl" << 6 << "18446744073709551616/9223372036854775808"
        << "term too large";
    // 99999999 cents are about 83333 octaves, while an 80-bit long double ends near 2^16384, which
    // is about 19.66 million cents. The ratio would overflow to infinity.
    QTest::newRow("cents beyond any ratio") << "cents_out_of_range.scl" << 6 << "99999999.0"
                                            << "out of range";
    QTest::newRow("blank pitch line") << "blank_pitch_line.scl" << 7 << ""
                                      << "missing pitch";
    QTest::newRow("empty file") << "empty.scl" << 1 << ""
                                << "missing description";
    // Read as Latin-1, every other byte would be a NUL and no line a pitch.
    QTest::newRow("UTF-16 without a byte-order mark")
        << "utf16le_no_bom.scl" << 0 << ""
        << "cannot read \"utf16le_no_bom.scl\": not UTF-8 text";
}

void tst_Scala::readBadFile()
{
    QFETCH(QString, file);
    QFETCH(int, line);
    QFETCH(QString, text);
    QFETCH(QString, reason);

    const ScalaReading reading = ScalaScale::fromFile(dataFile(file));
    QVERIFY(!reading.ok());
    QCOMPARE(reading.error.reason, reason);
    QCOMPARE(reading.error.line, line);
    QCOMPARE(reading.error.text, text);
    // A failed reading hands out no pitches, not even the good ones before the bad line, so a
    // caller can't go on with half a scale.
    QVERIFY(reading.scale.pitches.empty());
}

void tst_Scala::errorMessageNamesLineAndText()
{
    const ScalaReading reading = ScalaScale::fromFile(dataFile("zero_denominator.scl"));
    QCOMPARE(reading.error.message(), "line 5: \"3/0\": zero denominator");
}

void tst_Scala::everyPrefixReadsSafely_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("ratios") << "just12.scl";
    QTest::newRow("cents and labels") << "labels.scl";
    QTest::newRow("CRLF") << "crlf.scl";
}

// A file cut off anywhere, as by a failed download, reads either as a scale or as an error
// that points into the text.
void tst_Scala::everyPrefixReadsSafely()
{
    QFETCH(QString, file);
    const QByteArray bytes = fileBytes(dataFile(file));
    QVERIFY(!bytes.isEmpty());
    // Both ends are included: length 0 is the empty text and the last round is the whole file.
    for (qsizetype length = 0; length <= bytes.size(); ++length) {
        const QByteArray prefix = bytes.first(length);
        const ScalaReading reading = ScalaScale::fromText(prefix);
        // A cut may still leave a valid scale, for example when only the final line end is lost,
        // or when a last 2/1 shrinks to 2, which reads as the same ratio.
        if (reading.ok())
            continue;
        QVERIFY2(
            reading.error.line >= 1 && reading.error.line <= prefix.count('\n') + 2,
            qPrintable(QStringLiteral("length %1: %2").arg(length).arg(reading.error.message())));
    }
}

void tst_Scala::stringAndBytesReadAlike()
{
    // The accented letters make the two inputs differ: É is one UTF-16 unit in the string but two
    // bytes in the UTF-8 array. Plain ASCII would not show a decoding error.
    const QString text = QStringLiteral("Échelle à cinq notes\n 2\n 3/2\n 1200.0\n");
    const ScalaReading fromString = ScalaScale::fromString(text);
    const ScalaReading fromBytes = ScalaScale::fromText(text.toUtf8());
    QVERIFY(fromString.ok());
    QVERIFY(fromBytes.ok());
    QCOMPARE(fromString.scale.description, QStringLiteral("Échelle à cinq notes"));
    QVERIFY(fromString.scale == fromBytes.scale);
}

void tst_Scala::readFileErrors_data()
{
    // Only the start of the reason is given, since what follows for a missing file is not fixed by
    // this test. The name appears without its folder, which is a temporary path.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<QString>("reasonStart");

    QTest::newRow("missing file") << "absent.scl" << false << "cannot read \"absent.scl\": ";
    QTest::newRow("folder") << "folder.scl" << true
                            << "cannot read \"folder.scl\": not a regular file";
}

void tst_Scala::readFileErrors()
{
    QFETCH(QString, name);
    QFETCH(bool, isFolder);
    QFETCH(QString, reasonStart);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (isFolder)
        QVERIFY(QDir(dir.path()).mkdir(name));
    const ScalaReading reading = ScalaScale::fromFile(dir.filePath(name));
    QVERIFY(!reading.ok());
    // Failing to open the file is no fault of a line in it, so the line is 0.
    QCOMPARE(reading.error.line, 0);
    QVERIFY2(reading.error.reason.startsWith(reasonStart), qPrintable(reading.error.reason));
}

// Writing

void tst_Scala::writtenDescription_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain") << "Pythagorean"
                           << "Pythagorean";
    // The reader accepts a blank description, but the writer puts a name in its place; the same
    // happens when nothing but white space or bangs is given.
    QTest::newRow("empty") << ""
                           << "Untitled scale";
    QTest::newRow("white space only") << " \t "
                                      << "Untitled scale";
    // A line starting with ! is a comment to the reader. Written as given, this description would
    // be skipped and the count line taken for it.
    QTest::newRow("leading bang") << "! my scale"
                                  << "my scale";
    QTest::newRow("bangs only") << "!! !"
                                << "Untitled scale";
    QTest::newRow("bang inside") << "Meantone! 1/4 comma"
                                 << "Meantone! 1/4 comma";
    // Each carriage return and each line feed becomes one space, so the pair \r\n gives two. A
    // break left in would push the rest of the description into the count's line.
    QTest::newRow("line breaks") << "two\r\nlines\rand\nmore"
                                 << "two  lines and more";
    // The line feed turns into a space, and the ! is then no longer the first character of the
    // line. That is enough to keep it from being a comment, so it stays.
    QTest::newRow("line break before a bang") << "\n!x"
                                              << " !x";
}

// The written description is the line the reader takes as the description, never a comment.
void tst_Scala::writtenDescription()
{
    QFETCH(QString, given);
    QFETCH(QString, written);

    ScalaScale scale;
    scale.description = given;
    scale.pitches = {ratio(2, 1)};
    const QByteArray text = scale.toText();
    // Called without a file name, toText writes no comment header, so the text starts with the
    // description. The added line end makes sure that nothing follows it on its line.
    QVERIFY(text.startsWith(written.toUtf8() + '\n'));
    const ScalaReading reading = ScalaScale::fromText(text);
    QVERIFY2(reading.ok(), qPrintable(reading.error.message()));
    QCOMPARE(reading.scale.description, written);
    QCOMPARE(reading.scale.pitches.size(), std::size_t(1));
}

void tst_Scala::writtenPitchLine_data()
{
    QTest::addColumn<Pitch>("pitch");
    // The expected lines are wrapped in QByteArray because Qt Test stores a bare string literal as
    // a QString, which would not match this column's type.
    QTest::addColumn<QByteArray>("line");

    // Without the point the line would read as the ratio 1200/1 and no longer as an octave in
    // cents.
    QTest::newRow("whole cents keep their point") << cents(1200) << QByteArray(" 1200.000000");
    QTest::newRow("six decimals") << cents(701.955L) << QByteArray(" 701.955000");
    QTest::newRow("rounded to a millionth")
        << cents(386.31371386483481L) << QByteArray(" 386.313714");
    QTest::newRow("negative cents") << cents(-31.5L) << QByteArray(" -31.500000");
    // 0.0000004 rounds down to zero but keeps its point and decimals, so it still reads back as
    // cents.
    QTest::newRow("below a millionth") << cents(4e-7L) << QByteArray(" 0.000000");
    QTest::newRow("ratio") << ratio(3, 2) << QByteArray(" 3/2");
    // The terms are not reduced to 2/1: the writer keeps the fraction the user gave.
    QTest::newRow("terms kept as given") << ratio(4, 2) << QByteArray(" 4/2");
    QTest::newRow("largest terms")
        << ratio(18446744073709551615u, 1) << QByteArray(" 18446744073709551615/1");
}

void tst_Scala::writtenPitchLine()
{
    QFETCH(Pitch, pitch);
    QFETCH(QByteArray, line);

    ScalaScale scale;
    scale.description = "One pitch";
    scale.pitches = {pitch};
    const QList<QByteArray> lines = scale.toText().split('\n');
    QCOMPARE(lines.size(), 5); // description, count, "!", the pitch, and the final line end
    QCOMPARE(lines[1], QByteArray(" 1"));
    QCOMPARE(lines[3], line);
    QCOMPARE(lines[4], QByteArray());
}

void tst_Scala::writtenText()
{
    ScalaScale scale;
    scale.description = "Just fifth and octave";
    scale.pitches = {ratio(3, 2), cents(1200)};
    // Given a file name, toText puts it in a comment before the description, followed by an empty
    // comment line. The count is that of the pitches, and each pitch keeps its own form.
    QCOMPARE(scale.toText("fifth.scl"), QByteArray("! fifth.scl\n"
                                                   "!\n"
                                                   "Just fifth and octave\n"
                                                   " 2\n"
                                                   "!\n"
                                                   " 3/2\n"
                                                   " 1200.000000\n"));
}

void tst_Scala::writeThenReadKeepsPitches()
{
    ScalaScale scale;
    scale.description = "Awkward values";
    // The first two values lie on either side of half a millionth and round to 0.000000 and
    // 0.000001. 1199.9999995 sits at the edge where rounding can carry across the point, and
    // 19000000 cents is near the top of the range a long double ratio allows.
    scale.pitches = {cents(0.0000004L),
                     cents(0.0000006L),
                     cents(centsOf(1.5L)),
                     cents(-1234.5678915L),
                     cents(1199.9999995L),
                     cents(19000000.123456789L),
                     ratio(2147483647, 2147483646),
                     ratio(18446744073709551615u, 18446744073709551614u),
                     cents(1200 * 7 / 12.0L)};

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("awkward.scl");
    const ScalaError error = scale.toFile(path);
    QVERIFY2(!error.isError(), qPrintable(error.message()));
    const ScalaReading reading = ScalaScale::fromFile(path);
    QVERIFY2(reading.ok(), qPrintable(reading.error.message()));

    QCOMPARE(reading.scale.description, scale.description);
    QCOMPARE(reading.scale.pitches.size(), scale.pitches.size());
    for (std::size_t k = 0; k < scale.pitches.size(); ++k) {
        const Pitch &written = scale.pitches[k];
        const Pitch &read = reading.scale.pitches[k];
        // The form must survive too: cents written without a point would come back as a ratio.
        QCOMPARE(read.form(), written.form());
        QCOMPARE(read.numerator(), written.numerator());
        QCOMPARE(read.denominator(), written.denominator());
        // Rounding to six decimals moves a value by at most 0.0000005 cents. The limit is twice
        // that, which leaves room for values right at the half.
        QVERIFY2(fabsl(read.cents() - written.cents()) <= 1e-6L,
                 qPrintable(QStringLiteral("pitch %1: %2, written %3")
                                .arg(k + 1)
                                .arg(describe(read), describe(written))));
    }
}

void tst_Scala::writeFileReplacesOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("scale.scl");
    // The longer scale is written first so that an old file overwritten without being cut short
    // would show its tail in the comparison below.
    ScalaScale longer;
    longer.description = "Longer";
    longer.pitches = {ratio(9, 8), ratio(5, 4), ratio(4, 3), ratio(3, 2), ratio(2, 1)};
    QVERIFY(!longer.toFile(path).isError());

    ScalaScale shorter;
    shorter.description = "Shorter";
    shorter.pitches = {ratio(2, 1)};
    QVERIFY(!shorter.toFile(path).isError());
    // The bytes equal toText called with the bare file name, so toFile writes that name into the
    // header and not the path it was given.
    QCOMPARE(fileBytes(path), shorter.toText("scale.scl"));
    // The listing would also show a working file left beside the target under another visible
    // name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"scale.scl"});
}

void tst_Scala::failedWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("target");

    // Root writes through permissions, so the failures come from the shape of the path.
    QTest::newRow("folder below a regular file") << "plain"
                                                 << "plain/scale.scl";
    QTest::newRow("path is a folder") << "scale.scl"
                                      << "scale.scl";
}

void tst_Scala::failedWriteLeavesNothing()
{
    QFETCH(QString, blocker);
    QFETCH(QString, target);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Equal names mean that the target itself is the obstacle, made as a folder. Otherwise the
    // blocker is an empty regular file standing where the target's path needs a folder.
    if (blocker == target) {
        QVERIFY(QDir(dir.path()).mkdir(blocker));
    } else {
        QFile file(dir.filePath(blocker));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Taken after the blocker is made and before the write, so any difference later comes from
    // toFile.
    const QStringList before = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

    ScalaScale scale;
    scale.description = "Fifth";
    scale.pitches = {ratio(3, 2), ratio(2, 1)};
    const ScalaError error = scale.toFile(dir.filePath(target));
    QVERIFY(error.isError());
    QCOMPARE(error.line, 0);
    // The reason names only the last part of the path: plain/scale.scl is reported as scale.scl.
    QVERIFY2(error.reason.startsWith("cannot write \"scale.scl\": "), qPrintable(error.reason));
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
    // The regular file must still be empty. A folder can't be read as a file and gives an empty
    // array as well, so for that row it is the listing above that counts.
    QCOMPARE(fileBytes(dir.filePath(blocker)), QByteArray());
}

// A FIFO or a device is never replaced by a file: writing to /dev/full as root would replace
// the device.
void tst_Scala::writeRefusesWhatIsNoFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath("pipe.scl");
    // Opening a FIFO for writing waits until something opens it for reading, and nothing does
    // here. The kind of file must therefore be found out before it is opened, or the test would
    // hang.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(fifo, dir.filePath("link.scl")));

    ScalaScale scale;
    scale.description = "Fifth";
    scale.pitches = {ratio(3, 2), ratio(2, 1)};
    // The link points to the pipe, so its target decides: the write is refused through the link as
    // it is directly.
    for (const char *name : {"pipe.scl", "link.scl"}) {
        const ScalaError error = scale.toFile(dir.filePath(QLatin1String(name)));
        QCOMPARE(
            error.reason,
            QStringLiteral("cannot write \"%1\": not a regular file").arg(QLatin1String(name)));
    }
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    // Moving a finished file onto this path would have replaced the link by a regular file; it
    // must still be a link.
    QVERIFY(QFileInfo(dir.filePath("link.scl")).isSymLink());
}

// Scale spaces

void tst_Scala::justScaleSizePattern_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("denominator");

    // Note 0 is the unlisted 1/1 and note k is the k-th pitch of just12.scl. From 4 to 7 is then
    // (3/2) / (5/4) = 6/5, and from 9 to 10 is (9/5) / (5/3) = 27/25.
    QTest::newRow("0 to 7, the fifth") << 0 << 7 << 3 << 2;
    QTest::newRow("0 to 12, the period") << 0 << 12 << 2 << 1;
    QTest::newRow("4 to 7, a minor third") << 4 << 7 << 6 << 5;
    QTest::newRow("5 to 9, a major third") << 5 << 9 << 5 << 4;
    QTest::newRow("7 to 12, a fourth") << 7 << 12 << 4 << 3;
    QTest::newRow("9 to 10, a small step") << 9 << 10 << 27 << 25;
    QTest::newRow("11 to 12, the last step") << 11 << 12 << 16 << 15;
}

// Every interval of a ratio scale is the long double nearest to its reduced fraction.
void tst_Scala::justScaleSizePattern()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, numerator);
    QFETCH(int, denominator);

    const ScalaReading reading = ScalaScale::fromFile(dataFile("just12.scl"));
    QVERIFY(reading.ok());
    const ScalaSizePattern result = reading.scale.toSizePattern();
    QVERIFY2(result.ok(), qPrintable(result.error.message()));
    const SizePattern &pattern = result.sizePattern;
    QCOMPARE(pattern.size(), std::size_t(12));
    QVERIFY(isTriangular(pattern));
    // Row from holds the intervals that start at that note, and column k those spanning k + 1
    // steps: 4 to 7 is pattern[4][2]. Dividing two already rounded ratios could miss the last bit;
    // reducing to 6/5 first leaves a single rounding.
    QCOMPARE(pattern[from][to - from - 1],
             static_cast<long double>(numerator) / static_cast<long double>(denominator));

    const ScaleSpace space("just12", pattern);
    QCOMPARE(space.noteCount(), 12);
    QCOMPARE(space.repetitionIntervalSize(1), 2.0L);
}

// A scale large enough to be shared out among threads: every cell is the interval a scale of
// just its two pitches has, bit for bit.
void tst_Scala::largeScaleCellsInPlace()
{
    ScalaScale scale;
    // Every third pitch is in cents and the rest are ratios, so cells join ratio with ratio, cents
    // with cents, and one with the other. The pitches do not rise steadily: the 149th is 449/300,
    // about 1.497, and the 150th is 600 cents, about 1.414.
    for (std::uint64_t k = 1; k <= 300; ++k)
        scale.pitches.push_back(k % 3 == 0 ? cents(4.0L * k) : ratio(300 + k, 300));
    const ScalaSizePattern result = scale.toSizePattern();
    QVERIFY(result.ok());
    const SizePattern &pattern = result.sizePattern;
    QCOMPARE(pattern.size(), std::size_t(300));
    QVERIFY(isTriangular(pattern));
    for (std::size_t i = 0; i < 300; ++i) {
        // The upper note runs to 300 inclusive because the last pitch is the period. That makes
        // 300 * 301 / 2 = 45150 cells.
        for (std::size_t j = i + 1; j <= 300; ++j) {
            ScalaScale pair;
            // Note 0 is the implied 1/1 and has no pitch to add. The pair then has one pitch and
            // the wanted cell is [0][0]; otherwise the two pitches are its notes 1 and 2, and the
            // interval between them is [1][0].
            if (i > 0)
                pair.pitches.push_back(scale.pitches[i - 1]);
            pair.pitches.push_back(scale.pitches[j - 1]);
            const long double expected = pair.toSizePattern().sizePattern[i > 0 ? 1 : 0][0];
            if (pattern[i][j - i - 1] != expected)
                QFAIL(qPrintable(QStringLiteral("note %1 to note %2").arg(i).arg(j)));
        }
    }
}

void tst_Scala::centsScaleSizePattern()
{
    ScalaScale scale;
    for (int k = 1; k <= 12; ++k)
        scale.pitches.push_back(cents(100.0L * k));
    const ScalaSizePattern result = scale.toSizePattern();
    QVERIFY(result.ok());
    const SizePattern expected = testsupport::equalDivision(12);
    QVERIFY(isTriangular(result.sizePattern));
    QCOMPARE(result.sizePattern.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The error is relative. 1e-17 is far below what a double can resolve, about 2e-16, so a
        // calculation that passes through double anywhere would fail here, while an 80-bit long
        // double has room to spare.
        for (std::size_t k = 0; k < expected[i].size(); ++k)
            QVERIFY(fabsl(result.sizePattern[i][k] / expected[i][k] - 1) < 1e-17L);
    }
}

void tst_Scala::mixedFormsSizePattern()
{
    ScalaScale scale;
    scale.pitches = {ratio(5, 4), cents(centsOf(1.5L)), ratio(2, 1)};
    const ScalaSizePattern result = scale.toSizePattern();
    QVERIFY(result.ok());
    const SizePattern &pattern = result.sizePattern;
    QCOMPARE(pattern.size(), std::size_t(3));
    QVERIFY(fabsl(pattern[0][1] - 1.5L) < 1e-17L);
    // An interval with cents at one end goes through a logarithm and a power, so it is held to a
    // tolerance: 1.5 / 1.25 = 1.2.
    QVERIFY(fabsl(pattern[1][0] - 1.2L) < 1e-17L); // 5/4 up to the fifth in cents
    QVERIFY(fabsl(pattern[2][0] - 4 / 3.0L) < 1e-17L);
    // Both ends of this one are ratios, 2/1 over 5/4, so it is the fraction 8/5 and gets no
    // explicit tolerance, although a pitch in cents lies between them.
    QCOMPARE(pattern[1][1], 1.6L);
}

void tst_Scala::sizePatternErrors_data()
{
    QTest::addColumn<int>("pitchCount");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no pitches") << 0 << "the scale has no pitches";
    // One more than the limit, to test its edge. The cast is needed because the column holds an
    // int; the message spells out 4097 and 4096, so a changed limit means changing this text too.
    QTest::newRow("more notes than a scale space holds")
        << int(ScalaScale::maxScaleSpaceNotes + 1)
        << "the scale has 4097 pitches, more than the 4096 notes a scale space can hold";
}

void tst_Scala::sizePatternErrors()
{
    QFETCH(int, pitchCount);
    QFETCH(QString, reason);

    ScalaScale scale;
    // All pitches are the same 2/1, as only their number matters here.
    scale.pitches.assign(pitchCount, ratio(2, 1));
    const ScalaSizePattern result = scale.toSizePattern();
    QVERIFY(!result.ok());
    QCOMPARE(result.error.reason, reason);
    QVERIFY(result.sizePattern.empty());
}

// From tunings

void tst_Scala::fromTuning_data()
{
    QTest::addColumn<Ratios>("ratios");

    QTest::newRow("just triad and octave") << Ratios{1, 1.25L, 1.5L, 2};
    // Nothing is sorted or folded into the octave: 0.99 becomes about -17.4 cents, and 2.01 and 3
    // stay beyond 1200.
    QTest::newRow("stretched, below 1 and beyond the octave")
        << Ratios{1, 0.99L, 1.0594630943592952646L, 2.01L, 3};
    QTest::newRow("single note") << Ratios{1};
    // An empty tuning gives a scale without pitches, as a single note does, and is not refused.
    QTest::newRow("no notes") << Ratios{};
}

void tst_Scala::fromTuning()
{
    QFETCH(Ratios, ratios);

    const std::optional<ScalaScale> scale = ScalaScale::fromTuning(ratios, "Tuned");
    QVERIFY(scale);
    QCOMPARE(scale->description, QString("Tuned"));
    // The first ratio is the starting note, which a Scala scale leaves out. The empty case is
    // split off because size() is unsigned: 0 - 1 would wrap round to a huge number.
    QCOMPARE(scale->pitches.size(), ratios.empty() ? 0 : ratios.size() - 1);
    for (std::size_t k = 0; k < scale->pitches.size(); ++k) {
        const Pitch &pitch = scale->pitches[k];
        QCOMPARE(pitch.form(), Pitch::Form::Cents);
        // Pitch k belongs to ratio k + 1, since the first was dropped. The cents and the ratio
        // computed back from them are both checked, the latter to a relative 1e-17.
        QVERIFY(fabsl(pitch.cents() - centsOf(ratios[k + 1])) < 1e-12L);
        QVERIFY(fabsl(pitch.ratio() / ratios[k + 1] - 1) < 1e-17L);
    }
}

void tst_Scala::fromTuningRefusesBadRatios_data()
{
    QTest::addColumn<Ratios>("ratios");

    constexpr long double infinity = std::numeric_limits<long double>::infinity();
    // The bad value is placed after a valid 1 in each row, because the first ratio yields no pitch
    // and might not tell whether the others are looked at.
    QTest::newRow("zero") << Ratios{1, 0, 2};
    QTest::newRow("negative") << Ratios{1, 1.5L, -2};
    QTest::newRow("infinite") << Ratios{1, infinity};
    QTest::newRow("NaN") << Ratios{1, std::numeric_limits<long double>::quiet_NaN()};
    // The smallest subnormal is positive and finite, and so is its distance in cents, so tests for
    // sign and infinity alone would let it through.
    QTest::newRow("subnormal") << Ratios{1, std::numeric_limits<long double>::denorm_min()};
}

void tst_Scala::fromTuningRefusesBadRatios()
{
    QFETCH(Ratios, ratios);
    QVERIFY(!ScalaScale::fromTuning(ratios, "Bad"));
}

// A tuning exported and imported again gives a scale space whose notes lie within a
// millionth of a cent of the tuned ones.
void tst_Scala::exportedTuningImportsBack()
{
    // Thirteen ratios give twelve pitches, the last of them a slightly stretched octave, 2.0001,
    // which becomes the period of the scale space.
    const Ratios tuning{1,       1.0666L, 1.1247L, 1.1999L, 1.25L,  1.3348L, 1.4062L,
                        1.4983L, 1.6L,    1.6667L, 1.7777L, 1.875L, 2.0001L};
    const std::optional<ScalaScale> scale = ScalaScale::fromTuning(tuning, "Exported");
    QVERIFY(scale);
    const ScalaReading reading = ScalaScale::fromText(scale->toText());
    QVERIFY(reading.ok());
    const ScalaSizePattern result = reading.scale.toSizePattern();
    QVERIFY(result.ok());
    const ScaleSpace space("Exported", result.sizePattern);
    QCOMPARE(space.noteCount(), 12);
    for (int i = 0; i < 12; ++i) {
        for (int j = i + 1; j <= 12; ++j) {
            const long double expected = centsOf(tuning[j] / tuning[i]);
            // Each end of an interval may be off by 0.0000005 cents from the rounding in the text,
            // so the interval by 0.000001; the limit is twice that. The upper note is the first
            // argument.
            QVERIFY(fabsl(centsOf(space.getIntervalSize(j, i)) - expected) < 2e-6L);
        }
    }
}

// The class is declared in a source file and not in a header, so the moc code has to be included
// here, after the class it refers to.
CORVANTH_TEST_CLASS(tst_Scala)
#include "tst_scala.moc"
