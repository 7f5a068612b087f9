#include "cli/interruptsignal.h"

#include <csignal>

namespace {

std::atomic_bool interrupted = false;
static_assert(std::atomic_bool::is_always_lock_free, "the flag is raised in a signal handler");

void handleInterrupt(int signal)
{
    interrupted.store(true);
    // Only once: the next Ctrl+C ends the program.
    std::signal(signal, SIG_DFL);
}

} // namespace

namespace interruptSignal {

void install()
{
    std::signal(SIGINT, handleInterrupt);
    std::signal(SIGTERM, handleInterrupt);
}

const std::atomic_bool &flag()
{
    return interrupted;
}

} // namespace interruptSignal
