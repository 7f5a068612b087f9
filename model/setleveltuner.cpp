#include "model/setleveltuner.h"

#include "model/basepowers.h"
#include "model/interval.h"
#include "model/notetuner.h"
#include "model/packedlongdouble.h"
#include "model/scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <thread>

namespace {

// Sets of up to this many free notes are counted in 64 bits; beyond, no level would fit.
constexpr int maxFreeNotes = 62;

// C(n, k) for n, k <= maxFreeNotes + 1; C(62, 31) < 2^63.
const std::array<std::array<std::uint64_t, maxFreeNotes + 2>, maxFreeNotes + 2> &binomials()
{
    static const auto table = [] {
        std::array<std::array<std::uint64_t, maxFreeNotes + 2>, maxFreeNotes + 2> c{};
        for (std::size_t n = 0; n < c.size(); ++n) {
            c[n][0] = 1;
            for (std::size_t k = 1; k <= n; ++k)
                c[n][k] = c[n - 1][k - 1] + (k < n ? c[n - 1][k] : 0);
        }
        return c;
    }();
    return table;
}

std::uint64_t choose(int n, int k)
{
    return k < 0 || k > n ? 0 : binomials()[std::size_t(n)][std::size_t(k)];
}

// The free notes (bits) of the set of colex rank `rank` among those of `size` notes.
std::uint64_t setOfRank(std::uint64_t rank, int size)
{
    std::uint64_t set = 0;
    for (int place = size; place >= 1; --place) {
        int bit = place - 1;
        while (choose(bit + 1, place) <= rank)
            ++bit;
        rank -= choose(bit, place);
        set |= std::uint64_t(1) << bit;
    }
    return set;
}

// The next set of as many notes in colex order (Gosper's step).
std::uint64_t nextSet(std::uint64_t set)
{
    const std::uint64_t lowest = set & (~set + 1);
    const std::uint64_t carried = set + lowest;
    return carried | (((set ^ carried) >> 2) / lowest);
}

struct Counts
{
    int freeNotes = 0;
    int fixedNotes = 0;
};

Counts countsOf(const Scale &scale)
{
    const std::vector<int> fixedList = scale.getFixedNotes();
    std::vector<char> fixed(std::size_t(scale.noteCount()), 0);
    for (int note : fixedList)
        fixed[std::size_t(note)] = 1;
    Counts counts;
    counts.fixedNotes = int(std::count(fixed.begin(), fixed.end(), 1));
    counts.freeNotes = scale.noteCount() - 1 - counts.fixedNotes;
    return counts;
}

// What the levels hold and take, summed over the levels; all 0 when they cannot be counted.
struct LevelWork
{
    // Values of the largest level.
    double largest = 0;
    double values = 0;
    // One per note of each value's set.
    double powers = 0;
};

LevelWork workOf(const Counts &counts)
{
    LevelWork work;
    if (counts.freeNotes > maxFreeNotes)
        return work;
    for (int size = 0; size <= counts.freeNotes; ++size) {
        const double values =
            double(choose(counts.freeNotes, size)) * double(size + counts.fixedNotes);
        work.largest = std::max(work.largest, values);
        work.values += values;
        work.powers += values * double(size + counts.fixedNotes + 1);
    }
    return work;
}

} // namespace

// The values of one level: `width` for each set, one per note of the set but note 0.
struct SetLevelTuner::Level
{
    std::vector<PackedLongDouble> values;
    int width = 0;
};

SetLevelTuner::SetLevelTuner(const Scale &scale, int threads)
    : scale(scale), threads(threads), count(scale.noteCount()), intervals(scale)
{
    for (int n = 1; n < count; ++n)
        (intervals.fixed[std::size_t(n)] ? fixedNotes : freeNotes).push_back(n);
}

bool SetLevelTuner::handles(const Scale &scale, std::size_t byteLimit)
{
    return scale.noteCount() >= 2 && bytesFor(scale) <= byteLimit &&
           smallestBranchWeight(scale) > scale.getWeightCutoff();
}

