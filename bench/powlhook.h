#pragma once

// The powl of this process, which the engine's library calls too: every call goes on to
// glibc's powl, and first to the observer while one is set. The observer also hears of the
// powers BasePowers::powerOf forms by powl's own steps. The benchmarks of what bounds the
// tuning count the powers the engine forms with them; the hook costs a few nanoseconds a
// call, against several hundred for a power.
namespace powlHook {

using Observer = void (*)(long double x, long double e);

// nullptr stops observing. Not to be changed while powl may run on another thread.
void observe(Observer observer);

// glibc's powl itself, past the hook.
long double glibcPowl(long double x, long double e);

} // namespace powlHook
