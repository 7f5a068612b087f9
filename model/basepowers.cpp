// The table and the steps of log2OfBase and powerFromLog follow glibc's
// sysdeps/x86/fpu/powl_helper.c (Copyright (C) 2012-2022 Free Software Foundation, Inc.,
// LGPL-2.1-or-later), as they must to give its bits.

#include "model/basepowers.h"

#include "model/packedlongdouble.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>

namespace {

// The layout glibc's helper relies on: the x87 extended format, on an x87.
#if defined(__x86_64__) || defined(__i386__)
constexpr bool x87 = std::numeric_limits<long double>::digits == 64;
#else
constexpr bool x87 = false;
#endif

// -log(k/16) for k from 12 to 24, in a high and a low part: glibc's table.
struct LogParts
{
    long double high;
    long double low;
};
constexpr LogParts logTable[] = {
    {0x4.9a58844d36e49e1p-4L, -0x1.0522624fd558f574p-68L},
    {0x3.527da7915b3c6de4p-4L, 0x1.7d4ef4b901b99b9ep-68L},
    {0x2.22f1d044fc8f7bc8p-4L, -0x1.8e97c071a42fc388p-68L},
    {0x1.08598b59e3a0688ap-4L, 0x3.fd9bf503372c12fcp-72L},
    {-0x0p+0L, 0x0p+0L},
    {-0xf.85186008b15330cp-8L, 0x1.9b47488a6687672cp-72L},
    {-0x1.e27076e2af2e5e9ep-4L, -0xa.87ffe1fe9e155dcp-72L},
    {-0x2.bfe60e14f27a791p-4L, 0x1.83bebf1bdb88a032p-68L},
    {-0x3.91fef8f353443584p-4L, -0xb.b03de5ff734495cp-72L},
    {-0x4.59d72aeae98380e8p-4L, 0xc.e0aa3be4747dc1p-72L},
    {-0x5.1862f08717b09f4p-4L, -0x2.decdeccf1cd10578p-68L},
    {-0x5.ce75fdaef401a738p-4L, -0x9.314feb4fbde5aaep-72L},
    {-0x6.7cc8fb2fe612fcbp-4L, 0x2.5ca2642feb779f98p-68L},
};

// log2(e): its top 32 bits, and the rest rounded to 64 bits.
constexpr long double log2eHigh = 0x1.71547652p+0L;
constexpr long double log2eLow = 0xb.82fe1777d0ffda1p-36L;
constexpr long double log2e = M_LOG2El;

// The high and low 32 bits of the significand, as glibc's word macros name them.
struct Words
{
    std::uint32_t low;
    std::uint32_t high;
};

Words wordsOf(long double v)
{
    Words words;
    std::memcpy(&words, &v, sizeof words);
    return words;
}

long double withWords(long double v, Words words)
{
    std::memcpy(&v, &words, sizeof words);
    return v;
}

// hi + lo + x as a new pair, in glibc's order of operations.
void accumulate(long double &hi, long double &lo, long double x)
{
    const long double thi = hi + x;
    const long double tlo = (hi - thi) + x + lo;
    hi = thi + tlo;
    lo = (thi - hi) + tlo;
}

long double log2OnePlus(long double v)
{
    long double result;
#if defined(__x86_64__) || defined(__i386__)
    asm("fyl2xp1" : "=t"(result) : "0"(v), "u"(1.0L) : "st(1)");
#else
    result = std::log1p(v) * log2e;
#endif
    return result;
}

// log2(x) for a positive finite x, as glibc's powl helper computes it before it multiplies by
// the exponent: the same operations in the same order, so that the same bits come out.
void log2OfBase(long double x, long double &high, long double &low)
{
    int exponent = 0;
    long double frac = frexpl(x, &exponent);
    if (frac <= 0x0.aaaaaaaaaaaaaaaap0L) {
        frac *= 2.0;
        exponent--;
    }
    const int k = int((16.0L / frac) + 0.5L);
    long double logHigh = logTable[k - 12].high;
    long double logLow = logTable[k - 12].low;
    long double fracLow = 0.0L;
    if (k != 16) {
        fracLow = frac;
        Words words = wordsOf(frac);
        words.low &= 0xffffffe0;
        frac = withWords(frac, words);
        fracLow -= frac;
        fracLow /= frac;
        frac *= k / 16.0L;
    }

    const long double w = frac - 1;
    Words wWords = wordsOf(w);
    wWords.high &= 0xffff0000;
    wWords.low = 0;
    const long double wHigh = withWords(w, wWords);
    const long double wLow = w - wHigh;
    long double wp = wHigh;
    accumulate(logHigh, logLow, wp);
    wp *= -wHigh;
    accumulate(logHigh, logLow, wp / 2.0L);
    wp *= -wHigh;
    accumulate(logHigh, logLow, wp * 0x0.5555p0L);
    accumulate(logHigh, logLow, wp * 0x0.5555555555555555p-16L);
    wp *= -wHigh;
    accumulate(logHigh, logLow, wp / 4.0L);
    // Unrolled, the divisors are constants and the sums stay on the x87 stack, where the loop
    // kept one in memory: powerOf took 311 to 332 ns a power, not 493, in a row of random ones.
#pragma GCC unroll 13
    for (int i = 5; i <= 17; i++) {
        wp *= -wHigh;
        accumulate(logHigh, logLow, wp / i);
    }

    Words logWords = wordsOf(logHigh);
    logWords.low = 0;
    const long double logHigh32 = withWords(logHigh, logWords);
    const long double logLow64 = (logHigh - logHigh32) + logLow;
    const long double log2High1 = logHigh32 * log2eHigh;
    const long double log2Low1 = logLow64 * log2eHigh + logHigh * log2eLow;
    long double log2FracHigh = log2High1 + log2Low1;
    long double log2FracLow = (log2High1 - log2FracHigh) + log2Low1;
    accumulate(log2FracHigh, log2FracLow, log2OnePlus(wLow / (1.0L + wHigh)));
    accumulate(log2FracHigh, log2FracLow, fracLow * log2e);

    const long double log2High = exponent + log2FracHigh;
    const long double log2Low = ((exponent - log2High) + log2FracHigh) + log2FracLow;
    Words highWords = wordsOf(log2High);
    highWords.low = 0;
    high = withWords(log2High, highWords);
    low = (log2High - high) + log2Low;
}

// 2^(e * log2(base)) from log2(base) as log2OfBase splits it, as glibc's helper finishes a
// power.
long double powerFromLog(long double log2High, long double log2Low, long double e)
{
    Words words = wordsOf(e);
    words.low = 0;
    const long double eHigh = withWords(e, words);
    const long double eLow = e - eHigh;
    const long double resultHigh = log2High * eHigh;
    const long double resultLow = log2High * eLow + log2Low * e;
    long double result;
#if defined(__x86_64__) || defined(__i386__)
    // Most powers of a direct size are within a factor of 2^(1/2) of 1. Then roundl gives a zero
    // of the sign of resultHigh, and fscale by a zero leaves its operand as it is: both are left
    // out, which took a power from 46 to 17 ns.
    if (fabsl(resultHigh) < 0.5L) {
        const long double whole = std::signbit(resultHigh) ? -0.0L : 0.0L;
        const long double fraction = resultHigh - whole + resultLow;
        asm("f2xm1" : "=t"(result) : "0"(fraction));
        return result + 1.0L;
    }
#endif
    const long double whole = roundl(resultHigh);
    long double fraction = resultHigh - whole + resultLow;
    if (fabsl(whole) > 16500)
        fraction = 0;
#if defined(__x86_64__) || defined(__i386__)
    asm("f2xm1" : "=t"(result) : "0"(fraction));
    result += 1.0L;
    asm("fscale" : "=t"(result) : "0"(result), "u"(whole));
#else
    result = std::ldexp(std::exp2(fraction), int(whole));
#endif
    return result;
}

std::atomic<BasePowers::Observer> observerOfPowers = nullptr;

} // namespace

