// Ctrl-C and SIGTERM: asked to stop, the tool lets the running request end, cleans up
// (temporary files on the PC and on the phone) and exits 128 + the signal's number.
#pragma once

#include "efs/efs_mgr.h"

namespace lumo::cli {

// Takes SIGINT and SIGTERM from now on. The first of them only marks the run as
// interrupted; the work stops at its next cancel check. A second one ends the process
// at once, the way the signal would have without us.
void catch_interrupts();

// The signal that interrupted the run; 0 while none has.
int interrupting_signal();

// A cancel check for copies and connecting: true once the run is interrupted.
cancel_check interrupted();

// The exit status of a run ended by `signal`: 130 for SIGINT, 143 for SIGTERM.
int interrupted_status(int signal);

}  // namespace lumo::cli
