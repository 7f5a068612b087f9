#include "model/powercache.h"

#include <cmath>
#include <cstring>
#include <limits>

static_assert(std::numeric_limits<long double>::digits != 64 || sizeof(long double) >= 10,
              "the x87 80-bit format takes ten bytes");

namespace {

constexpr std::size_t valueBytes =
    std::numeric_limits<long double>::digits == 64 ? 10 : sizeof(long double);
static_assert(3 * valueBytes <= 32, "x, e and the power fit into four words");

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
{
    if (bits < 0)
        return;
    places = std::make_unique<Place[]>(std::size_t(1) << bits);
    wrap = (std::size_t(1) << bits) - 1;
}

std::size_t PowerCache::bytesFor(int bits)
{
    return bits < 0 ? 0 : sizeof(Place) << bits;
}

// The words of a place hold x and e in their first twenty bytes and the power after them. A
// place whose words are all zero is free: powers of x = +0 to e = +0 are not kept.
long double PowerCache::power(long double x, long double e)
{
    unsigned char bytes[32] = {};
    std::memcpy(bytes, &x, valueBytes);
    std::memcpy(bytes + valueBytes, &e, valueBytes);
    std::uint64_t key[3];
    std::memcpy(key, bytes, sizeof(key));
    if (!places || (key[0] == 0 && key[1] == 0 && key[2] == 0))
        return powl(x, e);
    Place &place = places[mixed(key[0] ^ mixed(key[1] ^ mixed(key[2]))) & wrap];
    long double value;
    if (find(place, key, value))
        return value;
    value = powl(x, e);
    keep(place, key, value);
    return value;
}

bool PowerCache::find(Place &place, const std::uint64_t (&key)[3], long double &value) const
{
    const std::uint32_t before = place.sequence.load(std::memory_order_acquire);
    if (before & 1)
        return false;
    // Acquire loads keep the second look at the sequence after them, and one that meets a
    // writer's word sees that writer's odd sequence: no fence, which x86 would not need
    // anyway and the thread sanitizer cannot follow.
    std::uint64_t words[4];
    for (int w = 0; w < 4; ++w)
        words[w] = place.words[w].load(std::memory_order_acquire);
    if (place.sequence.load(std::memory_order_relaxed) != before)
        return false;
    // The key takes 2 * valueBytes bytes: the last word is shared with the power.
    unsigned char bytes[32];
    std::memcpy(bytes, words, sizeof(bytes));
    unsigned char keyBytes[2 * valueBytes];
    std::memcpy(keyBytes, key, sizeof(keyBytes));
    if (std::memcmp(bytes, keyBytes, sizeof(keyBytes)) != 0)
        return false;
    value = 0;
    std::memcpy(&value, bytes + 2 * valueBytes, valueBytes);
    return true;
}

void PowerCache::keep(Place &place, const std::uint64_t (&key)[3], long double value)
{
    std::uint32_t sequence = place.sequence.load(std::memory_order_relaxed);
    if ((sequence & 1) ||
        !place.sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire))
        return;
    unsigned char bytes[32] = {};
    std::memcpy(bytes, key, 2 * valueBytes);
    std::memcpy(bytes + 2 * valueBytes, &value, valueBytes);
    std::uint64_t words[4];
    std::memcpy(words, bytes, sizeof(words));
    for (int w = 0; w < 4; ++w)
        place.words[w].store(words[w], std::memory_order_release);
    place.sequence.store(sequence + 2, std::memory_order_release);
}
