/*
 * Defines a powl that reports its arguments to the observer, if one is set, before the library's
 * own powl computes the result.
 */
#include "powlhook.h"

#include "model/basepowers.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

using PowerFunction = long double (*)(long double, long double);

PowerFunction glibcFunction()
{
    // RTLD_NEXT looks past the powl defined below; finding that one would recurse without end.
    static const PowerFunction function = reinterpret_cast<PowerFunction>(dlsym(RTLD_NEXT, "powl"));
    if (!function) {
        std::fprintf(stderr, "powl hook: glibc's powl not found: %s\n", dlerror());
        std::exit(EXIT_FAILURE);
    }
    return function;
}

std::atomic<powlHook::Observer> current = nullptr;

} // namespace

namespace powlHook {

void observe(Observer observer)
{
    current.store(observer);
    BasePowers::observe(observer);
}

long double glibcPowl(long double x, long double e)
{
    return glibcFunction()(x, e);
}

} // namespace powlHook

extern "C" long double powl(long double x, long double e) noexcept
{
    // An observer that needs a power must take glibcPowl, since powl would call it again.
    if (const powlHook::Observer observer = current.load(std::memory_order_relaxed))
        observer(x, e);
    return powlHook::glibcPowl(x, e);
}
