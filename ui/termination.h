// SIGTERM (a logout, systemctl, kill) ends the window as a user would: a running copy
// is stopped as its Cancel button stops it, so that nothing half-written is left, and
// the window closes.
#pragma once

#include <functional>

namespace lumo {

// From now on SIGTERM calls `stop` on the interface thread (through the event loop,
// never from the signal handler itself).
void catch_termination(std::function<void()> stop);

// SIGTERM ends the process again.
void release_termination();

}  // namespace lumo
