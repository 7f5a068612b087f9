#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

// One result per long double, keyed by the number's exact bits, for the length of one table
// refresh. A table of 1024 notes over "12edo" has a million cells but only some ten thousand
// distinct sizes, so each text and each function weight is computed once, and equal texts
// share one string. Equal bits give equal results because everything memoised here is a pure
// function of its number; -0 and 0 are kept apart, as their texts differ.
template <typename T> class ValueMemo
{
public:
    template <typename Compute> const T &get(long double value, Compute &&compute)
    {
        const Key key = keyOf(value);
        auto found = entries.find(key);
        if (found == entries.end())
            found = entries.emplace(key, compute(value)).first;
        return found->second;
    }

private:
    struct Key
    {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        bool operator==(const Key &other) const = default;
    };

    struct KeyHash
    {
        std::size_t operator()(const Key &key) const
        {
            std::uint64_t h = key.low * 0x9E3779B97F4A7C15ULL ^ key.high;
            h ^= h >> 29;
            h *= 0xBF58476D1CE4E5B9ULL;
            return std::size_t(h ^ (h >> 32));
        }
    };

    static Key keyOf(long double value)
    {
        // The x87 format fills 10 of its 16 bytes; the padding holds whatever was there.
        constexpr std::size_t significant =
            std::numeric_limits<long double>::digits == 64 ? 10 : sizeof(long double);
        static_assert(sizeof(long double) <= sizeof(Key));
        unsigned char bytes[sizeof(Key)] = {};
        std::memcpy(bytes, &value, significant);
        Key key;
        std::memcpy(&key.low, bytes, sizeof key.low);
        std::memcpy(&key.high, bytes + sizeof key.low, sizeof key.high);
        return key;
    }

    std::unordered_map<Key, T, KeyHash> entries;
};
