#include "model/notetuner.h"

#include "model/pathmemo.h"
#include "model/powercache.h"
#include "model/scale.h"

#include <thread>

namespace {

// Powers per thread: 2 MB at most, small enough to stay in the processor's cache, and an
// eighth of the tuning's bytes for all threads together.
int powerCacheBits(int threads, std::size_t byteLimit)
{
    int bits = -1;
    while (bits < 16 && PowerCache::bytesFor(bits + 1) * std::size_t(threads) <= byteLimit / 8)
        ++bits;
    return bits;
}

} // namespace

NoteTuner::NoteTuner(const Scale &scale, int threads, std::size_t byteLimit)
    : scale(scale), threads(threads), count(int(scale.getSizes().size()) + 1),
      useMemo(PathMemo::handles(scale)), cacheBits(powerCacheBits(threads, byteLimit)),
      memoBytes(byteLimit - std::size_t(threads) * PowerCache::bytesFor(cacheBits))
{
}

NoteTuner::~NoteTuner() = default;

std::vector<long double> NoteTuner::tune(std::atomic_bool &cancel,
                                         const std::function<void(int)> &progress)
{
    result.assign(std::size_t(count), 1.0L);
    done.assign(std::size_t(count), 0);
    if (threads == 1) {
        PowerCache powers(cacheBits);
        for (int t = 0; tuneNext(cancel, powers); ++t)
            progress(progressOf(t));
        return result;
    }
    std::vector<std::jthread> workers;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([this, &cancel] {
            PowerCache powers(cacheBits);
            while (tuneNext(cancel, powers)) {
            }
        });
    }
    for (int t = 0; t < count; ++t) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done[std::size_t(t)] != 0; });
        lock.unlock();
        progress(progressOf(t));
    }
    workers.clear();
    return result;
}

bool NoteTuner::tuneNext(std::atomic_bool &cancel, PowerCache &powers)
{
    std::unique_lock lock(mutex);
    if (nextNote >= count)
        return false;
    PathMemo *current = useMemo ? &memoForNextNote(lock) : nullptr;
    int note = nextNote++;
    ++users;
    lock.unlock();

    const long double value =
        current ? current->tuneNote(note, cancel, powers) : scale.tuneNote(note, cancel);

    lock.lock();
    result[std::size_t(note)] = value;
    done[std::size_t(note)] = 1;
    --users;
    changed.notify_all();
    return true;
}

// Under the lock. A crowded memo is replaced only when no note uses it, so there is never more
// than one.
PathMemo &NoteTuner::memoForNextNote(std::unique_lock<std::mutex> &lock)
{
    while (memo && memo->crowded()) {
        if (users == 0)
            memo.reset();
        else
            changed.wait(lock);
    }
    if (!memo)
        memo = std::make_unique<PathMemo>(scale, memoBytes);
    return *memo;
}

// Per-note progress in percent. A one-note tuning has nothing to divide by and is done at once.
int NoteTuner::progressOf(int note) const
{
    const int rows = count - 1;
    if (rows == 0)
        return 100;
    return int(float(note) * 100.0f / float(rows));
}
