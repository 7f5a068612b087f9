#pragma once

#include <atomic>

// Ctrl+C for the command-line tuner. The handler only raises a lock-free flag, which is safe
// in a signal handler; the main thread polls it and cancels the tuning through the engine's
// own flag. The handler is installed for one signal only: a second Ctrl+C, should the
// cancellation hang, ends the program the usual way.
namespace interruptSignal {

// Installs the SIGINT handler; call once, early in main.
void install();
// Raised by the first SIGINT after install().
const std::atomic_bool &flag();

} // namespace interruptSignal