// A branch's exponent is prodWeights(j, S) / sumProdWeights(S). The product over a set is no
// smaller than over every note with the weights above 1 taken as 1, and the sum no larger than
// the notes times the largest product with the weights below 1 taken as 1; a path weight is a
// product of exponents, at most count - 2 of them when tested. Each factor is halved, which
// covers the roundings of the products many times over.
long double SetLevelTuner::smallestBranchWeight(const Scale &scale)
{
    const int count = scale.noteCount();
    if (count <= 2)
        return std::numeric_limits<long double>::infinity();
    long double smallestProduct = std::numeric_limits<long double>::infinity();
    long double largestProduct = 0;
    for (int j = 0; j < count; ++j) {
        long double low = 1;
        long double high = 1;
        for (int k = 0; k < count; ++k) {
            const long double w = scale.getInterval(k, j).weight;
            if (!(w > 0) || std::isinf(w))
                return 0;
            low *= std::min(w, 1.0L);
            high *= std::max(w, 1.0L);
        }
        smallestProduct = std::min(smallestProduct, clampToNormalRange(low));
        largestProduct = std::max(largestProduct, clampToNormalRange(high));
    }
    const long double exponent = std::max(smallestProduct / (count * largestProduct),
                                          std::numeric_limits<long double>::min());
    long double bound = 1;
    for (int step = 0; step < count - 2; ++step)
        bound *= exponent / 2;
    return bound >= std::numeric_limits<long double>::min() ? bound : 0;
}

std::size_t SetLevelTuner::bytesFor(const Scale &scale)
{
    const double bytes = 2 * workOf(countsOf(scale)).largest * double(sizeof(PackedLongDouble));
    if (bytes <= 0 || bytes >= double(std::numeric_limits<std::size_t>::max() / 2))
        return std::numeric_limits<std::size_t>::max();
    return std::size_t(bytes);
}

double SetLevelTuner::callsFor(const Scale &scale)
{
    return workOf(countsOf(scale)).values;
}

double SetLevelTuner::powersFor(const Scale &scale)
{
    return workOf(countsOf(scale)).powers;
}

std::vector<long double> SetLevelTuner::tune(std::atomic_bool &cancel,
                                             const std::function<void(int)> &progress)
{
    formed = 0;
    const int free = int(freeNotes.size());
    const int fixedCount = int(fixedNotes.size());
    const auto largest = std::size_t(workOf({free, fixedCount}).largest);
    levelBytes = 2 * largest * sizeof(PackedLongDouble);
    Level below;
    Level level;
    below.values.resize(largest);
    level.values.resize(largest);
    for (int size = 0; size <= free && !cancel; ++size) {
        level.width = size + fixedCount;
        formed += tuneLevel(size, below, level, cancel);
        std::swap(below, level);
    }
    std::vector<long double> result(std::size_t(count), 1.0L);
    if (!cancel) {
        // The last level is the one set of every note; its values are in note order.
        for (int n = 1; n < count; ++n)
            result[std::size_t(n)] =
                intervals.fixed[std::size_t(n)]
                    ? intervals.direct[std::size_t(n)]
                    : static_cast<long double>(below.values[std::size_t(n - 1)]);
    }
    for (int note = 0; note < count; ++note)
        progress(NoteTuner::percentAfterNote(note, count));
    return result;
}

std::int64_t SetLevelTuner::tuneLevel(int size, const Level &below, Level &level,
                                      std::atomic_bool &cancel)
{
    const std::uint64_t sets = choose(int(freeNotes.size()), size);
    // Some milliseconds of work a chunk at 25 notes, so that the work counter moves smoothly;
    // a small level is still shared by every thread.
    const std::uint64_t chunk =
        std::clamp<std::uint64_t>(sets / (8 * std::uint64_t(threads)), 1, 256);
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::int64_t> values{0};
    auto work = [&] {
        for (;;) {
            const std::uint64_t first = next.fetch_add(chunk);
            if (first >= sets || cancel)
                return;
            values += tuneChunk(size, first, std::min(chunk, sets - first), below, level, cancel);
        }
    };
    {
        const auto helpers = std::uint64_t(std::max(threads - 1, 0));
        std::vector<std::jthread> workers;
        for (std::uint64_t w = 0; w < std::min(helpers, (sets - 1) / chunk); ++w)
            workers.emplace_back(work);
        work();
    }
    return values;
}

