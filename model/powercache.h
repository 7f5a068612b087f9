#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// A direct-mapped cache of powl(x, e), keyed by the bit patterns of x and e, so a value taken
// from it is the one powl gives. powl dominates the cost of a tuning (600 to 800 ns a call
// through glibc's accurate helper); the same powers recur across note sets, and across the
// threads of one tuning, which share the cache. A new power simply replaces the one in its
// place.
//
// What bounds it, measured with bench_powerbound ("12edo", "Benedetti", one thread): the share
// of powers formed again though formed before, at 2^16, 2^18 and 2^20 places, is for 13 notes at
// dial 500 11.4, 3.7 and 0.9 %, at dial 700 33.9, 19.2 and 7.0 %, for 25 notes at dial 500 13.5,
// 9.6 and 4.6 %. The engine takes 2^18 (NoteTuner says why). Growing the table as powers are
// formed (tried: 2^16 by fours to 2^20, the old tables dropped) lost more to the powers the old
// table held than it gained.
//
// Each place is guarded by a sequence number: a reader that meets a place being written, or
// written meanwhile, takes it as a miss, and a writer that finds it being written leaves it.
class PowerCache
{
public:
    // A table of 2^bits places; none for negative bits.
    explicit PowerCache(int bits);
    ~PowerCache();
    PowerCache(const PowerCache &) = delete;
    PowerCache &operator=(const PowerCache &) = delete;

    long double power(long double x, long double e);
    // Starts loading the place of powl(x, e), for a power() soon after: a lookup waits for
    // memory most of the time, and several in flight wait once.
    void prefetch(long double x, long double e) const;

    static std::size_t bytesFor(int bits);

private:
    // x, e and the power in their ten significant bytes, then the sequence number in the top
    // 16 bits of the last word: 32 bytes, two places to a cache line.
    struct Place
    {
        std::uint64_t words[4];
    };
    static bool find(Place &place, const std::uint64_t (&key)[3], long double &value);
    static void keep(Place &place, const std::uint64_t (&key)[3], long double value);

    Place *places = nullptr;
    std::size_t wrap = 0;
    std::size_t mappedBytes = 0;
};
