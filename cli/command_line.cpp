#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>

#include "cli/cli_session.h"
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

// Adds an operand that takes one word; the words are kept in command-line order.
void operand(CLI::App* command, command_line& line, const std::string& name, const std::string& what,
             bool required = true) {
    auto* option = command->add_option_function<std::string>(
        name, [&line](const std::string& word) { line.operands.push_back(word); }, what);
    option->type_name("");
    if (required) option->required();
}

CLI::App* add_command(CLI::App& app, const std::string& name, const std::string& what) {
    CLI::App* command = app.add_subcommand(name, what);
    command->group("Commands");
    command->allow_extras();  // reported by us, naming the word
    return command;
}

void add_copy_flags(CLI::App* command, command_line& line, bool upload) {
    command->add_flag("--verify", line.verify, "read the data back (or again) and compare; a difference fails");
    command->add_flag("-n,--no-clobber", line.no_clobber, "skip destinations that exist, and say so");
    if (!upload) return;
    command->add_flag("--in-place", line.in_place,
                      "write into an existing phone file itself instead of replacing it safely");
    command->add_flag("--preserve", line.preserve, "give the phone file the local file's mode bits, not 0666");
}

}  // namespace

void add_filter_options(CLI::App* command, command_line& line) {
    // An empty word is no pattern: more likely an unset variable than a rule meant to
    // match nothing.
    const CLI::Validator not_empty(
        [](std::string& text) -> std::string { return text.empty() ? "needs a pattern, not an empty word" : ""; }, "");
    // Each occurrence is taken as it is parsed, so that the rules of both options keep
    // the order of the command line.
    const auto add = [&](const std::string& name, bool include, const std::string& what) {
        command
            ->add_option_function<std::string>(
                name, [&line, include](const std::string& pattern) { line.filters.push_back({include, pattern}); },
                what)
            ->type_name("GLOB")
            ->check(not_empty)
            ->trigger_on_parse()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    };
    add("--exclude", false,
        "leave out what GLOB matches (may repeat; the first --exclude or --include that matches decides): "
        "/ first anchors it at the named folder, else it matches the path's end; * stays in a name, ** crosses "
        "folders; a trailing / matches folders only, which are then not walked into");
    add("--include", true, "keep what GLOB matches, even where a later --exclude matches it too");
}

