#include "model/numbertext.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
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
    // strtold needs a terminated string; the views passed here are short.
    const std::string terminated(text);
    char *end = nullptr;
    errno = 0;
    const long double value = strtold_l(terminated.c_str(), &end, cLocale());
    if (end == terminated.c_str())
        return reading;
    reading.isNumber = true;
    reading.value = value;
    const bool overflowOrUnderflow = errno == ERANGE && (std::isinf(value) || value == 0);
    reading.inRange = !overflowOrUnderflow;
    return reading;
}
