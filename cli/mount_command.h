// lumo-efs mount: the phone's file system as a folder of this system.
//
//   lumo-efs [--port PORT | --simulate[=DIR]] mount [-f] [--read-only] [--allow-other]
//            [--attr-timeout SECONDS] [--dir-timeout SECONDS] MOUNTPOINT
//
// Without -f the command returns once the folder is mounted (or with the reason it
// could not be) and the mount goes on in the background until it is unmounted
// (fusermount3 -u MOUNTPOINT); with -f it stays in the foreground, where Ctrl-C
// unmounts too.
//
// A lost link (the module reset, the network port dropped) fails calls with EIO until a
// port with the same identity answers again; the next call then reconnects.
#pragma once

#include <functional>
#include <string>

#include "cli/cli_session.h"
#include "cli/command_line.h"

namespace lumo::cli {

// The phone is opened by `with_phone` in the process that serves the mount, which for
// a mount in the background is a child made before any thread starts. `line` holds
// the mount's options and, as its one operand, the mount point.
int command_mount(const command_line& line, const phone_runner& with_phone);

}  // namespace lumo::cli
