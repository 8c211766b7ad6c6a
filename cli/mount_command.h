// lumo-efs mount: the phone's file system as a folder of this system.
//
//   lumo-efs [--port PORT | --simulate[=DIR]] mount [-f] [--read-only]
//            [--attr-timeout SECONDS] [--dir-timeout SECONDS] MOUNTPOINT
//
// Without -f the command returns once the folder is mounted (or with the reason it
// could not be) and the mount goes on in the background until it is unmounted
// (fusermount3 -u MOUNTPOINT); with -f it stays in the foreground, where Ctrl-C
// unmounts too.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "cli/cli_commands.h"
#include "cli/cli_session.h"

namespace lumo::cli {

struct mount_request {
    std::string mountpoint;
    bool foreground = false;
    bool read_only = false;
    // How long attributes and directory listings are taken as still true.
    std::chrono::duration<double> attribute_timeout{1.0};
    std::chrono::duration<double> directory_timeout{1.0};
};

// mount's own arguments; a usage error throws command_error (exit_usage).
mount_request parse_mount_arguments(const arguments& args);

// Runs `work` with a session on the phone the command line names (starting the
// simulator first when it is asked for) and returns its exit status.
using phone_runner = std::function<int(const std::function<int(session&)>& work)>;

// The phone is opened by `with_phone` in the process that serves the mount, which for
// a mount in the background is a child made before any thread starts.
int command_mount(const arguments& args, const phone_runner& with_phone);

}  // namespace lumo::cli
