#include "ui/command_line.h"

namespace lumo {

lumo_options parse_command_line(const std::vector<std::string>& args) {
    lumo_options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value_of = [&](const std::string& name, std::string& out) {
            if (arg == name) {
                if (i + 1 >= args.size()) {
                    options.error = name + " needs a value";
                    return true;
                }
                out = args[++i];
                return true;
            }
            if (arg.rfind(name + "=", 0) == 0) {
                out = arg.substr(name.size() + 1);
                return true;
            }
            return false;
        };
        std::string value;
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (value_of("--port", value)) {
            if (options.error.empty() && value.empty()) options.error = "--port needs a port name";
            options.port = value;
        } else if (arg == "--simulate") {
            options.simulate = true;
        } else if (arg.rfind("--simulate=", 0) == 0) {
            options.simulate = true;
            options.simulate_root = arg.substr(11);
            if (options.simulate_root.empty()) options.error = "--simulate= needs a folder";
        } else {
            options.error = "unknown argument: " + arg;
        }
        if (!options.error.empty()) break;
    }
    return options;
}

std::string usage_text() {
    return "usage: lumo [--port NAME] [--simulate[=DIR]]\n"
           "       lumo --help | --version\n"
           "  --port NAME        offer NAME at the top of the Device menu: a device under /dev/\n"
           "                     (ttyUSB2), a path (/dev/pts/7, ./dm0), a /dev/serial/by-id/ name,\n"
           "                     serial:NUMBER or tcp:HOST:PORT; found anew on every connect\n"
           "  --simulate[=DIR]   run the built-in phone simulator (on DIR, or on a sample tree)\n"
           "  --help, --version  print this text or the version, and end\n";
}

// The first match in the list decides between usage and version; nullopt means that normal parsing
// should go on.
std::optional<std::string> early_answer(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "-h" || arg == "--help") return usage_text();
        if (arg == "--version") return std::string("lumo ") + lumo_version + "\n";
    }
    return std::nullopt;
}

}  // namespace lumo
