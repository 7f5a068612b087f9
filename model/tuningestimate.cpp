#include "model/tuningestimate.h"

#include "model/interval.h"
#include "model/scale.h"
#include "model/setleveltuner.h"
#include "model/tuningrequest.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <random>

namespace {

// The sampling stops here, whatever the number of notes.
constexpr qint64 timeLimitMs = 60;

// The engine's view of a request: weights between its notes, the fixed ones, the cutoff.
struct Engine
{
    int count = 0;
    std::vector<long double> weight;
    std::vector<char> fixed;
    long double cutoff = 0;

    explicit Engine(const TuningRequest &request)
        : count(int(request.pattern.size()) + 1), weight(std::size_t(count * count), 1.0L),
          fixed(std::size_t(count), 0), cutoff(std::clamp<long double>(request.cutoff, 0, 1))
    {
        for (int i = 0; i + 1 < count; ++i) {
            for (int k = i + 1; k < count; ++k) {
                const long double w =
                    request.pattern[std::size_t(i)][std::size_t(k - i - 1)].weight;
                weight[std::size_t(i * count + k)] = w;
                weight[std::size_t(k * count + i)] = w;
            }
        }
        for (int position : request.fixedPositions) {
            if (position > 0 && position < count)
                fixed[std::size_t(position)] = 1;
        }
    }

    long double weightBetween(int i, int k) const { return weight[std::size_t(i * count + k)]; }
};

// The exponents of a set's notes along one path, kept up to date as notes leave the set: each
// note's product of weights loses one factor, so a step costs the size of the set and not its
// square (100 notes and more). The divisions round differently from the recursion's products,
// which moves a cutoff test only where it is within a rounding of its bound.
class PathSet
{
public:
    explicit PathSet(const Engine &engine) : engine(engine)
    {
        for (int n = 0; n < engine.count; ++n)
            notes.push_back(n);
        for (int n : notes)
            products.push_back(productOf(n));
    }
    void restart(const PathSet &start)
    {
        notes = start.notes;
        products = start.products;
    }

    const std::vector<int> &members() const { return notes; }

    void exponents(std::vector<long double> &out) const
    {
        out.resize(notes.size());
        long double sum = 0;
        for (std::size_t p = 0; p < notes.size(); ++p) {
            out[p] = clampToNormalRange(products[p]);
            sum += out[p];
        }
        for (long double &e : out)
            e = clampToNormalRange(e / sum);
    }

    void remove(int note)
    {
        const auto at = std::find(notes.begin(), notes.end(), note);
        products.erase(products.begin() + (at - notes.begin()));
        notes.erase(at);
        for (std::size_t p = 0; p < notes.size(); ++p) {
            const long double w = engine.weightBetween(notes[p], note);
            // A zero or subnormal weight cannot be divided out: the product is formed anew.
            products[p] = w >= std::numeric_limits<long double>::min() ? products[p] / w
                                                                       : productOf(notes[p]);
        }
    }

private:
    long double productOf(int note) const
    {
        long double product = 1;
        for (int k : notes)
            product *= engine.weightBetween(note, k);
        return product;
    }

    const Engine &engine;
    std::vector<int> notes;
    std::vector<long double> products;
};

// The powers of a request the engine tunes level by level, which are known exactly.
std::optional<double> levelPowersOf(const TuningRequest &request)
{
    // Past some sixty free notes no level fits: spare the copy of a large pattern.
    constexpr std::size_t mostNotes = 64;
    if (request.unweighted || request.pattern.empty() || request.pattern.size() >= mostNotes)
        return std::nullopt;
    Scale scale(request.pattern);
    setUpEngine(scale, request);
    if (!SetLevelTuner::handles(scale, scale.memoryBytes()))
        return std::nullopt;
    return SetLevelTuner::powersFor(scale);
}

// ln C(n, k), for the number of sets a depth can hold.
double logChoose(int n, int k)
{
    return std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0);
}

