#include "model/scalascale.h"

#include "model/interval.h"
#include "model/numbertext.h"
#include "model/writetarget.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThreadPool>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

using Pitch = ScalaScale::Pitch;

// Pitch

std::optional<Pitch> Pitch::fromCents(long double cents)
{
    if (!std::isfinite(cents) || !std::isnormal(exp2l(cents / 1200)))
        return std::nullopt;
    Pitch pitch;
    pitch.pitchForm = Form::Cents;
    pitch.centsValue = cents;
    return pitch;
}

std::optional<Pitch> Pitch::fromRatio(std::uint64_t numerator, std::uint64_t denominator)
{
    if (numerator == 0 || denominator == 0)
        return std::nullopt;
    Pitch pitch;
    pitch.ratioNumerator = numerator;
    pitch.ratioDenominator = denominator;
    return pitch;
}

long double Pitch::cents() const
{
    if (pitchForm == Form::Cents)
        return centsValue;
    return 1200 * log2l(ratio());
}

long double Pitch::ratio() const
{
    if (pitchForm == Form::Cents)
        return exp2l(centsValue / 1200);
    return static_cast<long double>(ratioNumerator) / static_cast<long double>(ratioDenominator);
}

// ScalaError

QString ScalaError::message() const
{
    if (line == 0)
        return reason;
    return QStringLiteral("line %1: \"%2\": %3").arg(line).arg(text, reason);
}

// Reading

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isAllDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!isAsciiDigit(c))
            return false;
    }
    return true;
}

