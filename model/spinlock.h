#pragma once

#include <atomic>
#include <thread>

// A lock for a few dozen instructions of work, one per stored (target, set): a mutex would
// triple the size of what it guards. Usable with std::lock_guard.
class SpinLock
{
public:
    void lock()
    {
        for (int spins = 0; flag.test_and_set(std::memory_order_acquire); ++spins) {
            while (flag.test(std::memory_order_relaxed)) {
                if (++spins > 64)
                    std::this_thread::yield();
            }
        }
    }

    void unlock() { flag.clear(std::memory_order_release); }

private:
    std::atomic_flag flag;
};
