// The command line of lumo-screenshot, the driver that takes the documentation's
// pictures of the window. It is built beside lumo but never installed.
//
//   lumo-screenshot [--port NAME] [--simulate[=DIR]] --screenshot FILE
//   lumo-screenshot --simulate[=DIR] --copy-screenshot FILE
//   lumo-screenshot --simulate --hex-screenshot FILE
//
// --screenshot FILE  connects, lists a directory, saves a picture of the window to
//                    FILE and ends.
// --copy-screenshot FILE
//                    with --simulate: connects, starts a copy to the simulated phone
//                    (slowed down), saves a picture of the window with the progress
//                    window to FILE, cancels the copy and ends. Only on the simulator:
//                    the copy writes a file of a few MiB into the phone's "/".
// --hex-screenshot FILE
//                    with --simulate: connects, types a directory of the sample phone
//                    into the address bar, opens a log file's hex view, saves a
//                    picture of the window and the hex view to FILE and ends.
// The other words are the window's own (lumo's command line).
#pragma once

#include <string>
#include <vector>

namespace lumo {

struct screenshot_options {
    std::string window_picture;            // --screenshot FILE
    std::string copy_picture;              // --copy-screenshot FILE
    std::string hex_picture;               // --hex-screenshot FILE
    std::vector<std::string> window_args;  // the rest, in order, for the window
    bool help = false;
    std::string error;  // set when the command line cannot be used
};

// Parses the arguments after the program name.
screenshot_options parse_screenshot_command_line(const std::vector<std::string>& args);

std::string screenshot_usage_text();

}  // namespace lumo
