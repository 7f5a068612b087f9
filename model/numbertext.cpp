#include "model/numbertext.h"

#include <array>
#include <cerrno>
#include <cfloat>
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

namespace {

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
constexpr bool extendedLongDouble = true;
#else
constexpr bool extendedLongDouble = false;
#endif

using UInt128 = unsigned __int128;

// 10^p for p = 0 ... 41 in three 64-bit words, least significant first: 10^41 < 2^137.
struct PowerOfTen
{
    std::uint64_t words[3];
};

constexpr std::array<PowerOfTen, 42> powersOfTen()
{
    std::array<PowerOfTen, 42> table{};
    PowerOfTen power{{1, 0, 0}};
    for (PowerOfTen &entry : table) {
        entry = power;
        std::uint64_t carry = 0;
        for (std::uint64_t &word : power.words) {
            const UInt128 product = UInt128(word) * 10 + carry;
            word = std::uint64_t(product);
            carry = std::uint64_t(product >> 64);
        }
    }
    return table;
}

constexpr std::array<PowerOfTen, 42> tenToThe = powersOfTen();
constexpr UInt128 tenTo21 = UInt128(1'000'000'000'000'000'000ull) * 1000;
constexpr UInt128 tenTo22 = tenTo21 * 10;
constexpr std::uint64_t tenTo16 = 10'000'000'000'000'000ull;

void writeDigits(std::uint64_t value, int count, char *end)
{
    for (int i = 0; i < count; ++i) {
        *--end = char('0' + value % 10);
        value /= 10;
    }
}

// The text of "%.21Le" for a normal x87 long double m * 2^e with -128 <= e <= 0, worked out
// exactly in integers: the 22 leading digits of m * 10^p / 2^-e, rounded half to even on the
// exact remainder as printf does. nullptr for any other value, which takes the general way.
char *writeFastExactText(long double value, char *out)
{
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof value);
    std::uint64_t mantissa = 0;
    std::uint16_t signAndExponent = 0;
    std::memcpy(&mantissa, bytes, sizeof mantissa);
    std::memcpy(&signAndExponent, bytes + sizeof mantissa, sizeof signAndExponent);
    const int biasedExponent = signAndExponent & 0x7fff;
    const int exponent2 = biasedExponent - 16383 - 63;
    // Zero, subnormals, unnormals, infinities and NaN have no leading mantissa bit.
    if (!(mantissa >> 63) || biasedExponent == 0x7fff || exponent2 < -128 || exponent2 > 0)
        return nullptr;
    if (signAndExponent & 0x8000)
        *out++ = '-';

    // floor(log10(2^(e + 63))) <= the value's decimal exponent <= that + 1: 10^p scales the
    // value to 22 or 23 integer digits. 78913 / 2^18 is log10(2) close enough for |e| < 1650.
    const int estimate = ((exponent2 + 63) * 78913) >> 18;
    const int p = 21 - estimate;
    std::uint64_t product[6] = {};
    std::uint64_t carry = 0;
    for (int i = 0; i < 3; ++i) {
        const UInt128 part = UInt128(mantissa) * tenToThe[std::size_t(p)].words[i] + carry;
        product[i] = std::uint64_t(part);
        carry = std::uint64_t(part >> 64);
    }
    product[3] = carry;

    // The integer part of product / 2^shift, and what its fraction is against one half.
    const int shift = -exponent2;
    const int word = shift / 64;
    const int bit = shift % 64;
    std::uint64_t low = product[word];
    std::uint64_t high = product[word + 1];
    if (bit != 0) {
        low = (low >> bit) | (product[word + 1] << (64 - bit));
        high = (high >> bit) | (product[word + 2] << (64 - bit));
    }
    UInt128 digits = (UInt128(high) << 64) | low;
    bool half = false;
    bool belowHalf = false;
    if (shift > 0) {
        const int halfBit = shift - 1;
        half = (product[halfBit / 64] >> (halfBit % 64)) & 1;
        for (int i = 0; i < halfBit / 64; ++i)
            belowHalf = belowHalf || product[i] != 0;
        belowHalf =
            belowHalf || (product[halfBit / 64] & ((std::uint64_t(1) << (halfBit % 64)) - 1)) != 0;
    }

    int exponent10 = 0;
    bool roundUp = false;
    if (digits >= tenTo22) {
        const int dropped = int(digits % 10);
        digits /= 10;
        roundUp = dropped > 5 || (dropped == 5 && (half || belowHalf || (digits & 1)));
        exponent10 = 22 - p;
    } else {
        roundUp = half && (belowHalf || (digits & 1));
        exponent10 = 21 - p;
    }
    if (roundUp && ++digits == tenTo22) {
        digits = tenTo21;
        ++exponent10;
    }

    // 10^21 <= digits < 10^22: six leading digits, then sixteen.
    const auto leading = std::uint64_t(digits / tenTo16);
    out[0] = char('0' + leading / 100000);
    out[1] = '.';
    writeDigits(leading % 100000, 5, out + 7);
    writeDigits(std::uint64_t(digits % tenTo16), 16, out + 23);
    out[23] = 'e';
    out[24] = exponent10 < 0 ? '-' : '+';
    const int magnitude = exponent10 < 0 ? -exponent10 : exponent10;
    out[25] = char('0' + magnitude / 10);
    out[26] = char('0' + magnitude % 10);
    return out + 27;
}

} // namespace

char *writeExactLongDoubleText(long double value, char *out)
{
    if constexpr (extendedLongDouble) {
        if (char *end = writeFastExactText(value, out))
            return end;
    }
    return std::to_chars(out, out + maxExactLongDoubleTextLength, value,
                         std::chars_format::scientific, 21)
        .ptr;
}

std::string exactLongDoubleText(long double value)
{
    char buffer[maxExactLongDoubleTextLength];
    return std::string(buffer, writeExactLongDoubleText(value, buffer));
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