BasePowers::BasePowers(long double base) : x(base)
{
    if (!logRoadFor(base))
        return;
    log2OfBase(base, log2High, log2Low);
    exact = matchesPowl();
}

// Once a process: powers of bases that take every entry of the table and both sides of the
// reduction, at exponents of every magnitude. A libm that works another way differs in some of
// them with near certainty: adding the last step's two parts in the other order changes 192 of
// these 4096 powers, where the 26 exponents of one base's own check can all miss it.
bool BasePowers::libmMatches()
{
    static const bool matches = [] {
        std::mt19937_64 random(20270104);
        for (int k = 0; k < 4096; ++k) {
            const long double fraction = 0.5L + std::ldexp(static_cast<long double>(random()), -65);
            const long double base = std::ldexp(fraction, int(random() % 200) - 100);
            const long double magnitude =
                std::ldexp(1.0L + std::ldexp(static_cast<long double>(random()), -64), -1 - k % 79);
            const long double e = k % 2 ? magnitude : -magnitude;
            long double high = 0;
            long double low = 0;
            log2OfBase(base, high, low);
            if (!PackedLongDouble::sameBits(powerFromLog(high, low, e), powl(base, e)))
                return false;
        }
        return true;
    }();
    return matches;
}

bool BasePowers::logRoadFor(long double base)
{
    return x87 && base > 0 && base <= std::numeric_limits<long double>::max() && libmMatches();
}

long double BasePowers::powerOf(long double x, long double e)
{
    if (!takesHelper(e) || !logRoadFor(x))
        return powl(x, e);
    if (const Observer observer = observerOfPowers.load(std::memory_order_relaxed))
        observer(x, e);
    long double high = 0;
    long double low = 0;
    log2OfBase(x, high, low);
    return powerFromLog(high, low, e);
}

void BasePowers::observe(Observer observer)
{
    observerOfPowers.store(observer);
}

long double BasePowers::powlOfBase(long double e) const
{
    return powl(x, e);
}

long double BasePowers::powerByLog(long double e) const
{
    return powerFromLog(log2High, log2Low, e);
}

// Exponents across the helper's road, from the least it takes to just below 1, of both signs.
bool BasePowers::matchesPowl() const
{
    static constexpr long double probes[] = {
        0x1p-79L, 1e-12L, 1e-6L,         0.001L, 0.0123456789L, 0.1L,         0.25L,
        1.0L / 3, 0.5L,   0.6180339887L, 0.75L,  0.999999L,     1 - 0x1p-64L,
    };
    for (const long double probe : probes) {
        for (const long double e : {probe, -probe}) {
            if (!PackedLongDouble::sameBits(powerByLog(e), powl(x, e)))
                return false;
        }
    }
    return true;
}
