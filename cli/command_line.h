// The command line of lumo-efs: options for the whole run, one command, its options
// and its operands. Options may come before or after the command; every command has
// its own --help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "efs/tree_filter.h"

namespace lumo::cli {

struct command_line {
    // For the whole run.
    std::string port;                // -p, --port: the one port, when one is given
    std::vector<std::string> ports;  // every --port given, in order
    bool all_modules = false;        // --all: every DM port found
    bool simulate = false;      // --simulate[=DIR]
    std::string simulate_root;  // its DIR ("" for the sample file system)
    std::string log;            // --log FILE; "" for no trace log
    bool verbose = false;       // -v: each trace record on standard error
    bool quiet = false;         // -q: errors only
    std::string listing;        // --listing stat|reply; "" leaves it to LUMO_LISTING
    std::uint32_t chunk = 0;    // --chunk SIZE: bytes per read and write request; 0 learns them

    std::string command;                // "ls", "get", ...
    std::vector<std::string> operands;  // the command's arguments, in order

    bool long_listing = false;  // ls -l, ports -l
    bool json = false;              // --json; ls, stat, df, ports --json
    bool recursive = false;         // rm -r
    bool force = false;             // rm -f
    bool no_preserve_root = false;  // rm --no-preserve-root
    bool binary_to_terminal = false;  // cat --force
    bool parents = false;       // mkdir -p
    bool verify = false;        // get, put, pull, push --verify
    bool no_clobber = false;    // get, put, pull, push -n
    bool in_place = false;      // put, push --in-place
    bool preserve = false;      // put, push --preserve
    bool archive = false;       // pull, push -a
    std::vector<lumo::filter_rule> filters;  // --exclude/--include, in command-line order
    bool checksum = false;      // diff --checksum
    bool dry_run = false;       // restore --dry-run
    bool delete_extra = false;  // restore --delete

    // mount
    bool foreground = false;           // -f, --foreground
    bool read_only = false;            // --read-only
    bool allow_other = false;          // --allow-other
    double attribute_timeout_s = 1.0;  // --attr-timeout SECONDS
    double directory_timeout_s = 1.0;  // --dir-timeout SECONDS
};

// Parses the arguments of main(). When they ask for help or the version, prints it and
// returns nothing. Throws command_error (usage) naming the word it could not take.
std::optional<command_line> parse_command_line(int argc, char** argv);

}  // namespace lumo::cli
