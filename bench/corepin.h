#pragma once

#include <sched.h>

// Keeps the calling thread, and the threads it starts, on the first `cores` cores it may use,
// like `taskset`, until it goes.
class CorePin
{
public:
    explicit CorePin(int cores);
    ~CorePin();
    CorePin(const CorePin &) = delete;
    CorePin &operator=(const CorePin &) = delete;

private:
    cpu_set_t saved;
};
