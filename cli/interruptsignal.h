#pragma once

#include <atomic>

// Ctrl+C and SIGTERM for the command-line tuner. The handler only raises a lock-free flag,
// which is safe in a signal handler; the main thread polls it and cancels the tuning, the load
// or the import's write, which then removes what it had begun. The handler serves one signal
// of each kind only: a second Ctrl+C, should the cancellation hang, ends the program the usual
// way.
namespace interruptSignal {

// Installs the SIGINT and SIGTERM handlers; call once, early in main.
void install();
// Raised by the first SIGINT or SIGTERM after install().
const std::atomic_bool &flag();

} // namespace interruptSignal
