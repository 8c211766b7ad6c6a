// The command line of the lumo program.
//
//   lumo [--port NAME] [--simulate[=DIR]] [--screenshot FILE]
//
// --port NAME        puts NAME at the top of the Device menu and selects it (for a
//                    module that discovery does not know); a bare name is a device
//                    under /dev/.
// --simulate[=DIR]   starts the built-in phone simulator, on DIR as the phone's "/"
//                    or on a fresh sample tree, and selects its port the same way.
// --screenshot FILE  connects, lists a directory, saves a picture of the window to
//                    FILE and ends (for documentation).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumo {

struct lumo_options {
    std::optional<std::string> port;
    bool simulate = false;
    std::string simulate_root;  // empty: a fresh sample tree
    std::string screenshot;     // empty: run normally
    bool help = false;
    std::string error;          // set when the command line cannot be used
};

// Parses the arguments after the program name (Qt's own options already removed).
lumo_options parse_command_line(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace lumo
