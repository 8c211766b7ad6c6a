// lumo-efs: the phone's file system from the command line.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_session.h"
#include "efs/listing_choice.h"
#include "cli/command_line.h"
#include "cli/interrupt.h"
#include "cli/mount_command.h"
#include "cli/port_table.h"
#include "cli/terminal_text.h"
#include "ports/diag_ports.h"
#include "sim/phone_simulator.h"
#include "transport/trace_log.h"

namespace {

using namespace lumo::cli;

std::string discovered_port() {
    std::vector<lumo::device_info> found = lumo::list_diag_devices();
    if (found.size() == 1) return "/dev/" + found[0].port_name;
    if (found.empty()) throw command_error(exit_no_phone, "no DM port found; name one with --port or try --simulate");
    std::string text = "several DM ports found; choose one with --port:";
    for (const auto& d : found) text += "\n  " + printable(d.friendly_name);
    throw command_error(exit_usage, text);
}

// Runs `work` with a session on the phone the command line names: the simulator when
// it is asked for, else the given or the only DM port.
int with_phone(const command_line& line, const std::function<int(session&)>& work) {
    std::unique_ptr<lumo::sim::phone_simulator> simulator;
    std::string port = line.port;
    if (line.simulate) {
        lumo::sim::sim_options sim_options;
        // Absolute: a mount in the background leaves the current folder.
        sim_options.root = line.simulate_root.empty() ? "" : std::filesystem::absolute(line.simulate_root).string();
        sim_options.record_requests = false;
        simulator = std::make_unique<lumo::sim::phone_simulator>(sim_options);
        if (!simulator->start())
            throw command_error(exit_no_phone, "cannot start the simulator: " + printable(simulator->error()));
        port = simulator->slave_path();
    } else if (port.empty()) {
        port = discovered_port();
    }
    session s(port);
    if (!line.listing.empty()) s.mgr().set_listing_source(*lumo::listing_source_named(line.listing));
    const int status = work(s);
    // The work was done whole before the interruption could stop it.
    if (interrupting_signal()) stop_interrupted(line.command + " had finished");
    return status;
}

int run(int argc, char** argv) {
    const std::optional<command_line> parsed = parse_command_line(argc, argv);
    if (!parsed) return exit_ok;  // help or version
    const command_line& line = *parsed;

    lumo::trace_log_set_path(line.log);
    lumo::trace_log_set_echo(lumo::timestamp_echo::none);
    lumo::trace_log_set_record_echo(line.verbose);
    // The mount takes Ctrl-C and SIGTERM itself: they unmount it.
    if (line.command == "mount")
        return command_mount(line, [&](const std::function<int(session&)>& work) { return with_phone(line, work); });
    catch_interrupts();
    // A reader that goes away is a failed write, not the end of the process: the phone
    // file open for it is still closed.
    std::signal(SIGPIPE, SIG_IGN);

    if (line.command == "ports") {
        if (line.long_listing) {
            std::fputs(port_table(lumo::list_module_ports(lumo::host_roots::live())).c_str(), stdout);
            return exit_ok;
        }
        for (const std::string& port : lumo::list_diag_ports()) std::printf("%s\n", printable(port).c_str());
        return exit_ok;
    }
    check_operands(line);
    const command_function command = find_command(line.command);
    if (!command) throw command_error(exit_usage, "unknown command " + printable(line.command));
    return with_phone(line, [&](session& s) { return command(s, line); });
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const command_error& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "lumo-efs: %s\n", e.what());
        return e.status;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "lumo-efs: %s\n", printable(e.what()).c_str());
        return exit_failed;
    }
}
