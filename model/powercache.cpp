#include "model/powercache.h"

#include "model/basepowers.h"
#include "model/bytebudget.h"
#include "model/prefetch.h"

#include <sys/mman.h>

#include <algorithm>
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

bool isFree(const std::uint64_t (&key)[3])
{
    return key[0] == 0 && key[1] == 0 && key[2] == 0;
}

// The key and the power held in a place's words: the key's last word holds the exponent's last
// four bytes, and the power's first four follow them.
void unpack(const std::uint64_t (&words)[4], std::uint64_t (&key)[3], long double &value)
{
    key[0] = words[0];
    key[1] = words[1];
    key[2] = words[2] & 0xFFFFFFFFULL;
    unsigned char bytes[32];
    std::memcpy(bytes, words, sizeof(bytes));
    value = 0;
    std::memcpy(&value, bytes + 2 * valueBytes, valueBytes);
}

[[gnu::always_inline]] inline std::size_t placeOf(const std::uint64_t (&key)[3], std::size_t wrap)
{
    return mixed(key[0] ^ mixed(key[1] ^ mixed(key[2]))) & wrap;
}

} // namespace

// Anonymous pages come zeroed, which leaves every place free. Lookups land on random places of
// a table larger than the processor's second-level cache: on huge pages they miss the cache,
// not the TLB as well.
std::unique_ptr<PowerCache::Table> PowerCache::mapTable(int bits)
{
    auto table = std::make_unique<Table>();
    if (bits < 0 || !x87Format)
        return table;
    const std::size_t bytes = bytesFor(bits);
    const bool huge = bytes >= hugePage;
    const std::size_t mapped = huge ? bytes + hugePage : bytes;
    void *memory =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Without the memory the powers are formed each time: slower, with the same values.
    if (memory == MAP_FAILED)
        return table;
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
    table->places = reinterpret_cast<Place *>(start);
    table->wrap = (std::size_t(1) << bits) - 1;
    table->mappedBytes = bytes;
    table->bits = bits;
    return table;
}

PowerCache::Table::~Table()
{
    if (places)
        munmap(places, mappedBytes);
}

PowerCache::PowerCache(int bits, int maxBits, ByteBudget *budget)
    : maxBits(std::max(bits, maxBits)), budget(budget)
{
    tables.push_back(mapTable(bits));
    Table *first = tables.back().get();
    if (!first->places)
        return;
    current.store(first, std::memory_order_release);
    if (this->maxBits > bits)
        growAt.store(std::uint64_t(8) << bits, std::memory_order_relaxed);
}

PowerCache::~PowerCache() = default;

std::size_t PowerCache::bytesFor(int bits)
{
    return bits < 0 ? 0 : sizeof(Place) << bits;
}

int PowerCache::bits() const
{
    const Table *table = current.load(std::memory_order_acquire);
    return table ? table->bits : -1;
}

void PowerCache::prefetch(long double x, long double e) const
{
    const Table *table = current.load(std::memory_order_acquire);
    if (!table)
        return;
    std::uint64_t key[3];
    keyOf(x, e, key);
    prefetchLine(&table->places[placeOf(key, table->wrap)]);
}

long double PowerCache::power(long double x, long double e)
{
    std::uint64_t key[3];
    keyOf(x, e, key);
    Table *table = current.load(std::memory_order_acquire);
    if (!table || isFree(key))
        return BasePowers::powerOf(x, e);
    Place &place = table->places[placeOf(key, table->wrap)];
    long double value;
    if (find(place, key, value))
        return value;
    value = BasePowers::powerOf(x, e);
    keep(place, key, value);
    countMiss();
    return value;
}

// The words of a place as one writer left them; false while one is writing it.
bool PowerCache::read(Place &place, std::uint64_t (&words)[4])
{
    const std::uint64_t before = word(place.words[3]).load(std::memory_order_acquire);
    if (sequenceOf(before) & 1)
        return false;
    // Acquire loads keep the second look at the sequence after them, and one that meets a
    // writer's word sees that writer's odd sequence: no fence, which x86 would not need
    // anyway and the thread sanitizer cannot follow.
    for (int w = 0; w < 3; ++w)
        words[w] = word(place.words[w]).load(std::memory_order_acquire);
    if (word(place.words[3]).load(std::memory_order_relaxed) != before)
        return false;
    words[3] = before & valueMask;
    return true;
}

bool PowerCache::find(Place &place, const std::uint64_t (&key)[3], long double &value)
{
    std::uint64_t words[4];
    if (!read(place, words))
        return false;
    std::uint64_t held[3];
    long double power;
    unpack(words, held, power);
    if (held[0] != key[0] || held[1] != key[1] || held[2] != key[2])
        return false;
    value = power;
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

// A thread's misses reach the shared count a batch at a time, so that threads forming powers
// at once do not contend for it; which cache a batch is counted in matters only for when a
// table grows.
void PowerCache::countMiss()
{
    thread_local std::uint32_t unreported = 0;
    if (++unreported < missBatch)
        return;
    unreported = 0;
    const std::uint64_t counted =
        misses.fetch_add(missBatch, std::memory_order_relaxed) + missBatch;
    if (counted >= growAt.load(std::memory_order_relaxed))
        grow();
}

// One thread grows the table while the others go on with the old one; the powers they keep
// there meanwhile may miss the copy.
void PowerCache::grow()
{
    if (growing.exchange(true, std::memory_order_acquire))
        return;
    Table *old = current.load(std::memory_order_relaxed);
    const int bits = std::min(old->bits + growthBits, maxBits);
    const std::size_t bytes = bytesFor(bits);
    std::unique_ptr<Table> larger;
    if (bits > old->bits && (!budget || budget->take(bytes))) {
        larger = mapTable(bits);
        larger->budgeted = budget != nullptr;
        if (!larger->places && budget)
            budget->giveBack(bytes);
    }
    const bool grown = larger && larger->places;
    if (grown) {
        copyPowers(*old, *larger);
        current.store(larger.get(), std::memory_order_release);
        tables.push_back(std::move(larger));
        // Lookups still under way read zeros from the old pages, which is a miss.
        madvise(old->places, old->mappedBytes, MADV_DONTNEED);
        if (old->budgeted)
            budget->giveBack(old->mappedBytes);
        misses.store(0, std::memory_order_relaxed);
    }
    const Table *now = current.load(std::memory_order_relaxed);
    growAt.store(grown && now->bits < maxBits ? std::uint64_t(8) << now->bits : ~std::uint64_t(0),
                 std::memory_order_relaxed);
    growing.store(false, std::memory_order_release);
}

void PowerCache::copyPowers(Table &from, Table &to)
{
    for (std::size_t p = 0; p <= from.wrap; ++p) {
        std::uint64_t words[4];
        if (!read(from.places[p], words))
            continue;
        std::uint64_t key[3];
        long double value;
        unpack(words, key, value);
        if (!isFree(key))
            keep(to.places[placeOf(key, to.wrap)], key, value);
    }
}