// The value of a run of decimal digits; nothing when it does not fit in 64 bits.
std::optional<std::uint64_t> digitsValue(QStringView digits)
{
    constexpr std::uint64_t highest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        const unsigned digit = c.unicode() - u'0';
        if (value > (highest - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The lines of a text, split at LF, CRLF or CR. A line end at the very end opens no further
// line.
std::vector<QStringView> splitLines(QStringView text)
{
    std::vector<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r')
            continue;
        lines.push_back(text.sliced(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.sliced(start));
    return lines;
}

// Only the first token of a count or pitch line counts: labels and comments may follow.
QStringView firstToken(QStringView line)
{
    qsizetype start = 0;
    while (start < line.size() && line[start].isSpace())
        ++start;
    qsizetype end = start;
    while (end < line.size() && !line[end].isSpace())
        ++end;
    return line.sliced(start, end - start);
}

// The index of the first line from `from` on that is not a comment; lines.size() when none.
std::size_t nextContentLine(const std::vector<QStringView> &lines, std::size_t from)
{
    while (from < lines.size() && lines[from].startsWith(u'!'))
        ++from;
    return from;
}

struct PitchReading
{
    Pitch pitch;
    QString error;
};

PitchReading pitchError(const char *reason)
{
    return {Pitch(), QString::fromLatin1(reason)};
}

// [sign] digits "." digits, with a digit on at least one side of the point: "408." and "-.5"
// are cents, "1.5e3" and "." are not.
PitchReading readCents(QStringView token)
{
    QStringView body = token;
    if (body.startsWith(u'-') || body.startsWith(u'+'))
        body = body.sliced(1);
    const qsizetype point = body.indexOf(u'.');
    const QStringView whole = body.first(point);
    const QStringView fraction = body.sliced(point + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return pitchError("not a pitch");
    if ((!whole.isEmpty() && !isAllDigits(whole)) ||
        (!fraction.isEmpty() && !isAllDigits(fraction)))
        return pitchError("not a pitch");
    const std::optional<Pitch> pitch = Pitch::fromCents(readLongDouble(token).value);
    if (!pitch)
        return pitchError("out of range");
    return {*pitch, {}};
}

// [sign] n or [sign] n/[-]d. A minus sign makes the ratio negative, which no pitch is.
PitchReading readRatio(QStringView token)
{
    QStringView body = token;
    bool negative = false;
    if (body.startsWith(u'-') || body.startsWith(u'+')) {
        negative = body.startsWith(u'-');
        body = body.sliced(1);
    }
    const qsizetype slash = body.indexOf(u'/');
    const QStringView numeratorText = slash < 0 ? body : body.first(slash);
    QStringView denominatorText = slash < 0 ? QStringView(u"1") : body.sliced(slash + 1);
    if (denominatorText.startsWith(u'-')) {
        negative = true;
        denominatorText = denominatorText.sliced(1);
    }
    if (!isAllDigits(numeratorText) || !isAllDigits(denominatorText))
        return pitchError("not a pitch");
    const std::optional<std::uint64_t> numerator = digitsValue(numeratorText);
    const std::optional<std::uint64_t> denominator = digitsValue(denominatorText);
    if (!numerator || !denominator)
        return pitchError("term too large");
    if (*denominator == 0)
        return pitchError("zero denominator");
    if (*numerator == 0)
        return pitchError("zero ratio");
    if (negative)
        return pitchError("negative ratio");
    return {*Pitch::fromRatio(*numerator, *denominator), {}};
}

PitchReading readPitch(QStringView token)
{
    if (token.isEmpty())
        return pitchError("missing pitch");
    if (token.contains(u'.'))
        return readCents(token);
    return readRatio(token);
}

ScalaReading readingError(std::size_t lineIndex, QStringView text, const QString &reason)
{
    ScalaReading reading;
    reading.error = {int(lineIndex + 1), text.toString(), reason};
    return reading;
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

ScalaError fileError(const char *verb, const QString &path, const QString &reason)
{
    return {
        0,
        {},
        QStringLiteral("cannot %1 \"%2\": %3").arg(QLatin1String(verb), fileNameOf(path), reason)};
}

} // namespace

ScalaReading ScalaScale::fromText(const QByteArray &text)
{
    QByteArrayView bytes(text);
    // Editors on Windows save "Unicode" text as UTF-16 with a byte-order mark.
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        const bool littleEndian = encoding == QStringConverter::Utf16LE;
        if (bytes.startsWith(littleEndian ? "\xFF\xFE" : "\xFE\xFF")) {
            QStringDecoder decoder(encoding);
            const QString decoded = decoder(bytes.sliced(2));
            if (decoder.hasError() || bytes.size() % 2 != 0)
                return {{}, {0, {}, QStringLiteral("not UTF-16 text")}};
            return fromString(decoded);
        }
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // No text file holds a NUL: UTF-16 or UTF-32 without a mark, or no text at all.
    if (bytes.contains('\0'))
        return {{}, {0, {}, QStringLiteral("not UTF-8 text")}};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(bytes);
    if (decoder.hasError())
        return fromString(QString::fromLatin1(bytes));
    return fromString(decoded);
}

ScalaReading ScalaScale::fromString(const QString &text)
{
    const std::vector<QStringView> lines = splitLines(text);
    ScalaReading reading;

    std::size_t line = nextContentLine(lines, 0);
    if (line == lines.size())
        return readingError(line, {}, QStringLiteral("missing description"));
    reading.scale.description = lines[line].toString();

    const std::size_t countLine = nextContentLine(lines, line + 1);
    if (countLine == lines.size())
        return readingError(countLine, {}, QStringLiteral("missing pitch count"));
    const QStringView countText = firstToken(lines[countLine]);
    if (!isAllDigits(countText))
        return readingError(countLine, countText, QStringLiteral("not a pitch count"));
    const std::optional<std::uint64_t> count = digitsValue(countText);
    if (!count)
        return readingError(countLine, countText, QStringLiteral("count too large"));

    // The count comes from the file: the pitches grow one line at a time, never by the count.
    line = countLine;
    while (reading.scale.pitches.size() < *count) {
        line = nextContentLine(lines, line + 1);
        if (line == lines.size()) {
            const auto reason = QStringLiteral("count larger than the %1 pitch lines that follow");
            return readingError(countLine, countText, reason.arg(reading.scale.pitches.size()));
        }
        const QStringView token = firstToken(lines[line]);
        const PitchReading pitch = readPitch(token);
        if (!pitch.error.isEmpty())
            return readingError(line, token, pitch.error);
        reading.scale.pitches.push_back(pitch.pitch);
    }
    return reading;
}

ScalaReading ScalaScale::fromFile(const QString &path)
{
    const QFileInfo info(path);
    // A pipe or a device could block or never end.
    if (info.exists() && !info.isFile())
        return {{}, fileError("read", path, QStringLiteral("not a regular file"))};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, fileError("read", path, file.errorString())};
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {{}, fileError("read", path, file.errorString())};
    ScalaReading reading = fromText(text);
    // An encoding that is refused concerns the whole file.
    if (reading.error.isError() && reading.error.line == 0)
        reading.error = fileError("read", path, reading.error.reason);
    return reading;
}

// Writing

namespace {

// A line of a .scl file holds no line end.
QString oneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// The description line must not be empty nor read as a comment.
QString writableDescription(const QString &description)
{
    QString text = oneLine(description);
    if (text.startsWith(u'!')) {
        qsizetype start = 0;
        while (start < text.size() && (text[start] == u'!' || text[start].isSpace()))
            ++start;
        text.remove(0, start);
    }
    if (text.trimmed().isEmpty())
        return QStringLiteral("Untitled scale");
    return text;
}

// Cents keep their point and six decimals, a thousandth of a cent with room to spare;
// ratios are n/d.
QByteArray pitchText(const Pitch &pitch)
{
    if (pitch.form() == Pitch::Form::Ratio)
        return QByteArray::number(quint64(pitch.numerator())) + '/' +
               QByteArray::number(quint64(pitch.denominator()));
    // Valid cents lie within about ±2e7, so the buffer holds any of them.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, pitch.cents(), std::chars_format::fixed, 6);
    return QByteArray(buffer, result.ptr - buffer);
}

} // namespace

QByteArray ScalaScale::toText(const QString &fileName) const
{
    QByteArray text;
    if (!fileName.isEmpty())
        text += "! " + oneLine(fileName).toUtf8() + "\n!\n";
    text += writableDescription(description).toUtf8() + '\n';
    text += ' ' + QByteArray::number(quint64(pitches.size())) + "\n!\n";
    for (const Pitch &pitch : pitches)
        text += ' ' + pitchText(pitch) + '\n';
    return text;
}

ScalaError ScalaScale::toFile(const QString &path) const
{
    // QSaveFile would rename its new file over a device or a FIFO.
    if (const QString problem = writeTargetProblem(path); !problem.isEmpty())
        return fileError("write", path, problem);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fileError("write", path, file.errorString());
    file.write(toText(fileNameOf(path)));
    if (!file.commit())
        return fileError("write", path, file.errorString());
    return {};
}

// From tunings and to scale spaces

std::optional<ScalaScale> ScalaScale::fromTuning(const std::vector<long double> &ratios,
                                                 const QString &description)
{
    ScalaScale scale;
    scale.description = description;
    for (std::size_t k = 1; k < ratios.size(); ++k) {
        if (!(ratios[k] > 0) || !std::isnormal(ratios[k]))
            return std::nullopt;
        const std::optional<Pitch> pitch = Pitch::fromCents(1200 * log2l(ratios[k]));
        if (!pitch)
            return std::nullopt;
        scale.pitches.push_back(*pitch);
    }
    return scale;
}

namespace {

// The ratio from one pitch up to another. Two ratios are divided through their exact cross
// products, so that 5/3 over 4/3 is the nearest long double to 5/4 (exactly 1.25).
long double intervalSize(const Pitch &from, const Pitch &to)
{
    if (from.form() == Pitch::Form::Ratio && to.form() == Pitch::Form::Ratio) {
        using Wide = unsigned __int128;
        const Wide up = Wide(to.numerator()) * from.denominator();
        const Wide down = Wide(to.denominator()) * from.numerator();
        return static_cast<long double>(up) / static_cast<long double>(down);
    }
    if (from.form() == Pitch::Form::Cents && to.form() == Pitch::Form::Cents)
        return exp2l((to.cents() - from.cents()) / 1200);
    return to.ratio() / from.ratio();
}

} // namespace

ScalaSizePattern ScalaScale::toSizePattern() const
{
    const std::size_t n = pitches.size();
    if (n == 0)
        return {{}, {0, {}, QStringLiteral("the scale has no pitches")}};
    if (n > maxScaleSpaceNotes) {
        const auto reason = QStringLiteral("the scale has %1 pitches, more than the %2 notes a "
                                           "scale space can hold");
        return {{}, {0, {}, reason.arg(n).arg(maxScaleSpaceNotes)}};
    }
    const auto note = [this](std::size_t k) {
        return k == 0 ? Pitch() : pitches[k - 1];
    };
    ScalaSizePattern result;
    result.sizePattern.resize(n);
    const auto fillRow = [&result, &note, n](std::size_t i) {
        std::vector<long double> &row = result.sizePattern[i];
        row.reserve(n - i);
        // Pitches far apart in cents can give a quotient beyond the range of a size.
        for (std::size_t j = i + 1; j <= n; ++j)
            row.push_back(clampToNormalRange(intervalSize(note(i), note(j))));
    };
    // The largest scale has 8 million cells, a logarithm or a power each: rows are shared out
    // among the cores, row i to worker i mod workers so that long and short rows mix. A pool
    // of its own, since the global one may be busy with a tuning.
    constexpr std::size_t worthSharing = 256;
    if (n < worthSharing) {
        for (std::size_t i = 0; i < n; ++i)
            fillRow(i);
        return result;
    }
    QThreadPool pool;
    const std::size_t workers = std::size_t(std::max(1, pool.maxThreadCount()));
    for (std::size_t worker = 0; worker < workers; ++worker) {
        pool.start([&fillRow, worker, workers, n] {
            for (std::size_t i = worker; i < n; i += workers)
                fillRow(i);
        });
    }
    pool.waitForDone();
    return result;
}
