#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ByteBudget;

// A direct-mapped cache of powl(x, e), keyed by the bit patterns of x and e, so a value taken
// from it is the one powl gives. Powers are the largest cost of a tuning (a miss is formed by
// BasePowers::powerOf, some 300 ns, powl 400, on the machine of the figures in model/); the same
// powers recur across note sets, and across the threads of one tuning, which share the cache.
// A new power simply replaces the one in its place. The memo asks it for the powers of branches'
// values: those of direct sizes take less time through BasePowers than a lookup.
//
// What bounds it, measured with bench_powerbound ("12edo", "Benedetti", one thread): the share
// of powers formed again though formed before, at 2^16, 2^18 and 2^20 places, is for 13 notes at
// dial 500 11.4, 3.7 and 0.9 %, at dial 700 33.9, 19.2 and 7.0 %, for 25 notes at dial 500 13.5,
// 9.6 and 4.6 %. The engine starts at 2^18 (NoteTuner says why) and lets the table grow.
//
// A table grows once its misses reach eight times its places, sixteen times larger and up to a
// limit, with the powers it holds: a large table costs the short tunings more in the pages it
// maps than it saves them (2^22 and 2^24 places from the start took 1.16 and 1.40 times as long
// at 13 notes, dial 500, one core), while the long ones form millions of powers again (15 notes
// at dial 800: 17.3 million formed at 2^18 places, for 8.7 million distinct ones). Growing, run
// beside the table of 2^18 places, the CLI took 0.91 to 0.96 of its time at 15 notes, dial 800,
// on one core (the table grows once, to 2^22), and 0.94 at 19 notes, dial 800, on two (twice, to
// 2^24; 139 s against 148 s, peak 4.25 GB against 3.73). 25 notes at dial 700, which forms few
// powers again (7.3 of 54 million on one thread), took the same time, and so did the cases of
// less than a second, where the table does not grow. Growing from 2^16 by fours to 2^20 and
// dropping the old table's powers was tried before and lost more than it gained.
//
// Each place is guarded by a sequence number: a reader that meets a place being written, or
// written meanwhile, takes it as a miss, and a writer that finds it being written leaves it.
class PowerCache
{
public:
    // A table of 2^bits places, none for negative bits, that grows up to 2^maxBits. A larger
    // table takes its bytes from the budget, where one is given, and gives them back when it
    // is replaced; without room there it stays as it is.
    explicit PowerCache(int bits, int maxBits = -1, ByteBudget *budget = nullptr);
    ~PowerCache();
    PowerCache(const PowerCache &) = delete;
    PowerCache &operator=(const PowerCache &) = delete;

    long double power(long double x, long double e);
    // Starts loading the place of powl(x, e), for a power() soon after: a lookup waits for
    // memory most of the time, and several in flight wait once.
    void prefetch(long double x, long double e) const;

    // The size of the table now, as bits of its places; -1 for none.
    int bits() const;

    static std::size_t bytesFor(int bits);
    // A table grows by this many bits at a time.
    static constexpr int growthBits = 4;
    // Misses are counted in batches per thread: the table grows once these reach eight times
    // its places.
    static constexpr std::uint32_t missBatch = 1024;

private:
    // x, e and the power in their ten significant bytes, then the sequence number in the top
    // 16 bits of the last word: 32 bytes, two places to a cache line.
    struct Place
    {
        std::uint64_t words[4];
    };
    struct Table
    {
        Place *places = nullptr;
        std::size_t wrap = 0;
        std::size_t mappedBytes = 0;
        int bits = -1;
        // Whether its bytes were taken from the budget.
        bool budgeted = false;
        ~Table();
    };
    static std::unique_ptr<Table> mapTable(int bits);
    static bool read(Place &place, std::uint64_t (&words)[4]);
    static bool find(Place &place, const std::uint64_t (&key)[3], long double &value);
    static void keep(Place &place, const std::uint64_t (&key)[3], long double value);
    static void copyPowers(Table &from, Table &to);
    void countMiss();
    void grow();

    // Read by every lookup; replaced only by grow(), whose old tables stay mapped (their pages
    // given back) until the cache goes, for the lookups still reading them.
    std::atomic<Table *> current = nullptr;
    int maxBits;
    ByteBudget *budget;
    std::vector<std::unique_ptr<Table>> tables;
    std::atomic<std::uint64_t> misses = 0;
    std::atomic<std::uint64_t> growAt = ~std::uint64_t(0);
    std::atomic_bool growing = false;
};
