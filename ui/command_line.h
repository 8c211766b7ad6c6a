// The command line of the lumo program.
//
//   lumo [--port NAME] [--simulate[=DIR]]
//   lumo --help | --version
//
// --port NAME        puts NAME at the top of the Device menu and selects it (for a
//                    module that discovery does not know, or one to be found by its
//                    by-id name or serial number, or a network port), in any form
//                    of ports/port_names.h; resolved anew on every connect.
// --simulate[=DIR]   starts the built-in phone simulator, on DIR as the phone's "/"
//                    or on a fresh sample tree, and selects its port the same way.
// --help, --version  print the usage or the version and end, before the window
//                    system starts: they need no display.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumo {

// The program's version, as --version and the About box show it.
constexpr const char* lumo_version = "1.0";

struct lumo_options {
    std::optional<std::string> port;
    bool simulate = false;
    std::string simulate_root;  // empty: a fresh sample tree
    bool help = false;
    std::string error;          // set when the command line cannot be used
};

// Parses the arguments after the program name (Qt's own options already removed).
lumo_options parse_command_line(const std::vector<std::string>& args);

std::string usage_text();

// What the program prints and ends with when `args` (after the program name) hold
// --help, -h or --version anywhere; nothing otherwise. Read before the window system
// starts, so Qt's own options may still be among the arguments.
std::optional<std::string> early_answer(const std::vector<std::string>& args);

}  // namespace lumo
