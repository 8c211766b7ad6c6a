/*
 * Turns argv into a command_line, or into a usage error that points at the fitting --help. build()
 * ties each option to a field of one command_line by reference and lets the rows of
 * command_table() declare their subcommands the same way, so app.parse() fills the struct.
 * parse_command_line() then settles the rest: whether --simulate was given, the single port, the
 * command's name and the words left over. Operands are checked as phone paths later, by
 * check_operands().
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "cli/cli_session.h"
#include "cli/command_table.h"
#include "cli/terminal_text.h"

namespace lumo::cli {
namespace {

const char* const program = "lumo-efs";
const char* const version_text = "lumo-efs 1.0";

const char* const description =
    "The file system of a Qualcomm-based module (EFS2), through its DM port.\n"
    "Options may come before or after the command; lumo-efs COMMAND --help shows a command's own.\n\n"
    "Exit status: 0 success, 1 the phone refused or an operation failed, 2 usage error,\n"
    "3 no phone: the port could not be found or opened, or the phone gave no valid reply;\n"
    "130 or 143 when interrupted by Ctrl-C or SIGTERM. With several modules: 0 when every\n"
    "module succeeded, else the highest status of any.";

void build(CLI::App& app, command_line& line) {
    app.name(program);
    app.description(description);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("REQUIRED", "");
    app.set_version_flag("--version", version_text);
    // Subcommands copy this setting when they are created, so it must stay ahead of the loop
    // below. A command's own option wins over one of the same name here: -p after mkdir means
    // --parents, before it the port.
    app.fallthrough();  // the run's options may follow the command
    app.allow_extras();
    // Zero is allowed so that parse_command_line() can report a missing command in its own words;
    // the limit of one lets a later word that equals a command's name pass as an operand.
    app.require_subcommand(0, 1);

    auto* port = app.add_option("-p,--port", line.ports,
                                "the DM port: a device name (ttyUSB2), a path (/dev/ttyUSB2, ./dm0), a "
                                "/dev/serial/by-id/ name, serial:NUMBER or tcp:HOST:PORT (a network serial "
                                "server); given more than once, the command runs on each; default: the only "
                                "DM port found")
                    ->type_name("PORT")
                    ->allow_extra_args(false);  // one name each time: "-p A -p B", not "-p A B"
    auto* all = app.add_flag("--all", line.all_modules,
                             "run the command on every DM port found, all at once: each output line starts "
                             "with the module's name (serial number, else port), a table ends the run; "
                             "{serial} and {port} in local paths and in --log FILE are each module's own");
    all->excludes(port);
    app.add_option("--simulate", line.simulate_root,
                   "use the built-in phone simulator; DIR is the phone's root folder (default: a sample "
                   "file system). Give DIR as --simulate=DIR")
        ->expected(0, 1)
        ->type_name("[=DIR]")
        ->excludes(port)
        ->excludes(all);
    app.add_flag("--json", line.json,
                 "JSON output: ls, stat, df and ports print JSON; with several modules, a JSON array with "
                 "one object per module replaces the prefixed lines and the table");
    app.add_option("--log", line.log, "write the trace log to FILE (default: no trace log)")->type_name("FILE");
    // CLI11 runs these callbacks in the order the options were declared, so the clearing follows
    // the store of --log and wins wherever the two stand on the command line.
    app.add_flag_callback("--no-log", [&line] { line.log.clear(); }, "no trace log (the default)");
    app.add_flag("-v,--verbose", line.verbose, "print each trace record, with its time, on standard error");
    app.add_flag("-q,--quiet", line.quiet, "print only errors: no progress, no summary lines");
    // with_phone() in main.cpp dereferences listing_source_named(line.listing) directly, so a word
    // added to this set must be known there too.
    app.add_option("--listing", line.listing,
                   "where listings take each entry's details from: reply (the directory replies, where they "
                   "are plausible; the default) or stat (a stat of every entry, for a phone whose directory "
                   "replies cannot be trusted); overrides LUMO_LISTING")
        ->check(CLI::IsMember({"reply", "stat"}))
        ->type_name("WHERE");
    // Zero is refused, which leaves 0 in line.chunk free to mean that no size was given.
    app.add_option("--chunk", line.chunk,
                   "bytes per read and write request, for every command and the mount (1 to 8192; writes "
                   "carry at most 4079): 1024 is the plain 1 KiB chunk of old. Without it each session "
                   "asks for up to 8192 and learns what the phone takes")
        ->check(CLI::Range(1, int{lumo::efs_max_read_chunk}))
        ->type_name("SIZE");

    // Each command, with its own options and operands, as its row declares them.
    for (const command_row& row : command_table()) {
        CLI::App* command = app.add_subcommand(row.name, row.summary);
        command->group("Commands");
        command->allow_extras();  // reported by us, naming the word
        row.syntax(*command, line);
    }
}

// Callers pass the user's words through printable() first, as main() prints a command_error's text
// unchanged.
[[noreturn]] void usage(const std::string& message, const std::string& command) {
    const std::string help = command.empty() ? "lumo-efs --help" : "lumo-efs " + command + " --help";
    throw command_error(exit_usage, message + " (see " + help + ")");
}

}  // namespace

std::optional<command_line> parse_command_line(int argc, char** argv) {
    command_line line;
    CLI::App app;
    build(app, line);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports help and version as exceptions too, with exit code 0; app.exit() prints
        // their text.
        if (e.get_exit_code() == 0) {  // --help or --version
            app.exit(e);
            return std::nullopt;
        }
        const auto parsed = app.get_subcommands();
        usage(printable(e.what()), parsed.empty() ? "" : parsed.front()->get_name());
    }

    // The count decides, not the value: a bare --simulate leaves simulate_root empty, just as no
    // --simulate does.
    line.simulate = app.get_option("--simulate")->count() > 0;
    // With several ports `port` stays empty, and they are found in `ports` alone.
    if (line.ports.size() == 1) line.port = line.ports.front();
    const auto parsed = app.get_subcommands();
    if (!parsed.empty()) line.command = parsed.front()->get_name();
    // Passing true also collects what the subcommand could not place, not just the app's own
    // leftovers.
    std::vector<std::string> extra = app.remaining(true);
    extra.erase(std::remove(extra.begin(), extra.end(), "--"), extra.end());
    if (!extra.empty()) {
        const std::string& word = extra.front();
        // The order of the tests picks the message: "--bogus" alone is an unknown option, "foo"
        // alone an unknown command, and the second path of "ls /a /b" an unexpected argument for
        // ls.
        if (!word.empty() && word[0] == '-') usage("unknown option " + printable(word), line.command);
        if (line.command.empty()) usage("unknown command " + printable(word), "");
        usage("unexpected argument " + printable(word) + " for " + line.command, line.command);
    }
    if (line.command.empty()) usage("no command given", "");
    return line;
}

}  // namespace lumo::cli
