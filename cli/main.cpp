// lumo-efs: the phone's file system from the command line.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/all_modules.h"
#include "cli/cli_session.h"
#include "cli/command_line.h"
#include "cli/command_table.h"
#include "cli/interrupt.h"
#include "cli/module_fields.h"
#include "cli/terminal_text.h"
#include "efs/listing_choice.h"
#include "ports/port_names.h"
#include "sim/phone_simulator.h"
#include "transport/trace_log.h"

namespace {

using namespace lumo::cli;

lumo::resolved_port discovered_port() {
    const std::vector<lumo::module_port> found = lumo::list_module_ports(lumo::host_roots::live());
    if (found.size() == 1) return lumo::resolved_module_port(found[0], found);
    if (found.empty()) throw command_error(exit_no_phone, "no DM port found; name one with --port or try --simulate");
    std::string text = "several DM ports found; choose one with --port, or use --all:";
    for (const auto& port : found) text += "\n  " + printable(lumo::module_choice_text(port));
    throw command_error(exit_usage, text);
}

// The port the command line names, or the only DM port; nothing for the simulator.
std::optional<lumo::resolved_port> chosen_port(const command_line& line) {
    if (line.simulate) return std::nullopt;
    if (!line.port.empty()) return resolve_or_fail(line.port);
    return discovered_port();
}

// Runs `work` with a session on the phone the command line names: the simulator when
// it is asked for, else `port`.
int with_phone(const command_line& line, const std::optional<lumo::resolved_port>& chosen,
               const std::function<int(session&)>& work) {
    std::unique_ptr<lumo::sim::phone_simulator> simulator;
    lumo::resolved_port port;
    if (chosen) port = *chosen;
    if (line.simulate) {
        lumo::sim::sim_options sim_options;
        // Absolute: a mount in the background leaves the current folder.
        sim_options.root = line.simulate_root.empty() ? "" : std::filesystem::absolute(line.simulate_root).string();
        sim_options.record_requests = false;
        simulator = std::make_unique<lumo::sim::phone_simulator>(sim_options);
        if (!simulator->start())
            throw command_error(exit_no_phone, "cannot start the simulator: " + printable(simulator->error()));
        port.given = port.open_name = port.identity = port.label = simulator->slave_path();
    }
    session s(port);
    if (!line.listing.empty()) s.mgr().set_listing_source(*lumo::listing_source_named(line.listing));
    if (line.chunk) s.mgr().set_forced_chunk(line.chunk);
    const int status = work(s);
    // The work was done whole before the interruption could stop it.
    if (interrupting_signal()) stop_interrupted(line.command + " had finished");
    return status;
}

int run(int argc, char** argv) {
    const std::optional<command_line> parsed = parse_command_line(argc, argv);
    if (!parsed) return exit_ok;  // help or version
    command_line line = *parsed;

    lumo::trace_log_set_echo(lumo::timestamp_echo::none);
    lumo::trace_log_set_record_echo(line.verbose);
    const command_row* row = find_command(line.command);
    if (!row) throw command_error(exit_usage, "unknown command " + printable(line.command));
    // A command that needs no phone runs once, whatever modules are named.
    if (const auto* local = std::get_if<local_command>(&row->run)) {
        lumo::trace_log_set_path(line.log);
        return (*local)(line);
    }
    check_operands(line);
    if (asks_for_several_modules(line)) return run_on_each_module(line, argc, argv);

    const std::optional<lumo::resolved_port> chosen = chosen_port(line);
    expand_module_fields(line, chosen ? fields_of(*chosen) : simulator_fields());
    lumo::trace_log_set_path(line.log);
    const auto run_with_phone = [&](const std::function<int(session&)>& work) {
        return with_phone(line, chosen, work);
    };
    // A local file that reaches the size limit (ulimit -f) is a failed write, told as
    // such, not a killed process that leaves its copy unfinished.
    std::signal(SIGXFSZ, SIG_IGN);
    // A command that serves (the mount) takes Ctrl-C and SIGTERM itself: they unmount it.
    if (const auto* serving = std::get_if<serving_command>(&row->run)) return (*serving)(line, run_with_phone);
    catch_interrupts();
    // A reader that goes away is a failed write, not the end of the process: the phone
    // file open for it is still closed.
    std::signal(SIGPIPE, SIG_IGN);
    const phone_command command = std::get<phone_command>(row->run);
    return run_with_phone([&](session& s) { return command(s, line); });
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
