// The commands of lumo-efs that talk to the phone. Each takes the parsed command line,
// prints its result on standard output (progress, summaries and warnings on standard
// error) and returns the exit status, or throws command_error.
#pragma once

#include <cstddef>
#include <string>

#include "cli/cli_session.h"
#include "cli/command_line.h"

namespace lumo::cli {

// Refuses, before the phone is reached, operands that cannot be phone paths: they
// start with "/" ("phone paths start with /", a usage error).
void check_operands(const command_line& line);

// Whether operand `index` of `command` is a phone path; the others are local paths.
bool is_phone_operand(const std::string& command, std::size_t index);

// The command of that name, or nullptr.
using command_function = int (*)(session&, const command_line&);
command_function find_command(const std::string& name);

}  // namespace lumo::cli