// The notes of a set in ascending order, note 0 first, and for each free one the colex rank of
// the set without it: the rank is the sum of C(bit, place) over the set's free notes, and the
// notes after the one left out move down a place.
void SetLevelTuner::gather(std::uint64_t set, Scratch &scratch) const
{
    scratch.notes.assign(1, 0);
    scratch.rankWithout.assign(1, 0);
    scratch.places.clear();
    for (int bit = 0; bit < int(freeNotes.size()); ++bit) {
        if (set >> bit & 1)
            scratch.places.push_back(bit);
    }
    const std::vector<int> &places = scratch.places;
    std::uint64_t before = 0;
    std::size_t fixedAt = 0;
    for (std::size_t freeAt = 0; freeAt <= places.size(); ++freeAt) {
        const int note = freeAt < places.size() ? freeNotes[std::size_t(places[freeAt])]
                                                : std::numeric_limits<int>::max();
        for (; fixedAt < fixedNotes.size() && fixedNotes[fixedAt] < note; ++fixedAt) {
            scratch.notes.push_back(fixedNotes[fixedAt]);
            scratch.rankWithout.push_back(0);
        }
        if (freeAt == places.size())
            break;
        std::uint64_t after = 0;
        for (std::size_t later = freeAt + 1; later < places.size(); ++later)
            after += choose(places[later], int(later));
        scratch.notes.push_back(note);
        scratch.rankWithout.push_back(before + after);
        before += choose(places[freeAt], int(freeAt + 1));
    }
}

// The value of the set's note at position i, from the values of the set without it: the
// recursion's product of powers, in its order.
long double SetLevelTuner::valueOf(std::size_t i, const Scratch &scratch, const Level &below) const
{
    const std::vector<int> &notes = scratch.notes;
    const std::vector<long double> &exponents = scratch.exponents;
    const int target = notes[i];
    // Two of each value's factors, all of them for a fixed target.
    const BasePowers &direct = intervals.directPowers[std::size_t(target)];
    long double acc = 1;
    if (intervals.fixed[std::size_t(target)]) {
        for (const long double e : exponents)
            acc *= direct.power(e);
        return acc;
    }
    const PackedLongDouble *child =
        &below.values[std::size_t(scratch.rankWithout[i]) * std::size_t(below.width)];
    const long double *size = &intervals.size[std::size_t(target)];
    for (std::size_t a = 0; a < notes.size(); ++a) {
        if (a == 0 || a == i) {
            acc *= direct.power(exponents[a]);
            continue;
        }
        const long double x = size[std::size_t(notes[a] * count)] *
                              static_cast<long double>(child[a < i ? a - 1 : a - 2]);
        acc *= BasePowers::powerOf(x, exponents[a]);
    }
    return acc;
}

// The values of `sets` consecutive sets of one level, from colex rank firstRank.
std::int64_t SetLevelTuner::tuneChunk(int size, std::uint64_t firstRank, std::uint64_t sets,
                                      const Level &below, Level &level, std::atomic_bool &cancel)
{
    Scratch scratch;
    std::uint64_t set = setOfRank(firstRank, size);
    std::int64_t values = 0;
    for (std::uint64_t s = 0; s < sets && !cancel; ++s) {
        if (s > 0)
            set = nextSet(set);
        gather(set, scratch);
        scratch.exponents.resize(scratch.notes.size());
        intervals.exponentsOf(scratch.notes.data(), int(scratch.notes.size()),
                              scratch.exponents.data());
        PackedLongDouble *out =
            &level.values[std::size_t(firstRank + s) * std::size_t(level.width)];
        for (std::size_t i = 1; i < scratch.notes.size(); ++i)
            out[i - 1] = valueOf(i, scratch, below);
        values += std::int64_t(scratch.notes.size() - 1);
    }
    // The work counter counts powers here, which the time follows: a value of a large set
    // takes many more than one of a small set.
    scale.addWork(values * std::int64_t(size + fixedNotes.size() + 1));
    return values;
}