namespace {

void build(CLI::App& app, command_line& line) {
    app.name(program);
    app.description(description);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("REQUIRED", "");
    app.set_version_flag("--version", version_text);
    app.fallthrough();  // the run's options may follow the command
    app.allow_extras();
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
    app.add_flag_callback("--no-log", [&line] { line.log.clear(); }, "no trace log (the default)");
    app.add_flag("-v,--verbose", line.verbose, "print each trace record, with its time, on standard error");
    app.add_flag("-q,--quiet", line.quiet, "print only errors: no progress, no summary lines");
    app.add_option("--listing", line.listing,
                   "where listings take each entry's details from: reply (the directory replies, where they "
                   "are plausible; the default) or stat (a stat of every entry, for a phone whose directory "
                   "replies cannot be trusted); overrides LUMO_LISTING")
        ->check(CLI::IsMember({"reply", "stat"}))
        ->type_name("WHERE");
    app.add_option("--chunk", line.chunk,
                   "bytes per read and write request, for every command and the mount (1 to 8192; writes "
                   "carry at most 4079): 1024 is the plain 1 KiB chunk of old. Without it each session "
                   "asks for up to 8192 and learns what the phone takes")
        ->check(CLI::Range(1, int{lumo::efs_max_read_chunk}))
        ->type_name("SIZE");

    auto* ports = add_command(app, "ports", "the DM ports found, one a line");
    ports->add_flag("-l", line.long_listing,
                    "a table: each port, its USB vendor:product and interface, serial number, whether you may "
                    "open it, its name and its /dev/serial/by-id/ name");
    ports->add_flag("--json", line.json, "as JSON, every port with all of the above");

    auto* ls = add_command(app, "ls", "a directory's entries, in the phone's order");
    ls->add_flag("-l", line.long_listing, "mode, size, modification time and name");
    ls->add_flag("--json", line.json, "JSON: every entry with its details");
    operand(ls, line, "PATH", "the phone directory");

    auto* stat = add_command(app, "stat", "one entry's mode, size, links and times");
    stat->add_flag("--json", line.json, "as JSON");
    operand(stat, line, "PATH", "the phone path");

    auto* df = add_command(app, "df", "block size, total and free space");
    df->add_flag("--json", line.json, "as JSON");
    operand(df, line, "PATH", "a phone path on the file system (default /)", false);

    auto* get = add_command(app, "get", "copy a phone file to the PC (into a folder: under its own name)");
    add_copy_flags(get, line, false);
    operand(get, line, "PHONE_FILE", "the phone file");
    operand(get, line, "LOCAL", "the local file or folder (default: the current folder)", false);

    auto* put = add_command(app, "put", "copy a file to the phone (PHONE_PATH ending in / keeps the name)");
    add_copy_flags(put, line, true);
    operand(put, line, "LOCAL", "the local file");
    operand(put, line, "PHONE_PATH", "the phone file, or a directory ending in /");

    auto* cat = add_command(app, "cat", "a phone file's bytes on standard output");
    cat->add_flag("-f,--force", line.binary_to_terminal, "write binary data to a terminal too");
    operand(cat, line, "PHONE_FILE", "the phone file");

    auto* mkdir = add_command(app, "mkdir", "create a phone directory");
    mkdir->add_flag("-p,--parents", line.parents, "create missing parents too; an existing directory is fine");
    operand(mkdir, line, "PATH", "the phone directory");

    auto* rm = add_command(app, "rm", "delete a phone file or link, or a directory with everything below it");
    rm->add_flag("-r,--recursive", line.recursive, "a directory with everything below it");
    rm->add_flag("-f,--force", line.force, "a path that is not there is not an error");
    rm->add_flag("--no-preserve-root", line.no_preserve_root,
                 "let a path that names the root directory / empty it (refused otherwise)");
    operand(rm, line, "PATH", "the phone path");

    auto* mv = add_command(app, "mv", "rename a phone entry (NEW ending in / keeps the name)");
    operand(mv, line, "OLD", "the phone path to rename");
    operand(mv, line, "NEW", "its new path, or a directory ending in /");

    auto* pull = add_command(app, "pull", "copy a phone directory tree to the PC");
    add_copy_flags(pull, line, false);
    pull->add_flag("-a,--archive", line.archive,
                   "keep exact mode bits, links as links and the phone's times (folders too)");
    add_filter_options(pull, line);
    operand(pull, line, "PHONE_DIR", "the phone directory");
    operand(pull, line, "LOCAL_DIR", "the local folder that receives its contents");

    auto* push = add_command(app, "push", "copy a local folder tree to the phone");
    add_copy_flags(push, line, true);
    push->add_flag("-a,--archive", line.archive,
                   "keep exact mode bits (a chmod on the phone) and links as links; the phone cannot set times");
    add_filter_options(push, line);
    operand(push, line, "LOCAL_DIR", "the local folder");
    operand(push, line, "PHONE_DIR", "the phone directory that receives its contents");

    auto* backup = add_command(app, "backup",
                               "the tree below a phone folder (default /) into a tar archive (.tar, .tar.gz, "
                               ".tar.zst) with a manifest of each file's size and SHA-256");
    backup->add_flag("--verify", line.verify, "read each file a second time and compare before the archive is made");
    add_filter_options(backup, line);
    operand(backup, line, "PHONE_DIR", "the phone folder (default /)", false);
    operand(backup, line, "ARCHIVE", "the archive to write; it appears only once complete", false);

    auto* diff = add_command(app, "diff", "what differs between a backup (an archive, or a folder of pull -a) and the phone");
    diff->add_flag("--json", line.json, "JSON: one object per difference");
    diff->add_flag("--checksum", line.checksum,
                   "hash the backup's own bytes too, rather than trusting its manifest; a file whose bytes "
                   "do not match the manifest is named as damaged");
    add_filter_options(diff, line);
    operand(diff, line, "BACKUP", "the backup archive or folder");
    operand(diff, line, "PHONE_DIR", "the phone folder it is compared with (default /)", false);

    auto* restore = add_command(app, "restore", "write back onto the phone what differs from a backup");
    restore->add_flag("--dry-run", line.dry_run, "print what would be done and change nothing");
    restore->add_flag("--delete", line.delete_extra,
                      "also remove what the backup does not hold (never the folder itself, never above it)");
    add_filter_options(restore, line);
    operand(restore, line, "BACKUP", "the backup archive or folder");
    operand(restore, line, "PHONE_DIR", "the phone folder to restore (default /)", false);

    auto* mount = add_command(app, "mount", "the phone's file system as a folder, until fusermount3 -u MOUNTPOINT");
    mount->footer(
        "Returns once the folder is mounted; the mount goes on in the background. cp, rsync, diff,\n"
        "editors and git work on it; links show as links and chmod sets modes. Owners, times, hard\n"
        "links, special files and extended attributes are not supported. Replace critical files\n"
        "with lumo-efs put, which replaces them safely.");
    mount->add_flag("-f,--foreground", line.foreground, "stay in the foreground; Ctrl-C unmounts");
    mount->add_flag("--read-only", line.read_only, "refuse every change (Read-only file system)");
    mount->add_flag("--allow-other", line.allow_other, "let other users in, as the modes allow");
    // A number of seconds from 0 to an hour; "nan" or "inf" are no number of seconds.
    const CLI::Validator seconds(
        [](std::string& text) -> std::string {
            double value = 0;
            if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < 0 || value > 3600)
                return "needs a number of seconds from 0 to 3600, not " + text;
            return {};
        },
        "");
    mount->add_option("--attr-timeout", line.attribute_timeout_s,
                      "how long an entry's attributes are kept, 0 to 3600 (default 1)")
        ->type_name("SECONDS")
        ->check(seconds);
    mount->add_option("--dir-timeout", line.directory_timeout_s,
                      "how long a directory listing is kept, 0 to 3600 (default 1)")
        ->type_name("SECONDS")
        ->check(seconds);
    operand(mount, line, "MOUNTPOINT", "an existing local folder");
}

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
        if (e.get_exit_code() == 0) {  // --help or --version
            app.exit(e);
            return std::nullopt;
        }
        const auto parsed = app.get_subcommands();
        usage(printable(e.what()), parsed.empty() ? "" : parsed.front()->get_name());
    }

    line.simulate = app.get_option("--simulate")->count() > 0;
    if (line.ports.size() == 1) line.port = line.ports.front();
    const auto parsed = app.get_subcommands();
    if (!parsed.empty()) line.command = parsed.front()->get_name();
    std::vector<std::string> extra = app.remaining(true);
    extra.erase(std::remove(extra.begin(), extra.end(), "--"), extra.end());
    if (!extra.empty()) {
        const std::string& word = extra.front();
        if (!word.empty() && word[0] == '-') usage("unknown option " + printable(word), line.command);
        if (line.command.empty()) usage("unknown command " + printable(word), "");
        usage("unexpected argument " + printable(word) + " for " + line.command, line.command);
    }
    if (line.command.empty()) usage("no command given", "");
    return line;
}

}  // namespace lumo::cli
