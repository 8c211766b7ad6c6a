// lumo-efs: the phone's file system from the command line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_session.h"
#include "cli/mount_command.h"
#include "ports/diag_ports.h"
#include "sim/phone_simulator.h"
#include "transport/trace_log.h"

namespace {

using namespace lumo::cli;

const char* const usage_text =
    "usage: lumo-efs [OPTIONS] COMMAND [ARGS]\n"
    "\n"
    "Options (before the command):\n"
    "  -p, --port PORT     the DM port: a device name (ttyUSB2) or a path (/dev/ttyUSB2);\n"
    "                      default: the only DM port found\n"
    "  --simulate[=DIR]    use the built-in phone simulator (DIR: the phone's root folder;\n"
    "                      default: a sample file system)\n"
    "  --log FILE          trace log file (default log.txt); --no-log for none\n"
    "  -v                  echo the trace log's time stamps on standard error\n"
    "  -h, --help          this text; --version: the version\n"
    "\n"
    "Commands:\n"
    "  ports                         the DM ports found, one a line\n"
    "  ls [-l] [--json] PATH         a directory, in the phone's order\n"
    "  stat [--json] PATH            one entry's mode, size, links and times\n"
    "  df [--json] [PATH]            total and free space (default /)\n"
    "  get PHONE_FILE [LOCAL]        copy a file to the PC\n"
    "  put LOCAL PHONE_PATH          copy a file to the phone (PHONE_PATH ending in / keeps the name)\n"
    "  mkdir PATH                    create a directory\n"
    "  rm [-r] PATH                  delete a file, or a directory with everything below it\n"
    "  pull PHONE_DIR LOCAL_DIR      copy a directory tree to the PC\n"
    "  push LOCAL_DIR PHONE_DIR      copy a folder tree to the phone\n"
    "  mount [-f] [--read-only] [--attr-timeout SECONDS] [--dir-timeout SECONDS] MOUNTPOINT\n"
    "                                the phone's file system as a folder (see mount --help)\n"
    "\n"
    "Exit status: 0 success, 1 the phone refused or an operation failed, 2 usage error,\n"
    "3 the port could not be opened or the phone gave no valid reply.\n";

struct options {
    std::string port;
    bool simulate = false;
    std::string simulate_root;
    std::string log = "log.txt";
    bool verbose = false;
    std::vector<std::string> command;
};

// Reads the options before the command; the rest belongs to the command.
options parse_options(int argc, char** argv) {
    options o;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a.empty() || a[0] != '-') break;
        if (a == "-h" || a == "--help") {
            std::fputs(usage_text, stdout);
            std::exit(exit_ok);
        } else if (a == "--version") {
            std::puts("lumo-efs 1.0");
            std::exit(exit_ok);
        } else if (a == "-p" || a == "--port") {
            if (++i >= argc) throw command_error(exit_usage, a + " needs a port");
            o.port = argv[i];
        } else if (a.rfind("--port=", 0) == 0) {
            o.port = a.substr(7);
        } else if (a == "--simulate") {
            o.simulate = true;
        } else if (a.rfind("--simulate=", 0) == 0) {
            o.simulate = true;
            o.simulate_root = a.substr(11);
        } else if (a == "--log") {
            if (++i >= argc) throw command_error(exit_usage, "--log needs a file");
            o.log = argv[i];
        } else if (a == "--no-log") {
            o.log.clear();
        } else if (a == "-v") {
            o.verbose = true;
        } else {
            throw command_error(exit_usage, "unknown option " + a + "\n" + usage_text);
        }
    }
    o.command.assign(argv + i, argv + argc);
    if (o.command.empty()) throw command_error(exit_usage, usage_text);
    if (o.simulate && !o.port.empty()) throw command_error(exit_usage, "--port and --simulate exclude each other");
    return o;
}

std::string discovered_port() {
    std::vector<lumo::device_info> found = lumo::list_diag_devices();
    if (found.size() == 1) return "/dev/" + found[0].port_name;
    std::string text = found.empty() ? "no DM port found; name one with --port or try --simulate"
                                     : "several DM ports found; choose one with --port:";
    for (const auto& d : found) text += "\n  " + d.friendly_name;
    throw command_error(exit_usage, text);
}

int run(int argc, char** argv) {
    options o = parse_options(argc, argv);
    lumo::trace_log_set_path(o.log);
    lumo::trace_log_set_echo(o.verbose ? lumo::timestamp_echo::to_stderr : lumo::timestamp_echo::none);

    const std::string& name = o.command[0];
    std::vector<std::string> args(o.command.begin() + 1, o.command.end());
    if (name == "ports") {
        if (!args.empty()) throw command_error(exit_usage, "usage: lumo-efs ports");
        for (const std::string& port : lumo::list_diag_ports()) std::puts(port.c_str());
        return exit_ok;
    }
    // The phone the command talks to: the simulator when asked for, else the port.
    const phone_runner with_phone = [&](const std::function<int(session&)>& work) {
        std::unique_ptr<lumo::sim::phone_simulator> simulator;
        std::string port = o.port;
        if (o.simulate) {
            lumo::sim::sim_options sim_options;
            sim_options.root = o.simulate_root.empty() ? "" : std::filesystem::absolute(o.simulate_root).string();
            sim_options.record_requests = false;
            simulator = std::make_unique<lumo::sim::phone_simulator>(sim_options);
            if (!simulator->start())
                throw command_error(exit_no_phone, "cannot start the simulator: " + simulator->error());
            port = simulator->slave_path();
        } else if (port.empty()) {
            port = discovered_port();
        }
        session s(port);
        return work(s);
    };
    if (name == "mount") return command_mount(args, with_phone);

    command_function command = find_command(name);
    if (!command) throw command_error(exit_usage, "unknown command " + name + "\n" + usage_text);
    return with_phone([&](session& s) { return command(s, args); });
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const command_error& e) {
        std::fprintf(stderr, "lumo-efs: %s\n", e.what());
        return e.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumo-efs: %s\n", e.what());
        return exit_failed;
    }
}