// Adds to pathsAtDepth the paths of the plain recursion below the top call of `target` that
// one random walk down it stands for.
// `set` is scratch space, started anew from `start`, the set of every note.
void samplePath(const Engine &engine, const PathSet &start, PathSet &set, int target,
                std::mt19937_64 &random, std::vector<double> &pathsAtDepth,
                std::vector<double> &cutsAtDepth)
{
    set.restart(start);
    std::vector<long double> e;
    std::vector<int> followed;
    std::vector<double> chance;
    int t = target;
    long double pathWeight = 1;
    double reach = 1;
    for (int depth = 0;; ++depth) {
        pathsAtDepth[std::size_t(depth)] += reach;
        if (engine.fixed[std::size_t(t)])
            return;
        set.exponents(e);
        followed.clear();
        chance.clear();
        double total = 0;
        const std::vector<int> &members = set.members();
        int cuts = 0;
        for (std::size_t p = 0; p < members.size(); ++p) {
            const int j = members[p];
            if (j == 0 || j == t)
                continue;
            if (e[p] * pathWeight <= engine.cutoff) {
                ++cuts;
                continue;
            }
            followed.push_back(int(p));
            chance.push_back(double(e[p]));
            total += double(e[p]);
        }
        cutsAtDepth[std::size_t(depth)] += reach * cuts;
        if (followed.empty())
            return;
        // Half by exponent, where the deep subtrees are, half uniformly: a branch of small
        // exponent is still drawn often enough that its count, 1 / chance, cannot swamp the
        // sample (by exponent alone, 13 notes at dial 700 came out 8 % short at depth 1, 22 %
        // at depth 2, and 30 % long at depth 6).
        const double m = double(chance.size());
        for (double &c : chance)
            c = 0.5 / m + 0.5 * c / total;
        std::discrete_distribution<std::size_t> pick(chance.begin(), chance.end());
        const std::size_t chosen = pick(random);
        const int position = followed[chosen];
        reach /= chance[chosen];
        pathWeight = clampToNormalRange(e[std::size_t(position)] * pathWeight);
        const int next = members[std::size_t(position)];
        set.remove(t);
        t = next;
    }
}

} // namespace

