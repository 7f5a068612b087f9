#include "model/notetuner.h"

#include "model/bytebudget.h"
#include "model/chunksource.h"
#include "model/pathmemo.h"
#include "model/powercache.h"
#include "model/scale.h"

#include <QThreadPool>

#include <algorithm>
#include <thread>

namespace {

// A cache of powers of 2^18 places (8 MB), and an eighth of the tuning's bytes at most. Measured
// one thread, CPU time, medians of nine, against 2^16 places: 13 notes at dial 500 126 and
// 133 ms, at dial 700 1.64 and 1.78 s, 25 notes at dial 500 1.76 s both; 2^20 places were
// slower again (144 ms, 1.74 s, 1.81 s), from the pages the kernel clears for them. Measured
// again once nodes kept their direct powers (which leaves the cache to the powers of
// branches): 2^19 places against 2^18, both at once on two cores, ratios of medians over four
// rounds 0.92 to 1.07 at 13 notes, dial 500, 0.89 to 1.05 at dial 700 and 25 notes, dial 500:
// no gain to tell from the noise.
constexpr int startCacheBits = 18;
// The table grows with the misses up to 2^24 places (512 MB), within the same eighth, taken
// from the memo's budget. At 19 notes, dial 800, two cores, 2^24 places from the start took
// 0.94 of the time at 2^18, 2^22 0.97; at 25 notes, dial 700, 0.96 to 0.98.
constexpr int largestCacheBits = 24;

// The most bits, up to mostBits, of a table that takes an eighth of the tuning's bytes at most.
int powerCacheBits(std::size_t byteLimit, int mostBits)
{
    int bits = -1;
    while (bits < mostBits && PowerCache::bytesFor(bits + 1) <= byteLimit / 8)
        ++bits;
    return bits;
}

} // namespace

NoteTuner::NoteTuner(const Scale &scale, int threads, std::size_t byteLimit)
    : scale(scale), threads(threads), count(scale.noteCount()), useMemo(PathMemo::handles(scale)),
      cacheBits(powerCacheBits(byteLimit, startCacheBits)),
      memoBytes(byteLimit - PowerCache::bytesFor(cacheBits)),
      budget(std::make_unique<ByteBudget>(memoBytes)),
      powers(std::make_unique<PowerCache>(cacheBits, powerCacheBits(byteLimit, largestCacheBits),
                                          budget.get())),
      source(std::make_unique<ChunkSource>(*budget)), branches(std::max(count - 1, 1))
{
}

// Giving back the memo's memory takes some milliseconds for hundreds of megabytes: a cancelled
// tuning leaves it to a pool thread, so that it returns at once.
NoteTuner::~NoteTuner()
{
    if (!cancelled)
        return;
    memo.reset();
    struct Memory
    {
        std::unique_ptr<ByteBudget> budget;
        std::unique_ptr<ChunkSource> source;
        std::unique_ptr<PowerCache> powers;
    };
    auto memory =
        std::make_shared<Memory>(Memory{std::move(budget), std::move(source), std::move(powers)});
    QThreadPool::globalInstance()->start(
        [memory = std::move(memory)]() mutable { memory.reset(); });
}

std::vector<long double> NoteTuner::tune(std::atomic_bool &cancel,
                                         const std::function<void(int)> &progress)
{
    result.assign(std::size_t(count), 1.0L);
    done.assign(std::size_t(count), 0);
    totals = {};
    nextTask = 0;
    branchesLeft.assign(std::size_t(count), branches);
    int reported = 0;
    if (threads == 1) {
        while (runNext(cancel)) {
            for (; reported < count && done[std::size_t(reported)]; ++reported)
                progress(percentAfterNote(reported, count));
        }
        retireMemo();
        cancelled = cancel;
        return result;
    }
    std::vector<std::jthread> workers;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([this, &cancel] {
            while (runNext(cancel)) {
            }
        });
    }
    for (; reported < count; ++reported) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done[std::size_t(reported)] != 0; });
        lock.unlock();
        progress(percentAfterNote(reported, count));
    }
    workers.clear();
    retireMemo();
    cancelled = cancel;
    return result;
}

bool NoteTuner::runNext(std::atomic_bool &cancel)
{
    std::unique_lock lock(mutex);
    if (useMemo)
        waitWhileCrowded(lock);
    // Checked after the wait, which lets other threads take the last tasks.
    if (nextTask >= count * branches)
        return false;
    PathMemo *current = useMemo ? &memoForNextTask() : nullptr;
    const int note = nextTask / branches;
    const int branch = nextTask % branches + 1;
    ++nextTask;
    ++users;
    lock.unlock();

    if (current)
        current->tuneBranch(note, branch, cancel);
    lock.lock();
    const bool last = --branchesLeft[std::size_t(note)] == 0;
    lock.unlock();
    if (last)
        finishNote(note, current, cancel);

    lock.lock();
    --users;
    changed.notify_all();
    return true;
}

void NoteTuner::finishNote(int note, PathMemo *current, std::atomic_bool &cancel)
{
    std::int64_t plainCalls = 0;
    const long double value =
        current ? current->tuneNote(note, cancel) : scale.tuneNote(note, cancel, plainCalls);
    scale.addWork(plainCalls % Scale::workBatch);
    const std::lock_guard lock(mutex);
    totals.calls += plainCalls;
    result[std::size_t(note)] = value;
    done[std::size_t(note)] = 1;
    changed.notify_all();
}

// Under the lock, which the wait releases. A crowded memo is replaced only when no task uses
// it, so there is never more than one; once no task is left there is nothing to wait for.
void NoteTuner::waitWhileCrowded(std::unique_lock<std::mutex> &lock)
{
    while (nextTask < count * branches && memo && memo->crowded()) {
        if (users == 0)
            retireMemo();
        else
            changed.wait(lock);
    }
}

// Under the lock.
PathMemo &NoteTuner::memoForNextTask()
{
    if (!memo) {
        memo = std::make_unique<PathMemo>(scale, *source, *powers);
        ++totals.memos;
    }
    return *memo;
}

void NoteTuner::retireMemo()
{
    if (!memo)
        return;
    totals.calls += memo->calls();
    totals.entries += memo->entries();
    totals.peakBytes = budget->peak() + PowerCache::bytesFor(cacheBits);
    memo.reset();
}

// Per-note progress in percent. A one-note tuning has nothing to divide by and is done at once.
int NoteTuner::percentAfterNote(int note, int count)
{
    const int rows = count - 1;
    if (rows == 0)
        return 100;
    return int(float(note) * 100.0f / float(rows));
}
