#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// A small direct-mapped cache of powl(x, e), keyed by the bit patterns of x and e, so a value
// taken from it is the one powl gives. powl dominates the cost of a tuning (several hundred
// nanoseconds a call on x87); the same powers recur across note sets, and across the threads
// of one tuning, which share the cache. The table is fixed in size and small enough to stay
// in the processor's cache; a new power simply replaces the one in its place.
//
// What bounds it, measured on "12edo" with "Benedetti" weights, one thread: 13 notes at dial 500
// ask for 130 thousand powers, 83 thousand of them distinct, and the cache answers 37 thousand;
// 25 notes at dial 500 ask for 2.0 million, 1.45 million distinct, answered 0.31 million; 13
// notes at dial 700 ask for 0.99 million, 0.47 million distinct, answered 0.27 million. Most
// powers are formed once, so neither a per-thread front (tried: no change) nor a table of 2^20
// or 2^22 places (tried: slower, from the misses and the pages it touches) pays.
//
// Each place is guarded by a sequence number: a reader that meets a place being written, or
// written meanwhile, takes it as a miss, and a writer that finds it being written leaves it.
class PowerCache
{
public:
    // A table of 2^bits places; none for negative bits.
    explicit PowerCache(int bits);

    long double power(long double x, long double e);

    static std::size_t bytesFor(int bits);

private:
    // x, e and the power in their ten significant bytes, packed into four words.
    struct Place
    {
        std::atomic<std::uint32_t> sequence;
        std::atomic<std::uint64_t> words[4];
    };

    bool find(Place &place, const std::uint64_t (&key)[3], long double &value) const;
    void keep(Place &place, const std::uint64_t (&key)[3], long double value);

    std::unique_ptr<Place[]> places;
    std::size_t wrap = 0;
};
