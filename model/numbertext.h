#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <string>
#include <string_view>

// Numbers as text, always in the C locale (a full stop as decimal point, no grouping),
// whatever the process's locale is.

// The text printf gives for "%.*Lg" (scientific false) or "%.*Le" (scientific true):
// formatLongDouble(1.5L, 4, true) == "1.5000e+00", formatLongDouble(12000, 4, false) == "1.2e+04".
std::string formatLongDouble(long double value, int precision, bool scientific);

// The text a scale-space file stores and Copy puts on the clipboard: 22 significant digits,
// enough to read an 80-bit long double back bit for bit. 1.5 gives 1.500000000000000000000e+00.
std::string exactLongDoubleText(long double value);

// The longest text exactLongDoubleText gives: sign, 22 digits, point, 'e', sign, 4 digits.
constexpr std::size_t maxExactLongDoubleTextLength = 30;
// Writes exactLongDoubleText(value) at `out`, which has room for maxExactLongDoubleTextLength
// characters, and returns the end of what it wrote; no terminating zero. Sizes from about
// 3e-20 to 1.8e19 take a fast exact way, about ten times quicker than the general one.
char *writeExactLongDoubleText(long double value, char *out);

// Reads a long double by the rules of std::stold: leading white space is skipped, the longest
// prefix that forms a number is used, the rest is ignored; "inf" and "nan" are numbers. Unlike
// std::stold it never looks at the process locale and never throws, and it takes a subnormal
// value as the number it is.
struct LongDoubleReading
{
    long double value = 0;
    bool isNumber = false; // some prefix formed a number
    bool inRange = false;  // ... that neither overflows nor underflows to zero
};
LongDoubleReading readLongDouble(std::string_view text);
LongDoubleReading readLongDouble(QStringView text);

// Display text of a number, always in the C locale: what printf gives for "%.*Lg"
// (scientific false) or "%.*Le" (scientific true). ldtqs(1.5, 4, false) == "1.5",
// ldtqs(701.955, 4, true) == "7.0196e+02", ldtqs(12000, 4, false) == "1.2e+04".
QString ldtqs(const long double &value, const int &precision, const bool &scientific);

// Reads an integer, a simple fraction or a mixed number: "3", "-7", "3/2", "1 1/2", "-2 3/4".
// Each part is a 32-bit integer; a part beyond that range reads as 0, so "3000000000" gives 0
// and "1/99999999999" has a zero denominator. A whole part written "-0" counts as positive:
// "-0 1/2" gives 0.5.
// Throws std::invalid_argument("Invalid fraction format") for any other text and
// std::runtime_error("Denominator cannot be zero").
long double parseFraction(const QString &text);

// Whether parseFraction's pattern matches the text: an integer, a simple fraction or a mixed
// number, with white space around it. Parts beyond 32 bits and zero denominators still match.
bool isFractionText(const QString &text);
