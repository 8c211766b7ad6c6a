/*
 * Holds the one table that says which commands exist, what each accepts and what runs it. build()
 * in command_line.cpp calls each row's syntax function, which ties flags to fields of the shared
 * command_line and appends operands to line.operands. After parsing, run() in main.cpp finds the
 * row by name and dispatches on the kind of handler it holds. The indexes in a row's
 * phone_operands refer to positions in line.operands, so the order of the operand() calls in a
 * syntax function and the row's indexes have to change together.
 */
#include "cli/command_table.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>

#include "cli/backup_commands.h"
#include "cli/cli_commands.h"
#include "cli/mount_command.h"
#include "cli/ports_command.h"
#include "cli/terminal_text.h"

namespace lumo::cli {
namespace {

// ---- what the syntaxes share -------------------------------------------------------

// An operand that takes one word; the words are kept in command-line order.
void operand(CLI::App& command, command_line& line, const std::string& name, const std::string& what,
             bool required = true) {
    // CLI11 fills positionals and runs their callbacks in the order of declaration, so the n-th
    // operand() call of a syntax normally lands at index n of line.operands. An operand left out
    // pushes nothing, and the ones after it move up.
    auto* option = command.add_option_function<std::string>(
        name, [&line](const std::string& word) { line.operands.push_back(word); }, what);
    // An empty type name keeps CLI11's default type label out of the help.
    option->type_name("");
    // A missing required operand fails inside app.parse() and so ends as a usage error before
    // check_operands() is reached.
    if (required) option->required();
}

// The options of get, put, pull and push; `upload` adds those of put and push.
void copy_flags(CLI::App& command, command_line& line, bool upload) {
    command.add_flag("--verify", line.verify, "read the data back (or again) and compare; a difference fails");
    command.add_flag("-n,--no-clobber", line.no_clobber, "skip destinations that exist, and say so");
    // get and pull never declare the two flags below, so "get --in-place" ends among the leftover
    // words and is refused as an unknown option.
    if (!upload) return;
    command.add_flag("--in-place", line.in_place,
                     "write into an existing phone file itself instead of replacing it safely");
    command.add_flag("--preserve", line.preserve, "give the phone file the local file's mode bits, not 0666");
}

// --exclude GLOB and --include GLOB (pull, push, backup, diff, restore): each may be
// given many times, and every one goes into line.filters in the order of the command
// line.
void filter_options(CLI::App& command, command_line& line) {
    // An empty word is no pattern: more likely an unset variable than a rule meant to
    // match nothing.
    const CLI::Validator not_empty(
        [](std::string& text) -> std::string { return text.empty() ? "needs a pattern, not an empty word" : ""; }, "");
    // Each occurrence is taken as it is parsed, so that the rules of both options keep
    // the order of the command line.
    const auto add = [&](const std::string& name, bool include, const std::string& what) {
        // The callback takes `include` by value because that parameter of `add` is gone by the
        // time parsing runs it; `line` outlives the parse and can be a reference. For "--exclude a
        // --include b --exclude c" the rules become {false, a}, {true, b}, {false, c}. If the
        // callbacks waited for the end of parsing, they would run option by option and b would
        // lose its place between a and c.
        command
            .add_option_function<std::string>(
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

// A number of seconds from 0 to an hour; "nan" or "inf" are no number of seconds.
CLI::Validator seconds() {
    // A CLI11 validator accepts by returning an empty string; other text is the error message.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            double value = 0;
            // The cast comes first because it fills `value` for the tests after it. isfinite() is
            // what stops "nan", which compares false with both bounds and would otherwise pass.
            // Both ends are allowed: 0 and 3600 are taken, 3600.5 is refused.
            if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < 0 || value > 3600)
                return "needs a number of seconds from 0 to 3600, not " + text;
            return {};
        },
        "");
}

// ---- each command's syntax -----------------------------------------------------------

void ports_syntax(CLI::App& c, command_line& line) {
    c.add_flag("-l", line.long_listing,
               "a table: each port, its USB vendor:product and interface, serial number, whether you may "
               "open it, its name and its /dev/serial/by-id/ name");
    // This sets the same field as the --json of the whole run, so the flag works on either side of
    // the command; declaring it here also puts it in the command's own help. ls, stat, df and diff
    // do the same.
    c.add_flag("--json", line.json, "as JSON, every port with all of the above");
}

void ls_syntax(CLI::App& c, command_line& line) {
    c.add_flag("-l", line.long_listing, "mode, size, modification time and name");
    c.add_flag("--json", line.json, "JSON: every entry with its details");
    operand(c, line, "PATH", "the phone directory");
}

void stat_syntax(CLI::App& c, command_line& line) {
    c.add_flag("--json", line.json, "as JSON");
    operand(c, line, "PATH", "the phone path");
}

void df_syntax(CLI::App& c, command_line& line) {
    c.add_flag("--json", line.json, "as JSON");
    // The default is not stored here: without PATH, line.operands stays empty, and the handler has
    // to expect that.
    operand(c, line, "PATH", "a phone path on the file system (default /)", false);
}

void get_syntax(CLI::App& c, command_line& line) {
    copy_flags(c, line, false);
    operand(c, line, "PHONE_FILE", "the phone file");
    operand(c, line, "LOCAL", "the local file or folder (default: the current folder)", false);
}

// The phone path is the second operand here and the first in get, hence {1} in put's row and {0}
// in get's.
void put_syntax(CLI::App& c, command_line& line) {
    copy_flags(c, line, true);
    operand(c, line, "LOCAL", "the local file");
    operand(c, line, "PHONE_PATH", "the phone file, or a directory ending in /");
}

void cat_syntax(CLI::App& c, command_line& line) {
    // Kept apart from line.force, which belongs to rm, although both are spelled -f, --force.
    c.add_flag("-f,--force", line.binary_to_terminal, "write binary data to a terminal too");
    operand(c, line, "PHONE_FILE", "the phone file");
}

// -p hides the run's short option for the port: in "lumo-efs -p ttyUSB2 mkdir -p /a/b" the first
// names the port and the second asks for parents. After mkdir the port has to be spelled --port.
void mkdir_syntax(CLI::App& c, command_line& line) {
    c.add_flag("-p,--parents", line.parents, "create missing parents too; an existing directory is fine");
    operand(c, line, "PATH", "the phone directory");
}

void rm_syntax(CLI::App& c, command_line& line) {
    c.add_flag("-r,--recursive", line.recursive, "a directory with everything below it");
    c.add_flag("-f,--force", line.force, "a path that is not there is not an error");
    c.add_flag("--no-preserve-root", line.no_preserve_root,
               "let a path that names the root directory / empty it (refused otherwise)");
    operand(c, line, "PATH", "the phone path");
}

void mv_syntax(CLI::App& c, command_line& line) {
    operand(c, line, "OLD", "the phone path to rename");
    operand(c, line, "NEW", "its new path, or a directory ending in /");
}

void pull_syntax(CLI::App& c, command_line& line) {
    copy_flags(c, line, false);
    c.add_flag("-a,--archive", line.archive, "keep exact mode bits, links as links and the phone's times (folders too)");
    filter_options(c, line);
    operand(c, line, "PHONE_DIR", "the phone directory");
    operand(c, line, "LOCAL_DIR", "the local folder that receives its contents");
}

// copy_flags() with true brings in --preserve as well, so push has two flags about modes, each
// with its own field; nothing at this level excludes giving both.
void push_syntax(CLI::App& c, command_line& line) {
    copy_flags(c, line, true);
    c.add_flag("-a,--archive", line.archive,
               "keep exact mode bits (a chmod on the phone) and links as links; the phone cannot set times");
    filter_options(c, line);
    operand(c, line, "LOCAL_DIR", "the local folder");
    operand(c, line, "PHONE_DIR", "the phone directory that receives its contents");
}

// Both operands are optional to CLI11, so one word is enough: "backup a.tar" gives operands
// {"a.tar"}, while "backup /x a.tar" gives {"/x", "a.tar"}. The meaning of index 0 thus depends on
// the count, which a fixed list of phone operands cannot express.
void backup_syntax(CLI::App& c, command_line& line) {
    c.add_flag("--verify", line.verify, "read each file a second time and compare before the archive is made");
    filter_options(c, line);
    // With one operand it is the archive (the row asks for at least one).
    operand(c, line, "PHONE_DIR", "the phone folder (default /)", false);
    operand(c, line, "ARCHIVE", "the archive to write; it appears only once complete", false);
}

void diff_syntax(CLI::App& c, command_line& line) {
    c.add_flag("--json", line.json, "JSON: one object per difference");
    c.add_flag("--checksum", line.checksum,
               "hash the backup's own bytes too, rather than trusting its manifest; a file whose bytes do not "
               "match the manifest is named as damaged");
    filter_options(c, line);
    operand(c, line, "BACKUP", "the backup archive or folder");
    operand(c, line, "PHONE_DIR", "the phone folder it is compared with (default /)", false);
}

void restore_syntax(CLI::App& c, command_line& line) {
    c.add_flag("--dry-run", line.dry_run, "print what would be done and change nothing");
    c.add_flag("--delete", line.delete_extra,
               "also remove what the backup does not hold (never the folder itself, never above it)");
    filter_options(c, line);
    operand(c, line, "BACKUP", "the backup archive or folder");
    operand(c, line, "PHONE_DIR", "the phone folder to restore (default /)", false);
}

void mount_syntax(CLI::App& c, command_line& line) {
    c.footer(
        "Returns once the folder is mounted; the mount goes on in the background. cp, rsync, diff,\n"
        "editors and git work on it; links show as links and chmod sets modes. Owners, times, hard\n"
        "links, special files and extended attributes are not supported. Replace critical files\n"
        "with lumo-efs put, which replaces them safely.");
    c.add_flag("-f,--foreground", line.foreground, "stay in the foreground; Ctrl-C unmounts");
    c.add_flag("--read-only", line.read_only, "refuse every change (Read-only file system)");
    c.add_flag("--allow-other", line.allow_other, "let other users in, as the modes allow");
    // Without the option the field keeps its initializer in command_line, 1.0; the default named
    // in this text and in the next option's is written by hand and has to follow it.
    c.add_option("--attr-timeout", line.attribute_timeout_s,
                 "how long an entry's attributes are kept, 0 to 3600 (default 1)")
        ->type_name("SECONDS")
        ->check(seconds());
    c.add_option("--dir-timeout", line.directory_timeout_s, "how long a directory listing is kept, 0 to 3600 (default 1)")
        ->type_name("SECONDS")
        ->check(seconds());
    operand(c, line, "MOUNTPOINT", "an existing local folder");
}

}  // namespace

const std::vector<command_row>& command_table() {
    static const std::vector<command_row> table = {
        {"ports", "the DM ports found, one a line", ports_syntax, {}, command_ports},
        {"ls", "a directory's entries, in the phone's order", ls_syntax, {0}, command_ls},
        {"stat", "one entry's mode, size, links and times", stat_syntax, {0}, command_stat},
        {"df", "block size, total and free space", df_syntax, {0}, command_df},
        {"get", "copy a phone file to the PC (into a folder: under its own name)", get_syntax, {0}, command_get},
        {"put", "copy a file to the phone (PHONE_PATH ending in / keeps the name)", put_syntax, {1}, command_put},
        {"cat", "a phone file's bytes on standard output", cat_syntax, {0}, command_cat},
        {"mkdir", "create a phone directory", mkdir_syntax, {0}, command_mkdir},
        {"rm", "delete a phone file or link, or a directory with everything below it", rm_syntax, {0}, command_rm},
        {"mv", "rename a phone entry (NEW ending in / keeps the name)", mv_syntax, {0, 1}, command_mv},
        {"pull", "copy a phone directory tree to the PC", pull_syntax, {0}, command_pull},
        {"push", "copy a local folder tree to the phone", push_syntax, {1}, command_push},
        // backup's PHONE_DIR comes first when it is given: its handler checks it.
        {"backup",
         "the tree below a phone folder (default /) into a tar archive (.tar, .tar.gz, .tar.zst) with a "
         "manifest of each file's size and SHA-256",
         backup_syntax, {}, command_backup, 1},
        {"diff", "what differs between a backup (an archive, or a folder of pull -a) and the phone", diff_syntax,
         {1}, command_diff},
        {"restore", "write back onto the phone what differs from a backup", restore_syntax, {1}, command_restore},
        {"mount", "the phone's file system as a folder, until fusermount3 -u MOUNTPOINT", mount_syntax, {},
         command_mount},
    };
    return table;
}

// The comparison is exact and by content, as `name` is a std::string; abbreviations and other
// letter case find nothing.
const command_row* find_command(const std::string& name) {
    for (const command_row& row : command_table())
        if (name == row.name) return &row;
    return nullptr;
}

// run() calls this after local commands have been dispatched and before a port is looked for, so a
// mistyped path is reported even with no phone attached. An unknown command passes quietly here
// because run() has already refused it.
void check_operands(const command_line& line) {
    const command_row* row = find_command(line.command);
    if (!row) return;
    // Matters for rows that set least_operands: backup asks for 1, so a bare "backup" parses but
    // stops here. The other rows leave it at 0 and rely on required().
    if (line.operands.size() < row->least_operands)
        throw command_error(exit_usage, "too few operands for " + std::string(row->name) + " (see lumo-efs " +
                                            row->name + " --help)");
    for (std::size_t index : row->phone_operands) {
        // An optional operand may be absent: df lists index 0, but without PATH there is nothing
        // to check.
        if (index >= line.operands.size()) continue;
        const std::string& path = line.operands[index];
        // For "mv /a b" index 0 passes and index 1 fails with "b: phone paths start with /".
        if (path.empty() || path[0] != '/')
            throw command_error(exit_usage, printable(path) + ": phone paths start with /");
    }
}

// For put, index 1 gives true and index 0 false. An unknown command gives false, and so does each
// index of a row with an empty list, such as mount.
bool is_phone_operand(const std::string& command, std::size_t index) {
    const command_row* row = find_command(command);
    return row && std::find(row->phone_operands.begin(), row->phone_operands.end(), index) != row->phone_operands.end();
}

}  // namespace lumo::cli
