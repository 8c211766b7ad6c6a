// The commands of lumo-efs that talk to the phone. Each takes its own arguments
// (without the command name), prints its result on standard output and returns the
// exit status, or throws command_error.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_session.h"

namespace lumo::cli {

using arguments = std::vector<std::string>;

int command_ls(session& s, const arguments& args);
int command_stat(session& s, const arguments& args);
int command_df(session& s, const arguments& args);
int command_get(session& s, const arguments& args);
int command_put(session& s, const arguments& args);
int command_mkdir(session& s, const arguments& args);
int command_rm(session& s, const arguments& args);
int command_pull(session& s, const arguments& args);
int command_push(session& s, const arguments& args);

// The command of that name, or nullptr.
using command_function = int (*)(session&, const arguments&);
command_function find_command(const std::string& name);

}  // namespace lumo::cli
