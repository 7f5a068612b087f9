#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

// Results remembered by key for the length of one table refresh. A table of 1024 notes over
// "12edo" has a million cells but only some ten thousand distinct sizes, so each text and each
// weight is computed once and equal texts share one string.
//
// It keeps at most maxEntries results. Beyond that it still answers what it holds and computes
// the rest every time: the cells of a scale space with thousands of notes share nothing, and
// remembering them would only cost memory.
//
// A reference returned by get stays valid until the next call of get.
template <typename Key, typename Value, typename Hash> class BoundedMemo
{
public:
    static constexpr std::size_t maxEntries = std::size_t(1) << 17;

    // compute() gives the result for the key when it is not known yet.
    template <typename Compute> Value &get(const Key &key, Compute &&compute)
    {
        if (!buckets.empty()) {
            for (std::size_t i = Hash()(key) & mask();; i = (i + 1) & mask()) {
                Slot &slot = buckets[i];
                if (!slot.used)
                    break;
                if (slot.key == key)
                    return slot.value;
            }
        }
        if (entries == maxEntries) {
            overflow = compute();
            return overflow;
        }
        if (2 * (entries + 1) > buckets.size())
            grow();
        Slot &slot = freeSlot(key);
        slot = Slot{key, compute(), true};
        ++entries;
        return slot.value;
    }

private:
    struct Slot
    {
        Key key{};
        Value value{};
        bool used = false;
    };

    std::size_t mask() const { return buckets.size() - 1; }

    Slot &freeSlot(const Key &key)
    {
        std::size_t i = Hash()(key) & mask();
        while (buckets[i].used)
            i = (i + 1) & mask();
        return buckets[i];
    }

    void grow()
    {
        std::vector<Slot> old = std::exchange(
            buckets, std::vector<Slot>(std::max<std::size_t>(1024, 2 * buckets.size())));
        for (Slot &slot : old) {
            if (slot.used)
                freeSlot(slot.key) = std::move(slot);
        }
    }

    std::vector<Slot> buckets;
    std::size_t entries = 0;
    Value overflow{};
};

// A long double by its exact bits: -0 and 0 stay apart (their texts differ), and a NaN finds
// itself again.
struct NumberKey
{
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    static NumberKey of(long double value)
    {
        // The x87 format fills 10 of its 16 bytes; the padding holds whatever was there.
        constexpr std::size_t significant =
            std::numeric_limits<long double>::digits == 64 ? 10 : sizeof(long double);
        static_assert(sizeof(long double) <= 2 * sizeof(std::uint64_t));
        unsigned char bytes[2 * sizeof(std::uint64_t)] = {};
        std::memcpy(bytes, &value, significant);
        NumberKey key;
        std::memcpy(&key.low, bytes, sizeof key.low);
        std::memcpy(&key.high, bytes + sizeof key.low, sizeof key.high);
        return key;
    }

    bool operator==(const NumberKey &other) const = default;
};

// Mixes 64 bits so that keys differing in a few low mantissa bits spread over the table.
inline std::size_t mixBits(std::uint64_t h)
{
    h ^= h >> 31;
    h *= 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    return std::size_t(h ^ (h >> 32));
}

struct NumberKeyHash
{
    std::size_t operator()(const NumberKey &key) const
    {
        return mixBits(key.low ^ (key.high * 0xD6E8FEB86659FD93ULL));
    }
};

// A cell of the interval table by what decides its size: ScaleSpace computes a size from the
// two base notes and the number of repetitions between them alone, so cells a whole number of
// repetitions apart share it bit for bit, and powl makes it worth asking only once.
struct SpanKey
{
    int fromBase = 0;
    int toBase = 0;
    int repetitions = 0;

    // The cell from note `from` up to note `to` (both 0 or more) of a scale space of `notes`
    // notes; one key for every cell when there are none.
    static SpanKey of(int from, int to, int notes)
    {
        if (notes == 0)
            return {};
        return {from % notes, to % notes, to / notes - from / notes};
    }

    bool operator==(const SpanKey &other) const = default;
};

struct SpanKeyHash
{
    std::size_t operator()(const SpanKey &key) const
    {
        return mixBits((std::uint64_t(std::uint32_t(key.fromBase)) << 40) ^
                       (std::uint64_t(std::uint32_t(key.toBase)) << 20) ^
                       std::uint32_t(key.repetitions));
    }
};
