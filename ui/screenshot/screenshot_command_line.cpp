#include "ui/screenshot/screenshot_command_line.h"

namespace lumo {

screenshot_options parse_screenshot_command_line(const std::vector<std::string>& args) {
    screenshot_options options;
    for (std::size_t i = 0; i < args.size() && options.error.empty(); ++i) {
        const std::string& arg = args[i];
        // "--name FILE" or "--name=FILE" into `out`; false when `arg` is not --name.
        const auto picture = [&](const std::string& name, std::string& out) {
            if (arg == name && i + 1 < args.size()) {
                out = args[++i];
            } else if (arg.rfind(name + "=", 0) == 0) {
                out = arg.substr(name.size() + 1);
            } else if (arg != name) {
                return false;
            }
            if (out.empty()) options.error = name + " needs a file name";
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (!picture("--screenshot", options.window_picture) &&
                   !picture("--copy-screenshot", options.copy_picture) &&
                   !picture("--hex-screenshot", options.hex_picture)) {
            options.window_args.push_back(arg);
        }
    }
    const int pictures = !options.window_picture.empty() + !options.copy_picture.empty() + !options.hex_picture.empty();
    if (options.error.empty() && pictures != 1)
        options.error = "give one of --screenshot FILE, --copy-screenshot FILE and --hex-screenshot FILE";
    return options;
}

std::string screenshot_usage_text() {
    return "usage: lumo-screenshot [--port NAME] [--simulate[=DIR]] --screenshot FILE\n"
           "       lumo-screenshot --simulate[=DIR] --copy-screenshot FILE\n"
           "       lumo-screenshot --simulate --hex-screenshot FILE\n"
           "Takes the documentation's pictures of the lumo window.\n"
           "  --screenshot FILE  connect, list a directory, save a picture of the window, end\n"
           "  --copy-screenshot FILE\n"
           "                     with --simulate: connect, start a slow copy to the phone, save a\n"
           "                     picture of the window with its progress window, end\n"
           "  --hex-screenshot FILE\n"
           "                     with --simulate: list a folder through the address bar, open a\n"
           "                     file's hex view, save a picture of the window with it, end\n"
           "  --port NAME, --simulate[=DIR]\n"
           "                     as for lumo\n";
}

}  // namespace lumo
