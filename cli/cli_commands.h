// The commands of lumo-efs that run with a session on the phone: the handlers of their
// rows in cli/command_table.h. Each takes the parsed command line, prints its result on
// standard output (progress, summaries and warnings on standard error) and returns the
// exit status, or throws command_error.
#pragma once

#include "cli/cli_session.h"
#include "cli/command_line.h"

namespace lumo::cli {

int command_ls(session& s, const command_line& line);
int command_stat(session& s, const command_line& line);
int command_df(session& s, const command_line& line);
int command_get(session& s, const command_line& line);
int command_put(session& s, const command_line& line);
int command_cat(session& s, const command_line& line);
int command_mkdir(session& s, const command_line& line);
int command_rm(session& s, const command_line& line);
int command_mv(session& s, const command_line& line);
int command_pull(session& s, const command_line& line);
int command_push(session& s, const command_line& line);

}  // namespace lumo::cli
