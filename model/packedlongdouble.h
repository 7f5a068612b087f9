#pragma once

#include <cstddef>
#include <cstring>
#include <limits>

// A long double in its significant bytes only: on x87 the 80-bit value takes 16 bytes in
// memory, 6 of them padding, and the memo's tables are mostly long doubles.
class PackedLongDouble
{
public:
    static constexpr std::size_t significantBytes =
        std::numeric_limits<long double>::digits == 64 ? 10 : sizeof(long double);

    PackedLongDouble() = default;
    PackedLongDouble(long double value) { std::memcpy(bytes, &value, significantBytes); }

    operator long double() const
    {
        long double value = 0;
        std::memcpy(&value, bytes, significantBytes);
        return value;
    }

    // Bit for bit, as far as the value goes: 0 and -0 differ, and a NaN equals itself.
    static bool sameBits(long double a, long double b)
    {
        return std::memcmp(&a, &b, significantBytes) == 0;
    }

private:
    unsigned char bytes[significantBytes] = {};
};
