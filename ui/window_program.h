// The start of a program that runs the window: lumo itself, and the driver that takes
// the documentation's pictures of it.
#pragma once

#include <functional>

namespace lumo {

class CLumoApp;

// Keeps standard output quiet (the trace goes to the log file only), takes a closed
// pipe or a file at its size limit as a failed write rather than the end of the
// process, starts the application on the command line `argc`, `argv` (lumo's own), calls
// `started` once the window is shown and runs the event loop. Returns the program's
// exit status: the application's, or what `started` returns when that is not 0 (the
// event loop then does not run).
int run_window_program(int argc, char** argv, const std::function<int(CLumoApp&)>& started = {});

}  // namespace lumo