TuningEstimate TuningEstimate::of(const TuningRequest &request, int threads, double secondsPerCall,
                                  int pathsPerNote)
{
    TuningEstimate estimate;
    if (request.unweighted || request.pattern.empty())
        return estimate;
    if (request.fixedPositions.size() >= request.pattern.size())
        return estimate;
    if (const std::optional<double> powers = levelPowersOf(request)) {
        estimate.calls = *powers;
        estimate.seconds = *powers * levelSecondsPerPower * secondsPerCall / defaultSecondsPerCall /
                           threadsUsed(request, threads);
        return estimate;
    }
    const Engine engine(request);
    const int count = engine.count;
    std::mt19937_64 random(20261221);
    std::vector<int> targets;
    for (int target = 1; target < count; ++target) {
        if (!engine.fixed[std::size_t(target)])
            targets.push_back(target);
    }
    // Rounds of one path a note, until enough or the time is up (hundreds of notes).
    QElapsedTimer clock;
    clock.start();
    std::vector<double> sum(std::size_t(count) + 1, 0.0);
    std::vector<double> cutSum(sum.size(), 0.0);
    const std::int64_t wanted =
        std::int64_t(std::max(pathsPerNote, 1)) * std::int64_t(targets.size());
    std::int64_t drawn = 0;
    // A busy machine must not make the estimate of a small tuning coarser: the limit only
    // cuts the paths of a note beyond the first 50, and those beyond 2000 in all (a range of
    // a hundred notes).
    const std::int64_t assured = std::min<std::int64_t>(
        std::int64_t(std::min(pathsPerNote, 50)) * std::int64_t(targets.size()), 2000);
    const PathSet start(engine);
    PathSet scratch(start);
    while (drawn < wanted && (drawn < assured || clock.elapsed() < timeLimitMs)) {
        samplePath(engine, start, scratch,
                   targets[std::size_t(drawn % std::int64_t(targets.size()))], random, sum, cutSum);
        ++drawn;
    }
    std::vector<double> paths(sum.size());
    for (std::size_t d = 0; d < sum.size(); ++d)
        paths[d] = drawn > 0 ? sum[d] * double(targets.size()) / double(drawn) : 0;
    const int targetCount = int(targets.size());

    // Beyond what the memo takes the engine runs the plain recursion: a call for every path.
    if (count > maxNotes) {
        estimate.calls = std::accumulate(paths.begin(), paths.end(), 0.0);
        estimate.seconds = estimate.calls * secondsPerCall / defaultSecondsPerCall *
                           plainSecondsPerCallAndPair * double(count) * double(count) /
                           threadsUsed(request, threads);
        return estimate;
    }

    // The memo computes each (target, set, range of path weights) once, whatever the order of
    // the calls: a call below a computed one is made, one below an answered one is not. Depth
    // by depth, the calls arriving at the memo are those of the computations above, spread
    // over the possible (target, set) pairs; a pair is computed once per range that its
    // arrivals meet. The ranges are bounded by the cutoff tests below the pair that fail, so
    // there are more of them the more such tests its subtree holds (none at cutoff 0) and the
    // more often it is met. The law below is fitted to the memo's own count for 12edo,
    // Benedetti: 13 notes at dials 500, 600 and 700, 19 and 25 notes at 500, 25 at 700, where
    // it comes within 0.88 to 1.32 of each, and 0.96 at 13 notes, dial 1000.
    std::vector<double> cutsBelow(paths.size() + 1, 0.0);
    for (std::size_t d = paths.size(); d-- > 0;)
        cutsBelow[d] = cutsBelow[d + 1] + cutSum[d];
    // The top call of each note, and the branches at its top once more as tasks of their own.
    double calls = targetCount + paths[1];
    double arriving = paths[0];
    for (int depth = 0; depth + 1 < count && paths[std::size_t(depth + 1)] > 0; ++depth) {
        const double reaching = paths[std::size_t(depth)];
        const double possible = std::exp(logChoose(count - 1, depth)) * double(count - 1 - depth);
        const double crowding = arriving / possible;
        // cutSum is in the sample's units: paths are scaled by targets / drawn.
        const double cuts =
            cutsBelow[std::size_t(depth)] * double(targets.size()) / double(drawn) / reaching;
        const double ranges = 1 + 0.2 * std::pow(crowding, 0.6) * std::pow(cuts, 0.75);
        const double computed =
            crowding < 1e-3 ? arriving : possible * ranges * -std::expm1(-crowding / ranges);
        arriving = computed * paths[std::size_t(depth + 1)] / reaching;
        calls += arriving;
    }
    estimate.calls = calls;
    estimate.seconds = memoLawSeconds * std::pow(calls, memoLawCallExponent) *
                       std::pow(double(count), memoLawNoteExponent) * secondsPerCall /
                       defaultSecondsPerCall / speedUp(threadsUsed(request, threads));
    return estimate;
}

double TuningEstimate::speedUp(int threads)
{
    return std::pow(double(std::max(threads, 1)), 0.8);
}

double TuningEstimate::secondsPerCallOf(double secondsPerCall, double estimatedSeconds,
                                        double seconds)
{
    if (!(estimatedSeconds > 0) || !(seconds > 0) || !(secondsPerCall > 0))
        return secondsPerCall;
    // A tuning far off its estimate says more about that tuning than about the machine.
    return std::clamp(secondsPerCall * seconds / estimatedSeconds, defaultSecondsPerCall / 100,
                      defaultSecondsPerCall * 100);
}

int TuningEstimate::threadsUsed(const TuningRequest &request, int threads)
{
    const int wanted = threads > 0 ? threads : QThread::idealThreadCount();
    const int tuned = int(request.pattern.size()) + 1 - int(request.fixedPositions.size());
    return std::clamp(wanted, 1, std::max(tuned, 1));
}

QString TuningEstimate::durationText(double seconds)
{
    if (!(seconds >= 0))
        return QStringLiteral("?");
    if (seconds < 10)
        return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(qRound(seconds));
    if (seconds < 3600) {
        const int whole = qRound(seconds);
        return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    }
    const qint64 minutes = qRound64(seconds / 60);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}
