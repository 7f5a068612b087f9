#pragma once

// powl(base, e) for one base and many exponents, bit for bit, in 17 to 46 ns against 370.
//
// glibc's powl on x86 takes every exponent that is not a small integer through one helper,
// which works out log2(base) to some 80 bits (frexpl, a table, a 17-term series and fyl2xp1)
// and then 2^(e * log2(base)) (roundl, f2xm1, fscale). The logarithm is 85 % of its time, and
// it depends on the base alone: the memo's direct terms, four in five of the powers a tuning of
// 25 notes forms, are powers of just one base per target, the direct size. So the logarithm
// is worked out once here, by the same operations in the same order as glibc's helper
// (glibc/sysdeps/x86/fpu/powl_helper.c), and each power does the rest, also as glibc does it.
//
// That sameness is checked, not assumed: once a process at four thousand powers of bases of
// every kind, then for each base at a spread of exponents. Where any bit differs (another
// libm, another glibc) powers go to powl. Exponents outside the helper's road (integers, zero,
// NaN, infinite, tiny or huge ones) go to powl as well.
//
// Bases met once, such as branches' values, take the same steps through powerOf, on the check
// once a process alone: the helper's steps without powl's own checks and its changes of the
// x87 control word save a quarter of powl's time even where nothing is kept.
class BasePowers
{
public:
    // A positive finite base; any other gives powl for every exponent.
    explicit BasePowers(long double base = 1);

    // powl(base, e), ratio to the power of a weight exponent: BasePowers(2).power(0.5L) is
    // powl(2, 0.5L), 1.4142135623730950488 to its last bit.
    long double power(long double e) const
    {
        return exact && takesHelper(e) ? powerByLog(e) : powlOfBase(e);
    }

    // powl(x, e) for a base met once, such as a branch's value, bit for bit, in three quarters
    // of powl's time: 311 to 332 ns a power against 406 to 419, in a row of random ones.
    static long double powerOf(long double x, long double e);
    // Told of each power powerOf forms through the logarithm while one is set: how the
    // benchmarks of what bounds a tuning count the powers formed (those formed with powl they
    // count at powl). Not to be changed while powers may be formed on another thread.
    using Observer = void (*)(long double x, long double e);
    static void observe(Observer observer);

    long double base() const { return x; }
    // Whether powers go through the logarithm kept here.
    bool usesLog() const { return exact; }

private:
    // Exponents that powl takes through its helper without changing them.
    static bool takesHelper(long double e)
    {
        const long double magnitude = e < 0 ? -e : e;
        return magnitude >= 0x1p-79L && magnitude < 1;
    }
    long double powerByLog(long double e) const;
    long double powlOfBase(long double e) const;
    bool matchesPowl() const;
    static bool libmMatches();
    // Whether the logarithm's road gives powl's bits for this base: an x87, a positive finite
    // base, and a C library that works as glibc's helper does.
    static bool logRoadFor(long double base);

    long double x;
    // log2(base) as glibc's helper splits it: its top 32 bits, and the rest to 64 bits.
    long double log2High = 0;
    long double log2Low = 0;
    bool exact = false;
};
