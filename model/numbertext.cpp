#include "model/numbertext.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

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
