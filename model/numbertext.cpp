#include "model/numbertext.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdexcept>

#include <QRegularExpression>

std::string formatLongDouble(long double value, int precision, bool scientific)
{
    // The longest text: sign, 1 digit, point, up to a few thousand digits and a 5-digit exponent.
    char buffer[5000];
    if (precision < 0)
        precision = 6;
    if (precision > 4900)
        precision = 4900;
    const auto format = scientific ? std::chars_format::scientific : std::chars_format::general;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, result.ptr);
}

std::string exactLongDoubleText(long double value)
{
    return formatLongDouble(value, 21, true);
}

namespace {

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

LongDoubleReading readLongDouble(std::string_view text)
{
    LongDoubleReading reading;
    // strtold needs a terminated string. The texts read here are short: a file's cells, an
    // entry, a clipboard field; longer ones take the slow way.
    char shortText[128];
    std::string longText;
    const char *start = shortText;
    if (text.size() < sizeof shortText) {
        std::memcpy(shortText, text.data(), text.size());
        shortText[text.size()] = '\0';
    } else {
        longText.assign(text);
        start = longText.c_str();
    }
    char *end = nullptr;
    errno = 0;
    const long double value = strtold_l(start, &end, cLocale());
    if (end == start)
        return reading;
    reading.isNumber = true;
    reading.value = value;
    const bool overflowOrUnderflow = errno == ERANGE && (std::isinf(value) || value == 0);
    reading.inRange = !overflowOrUnderflow;
    return reading;
}

LongDoubleReading readLongDouble(QStringView text)
{
    // A number is ASCII: what follows its first other character can not belong to it.
    char shortText[128];
    std::size_t length = 0;
    while (length < std::size_t(text.size()) && length < sizeof shortText) {
        const char16_t unit = text[qsizetype(length)].unicode();
        if (unit == 0 || unit > 0x7f)
            break;
        shortText[length++] = char(unit);
    }
    if (length == sizeof shortText)
        return readLongDouble(std::string_view(text.toUtf8().toStdString()));
    return readLongDouble(std::string_view(shortText, length));
}

namespace {

const QRegularExpression &fractionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(-?\\d+)(?:\\s+(\\d+)/(\\d+)|/(\\d+))?\\s*$"));
    return pattern;
}

// The pattern guarantees the digits, so a part beyond 32 bits is the only way to fail.
std::int64_t fractionPart(const QRegularExpressionMatch &match, int capture)
{
    bool ok = false;
    const int value = match.capturedView(capture).toInt(&ok, 10);
    return ok ? value : 0;
}

std::int64_t fractionDenominator(const QRegularExpressionMatch &match, int capture)
{
    const std::int64_t denominator = fractionPart(match, capture);
    if (denominator == 0)
        throw std::runtime_error("Denominator cannot be zero");
    return denominator;
}

} // namespace

QString ldtqs(const long double &value, const int &precision, const bool &scientific)
{
    const std::string text = formatLongDouble(value, precision, scientific);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

long double parseFraction(const QString &text)
{
    const QRegularExpressionMatch match = fractionPattern().match(text.trimmed());
    if (!match.hasMatch())
        throw std::invalid_argument("Invalid fraction format");
    const std::int64_t whole = fractionPart(match, 1);
    if (!match.capturedView(2).isEmpty() && !match.capturedView(3).isEmpty()) {
        const std::int64_t numerator = fractionPart(match, 2);
        const std::int64_t denominator = fractionDenominator(match, 3);
        // 64 bits hold W * D + N for any 32-bit parts.
        const std::int64_t top =
            whole < 0 ? whole * denominator - numerator : whole * denominator + numerator;
        return static_cast<long double>(top) / static_cast<long double>(denominator);
    }
    if (!match.capturedView(4).isEmpty())
        return static_cast<long double>(whole) /
               static_cast<long double>(fractionDenominator(match, 4));
    return static_cast<long double>(whole);
}

bool isFractionText(const QString &text)
{
    return fractionPattern().match(text).hasMatch();
}
