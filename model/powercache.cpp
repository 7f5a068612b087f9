#include "model/powercache.h"

#include <cmath>
#include <cstring>

static_assert(sizeof(long double) >= 10, "the x87 80-bit format is assumed");

namespace {

std::uint64_t mantissaOf(long double x)
{
    std::uint64_t m;
    std::memcpy(&m, &x, 8);
    return m;
}

std::uint16_t exponentOf(long double x)
{
    std::uint16_t e;
    std::memcpy(&e, reinterpret_cast<const char *>(&x) + 8, 2);
    return e;
}

// The finaliser of MurmurHash3: every input bit reaches every output bit.
std::uint64_t mixed(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
}

} // namespace

PowerCache::PowerCache(int bits)
    : places(bits < 0 ? 0 : std::size_t(1) << bits), wrap(places.size() - 1)
{
}

std::size_t PowerCache::bytesFor(int bits)
{
    return bits < 0 ? 0 : sizeof(Place) << bits;
}

// A place whose e is +0 is free: powers with e = +0 are not kept.
long double PowerCache::power(long double x, long double e)
{
    const std::uint64_t xm = mantissaOf(x);
    const std::uint64_t em = mantissaOf(e);
    const std::uint32_t exponents = std::uint32_t(exponentOf(x)) << 16 | exponentOf(e);
    if (places.empty() || (em == 0 && (exponents & 0xFFFF) == 0))
        return powl(x, e);
    const std::uint64_t h = mixed(xm ^ mixed(em ^ (std::uint64_t(exponents) << 32)));
    Place &place = places[std::size_t(h) & wrap];
    long double value = 0;
    if (place.xMantissa == xm && place.eMantissa == em && place.exponents == exponents) {
        std::memcpy(&value, &place.valueMantissa, 8);
        std::memcpy(reinterpret_cast<char *>(&value) + 8, &place.valueExponent, 2);
        return value;
    }
    value = powl(x, e);
    place = {xm, em, mantissaOf(value), exponents, exponentOf(value)};
    return value;
}
