// The commands of lumo-efs, one row each: its name, its line in the help, its syntax
// (the options and operands it takes, declared into the command line), which of its
// operands are phone paths, and how it runs. The command line is built from the rows
// in their order, and the tool runs a command through its row; a new command is a new
// row.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_session.h"
#include "cli/command_line.h"

namespace CLI {
class App;
}

namespace lumo::cli {

// Declares a command's own options and operands on its subcommand, each stored into
// `line` when given (operands in order into line.operands).
using command_syntax = void (*)(CLI::App& command, command_line& line);

// How a command runs:
// - with a session on the phone the command line names (most commands);
using phone_command = int (*)(session& s, const command_line& line);
// - without a phone (ports);
using local_command = int (*)(const command_line& line);
// - opening the phone itself through `with_phone`, where it needs it (mount, which
//   takes the phone into the process that serves the folder).
using serving_command = int (*)(const command_line& line, const phone_runner& with_phone);
using command_handler = std::variant<phone_command, local_command, serving_command>;

struct command_row {
    const char* name;        // "ls"
    const char* summary;     // its line under "Commands:" in lumo-efs --help
    command_syntax syntax;   // its options and operands
    std::vector<std::size_t> phone_operands;  // indexes of the operands that are phone paths
    command_handler run;
    // Operands the syntax cannot demand by itself (an optional one stands before them).
    std::size_t least_operands = 0;
};

// Every command, in the order the help lists them.
const std::vector<command_row>& command_table();

// The row of the command of that name, or nullptr.
const command_row* find_command(const std::string& name);

// Refuses, before the phone is reached, operands that cannot be phone paths: they
// start with "/" ("phone paths start with /", a usage error).
void check_operands(const command_line& line);

// Whether operand `index` of `command` is a phone path; the others are local paths.
bool is_phone_operand(const std::string& command, std::size_t index);

}  // namespace lumo::cli
