#include "model/powercache.h"

#include <sys/mman.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// x, e and the power take ten bytes each in the x87 80-bit format; other formats go without
// the cache.
constexpr bool x87Format = std::numeric_limits<long double>::digits == 64;

constexpr std::size_t valueBytes = 10;
constexpr int sequenceShift = 48;
constexpr std::uint64_t valueMask = (std::uint64_t(1) << sequenceShift) - 1;
constexpr std::size_t hugePage = std::size_t(2) << 20;

// The finaliser of MurmurHash3: every input bit reaches every output bit.
inline std::uint64_t mixed(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
}

std::atomic_ref<std::uint64_t> word(std::uint64_t &w)
{
    return std::atomic_ref<std::uint64_t>(w);
}

std::uint64_t sequenceOf(std::uint64_t last)
{
    return last >> sequenceShift;
}

// The first twenty bytes of a place hold x and e, the power follows them. A place whose words
// are all zero is free: powers of x = +0 to e = +0 are not kept.
[[gnu::always_inline]] inline void keyOf(long double x, long double e, std::uint64_t (&key)[3])
{
    unsigned char bytes[24] = {};
    std::memcpy(bytes, &x, valueBytes);
    std::memcpy(bytes + valueBytes, &e, valueBytes);
    std::memcpy(key, bytes, sizeof(key));
}

[[gnu::always_inline]] inline std::size_t placeOf(const std::uint64_t (&key)[3], std::size_t wrap)
{
    return mixed(key[0] ^ mixed(key[1] ^ mixed(key[2]))) & wrap;
}

} // namespace

// Anonymous pages come zeroed, which leaves every place free. Lookups land on random places of
// a table larger than the processor's second-level cache: on huge pages they miss the cache,
// not the TLB as well.
PowerCache::PowerCache(int bits)
{
    if (bits < 0 || !x87Format)
        return;
    const std::size_t bytes = bytesFor(bits);
    const bool huge = bytes >= hugePage;
    const std::size_t mapped = huge ? bytes + hugePage : bytes;
    void *memory =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Without the memory the powers are formed each time: slower, with the same values.
    if (memory == MAP_FAILED)
        return;
    auto *start = static_cast<unsigned char *>(memory);
    if (huge) {
        // The slack before the first huge page boundary and after the table goes back.
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
        const std::size_t before = (hugePage - address % hugePage) % hugePage;
        if (before > 0)
            munmap(start, before);
        munmap(start + before + bytes, hugePage - before);
        start += before;
        madvise(start, bytes, MADV_HUGEPAGE);
    }
    places = reinterpret_cast<Place *>(start);
    wrap = (std::size_t(1) << bits) - 1;
    mappedBytes = bytes;
}

PowerCache::~PowerCache()
{
    if (places)
        munmap(places, mappedBytes);
}

std::size_t PowerCache::bytesFor(int bits)
{
    return bits < 0 ? 0 : sizeof(Place) << bits;
}

void PowerCache::prefetch(long double x, long double e) const
{
    if (!places)
        return;
    std::uint64_t key[3];
    keyOf(x, e, key);
    __builtin_prefetch(&places[placeOf(key, wrap)]);
}

long double PowerCache::power(long double x, long double e)
{
    std::uint64_t key[3];
    keyOf(x, e, key);
    if (!places || (key[0] == 0 && key[1] == 0 && key[2] == 0))
        return powl(x, e);
    Place &place = places[placeOf(key, wrap)];
    long double value;
    if (find(place, key, value))
        return value;
    value = powl(x, e);
    keep(place, key, value);
    return value;
}

bool PowerCache::find(Place &place, const std::uint64_t (&key)[3], long double &value)
{
    const std::uint64_t before = word(place.words[3]).load(std::memory_order_acquire);
    if (sequenceOf(before) & 1)
        return false;
    // Acquire loads keep the second look at the sequence after them, and one that meets a
    // writer's word sees that writer's odd sequence: no fence, which x86 would not need
    // anyway and the thread sanitizer cannot follow.
    std::uint64_t words[4];
    for (int w = 0; w < 3; ++w)
        words[w] = word(place.words[w]).load(std::memory_order_acquire);
    if (word(place.words[3]).load(std::memory_order_relaxed) != before)
        return false;
    words[3] = before & valueMask;
    // The key takes 2 * valueBytes bytes: the third word is shared with the power.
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
    std::uint64_t last = word(place.words[3]).load(std::memory_order_relaxed);
    const std::uint64_t sequence = sequenceOf(last);
    if ((sequence & 1) ||
        !word(place.words[3])
             .compare_exchange_strong(last, (last & valueMask) | ((sequence + 1) << sequenceShift),
                                      std::memory_order_acquire))
        return;
    unsigned char bytes[32] = {};
    std::memcpy(bytes, key, 2 * valueBytes);
    std::memcpy(bytes + 2 * valueBytes, &value, valueBytes);
    std::uint64_t words[4];
    std::memcpy(words, bytes, sizeof(words));
    for (int w = 0; w < 3; ++w)
        word(place.words[w]).store(words[w], std::memory_order_release);
    const std::uint64_t next = ((sequence + 2) & 0xFFFF) << sequenceShift;
    word(place.words[3]).store(words[3] | next, std::memory_order_release);
}
