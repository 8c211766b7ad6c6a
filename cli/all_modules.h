// lumo-efs --all COMMAND (and --port given more than once): the command on every
// module at once, one worker process per module (cli/module_workers.h).
//
// Each output line of a worker comes out prefixed with its module's name (its serial
// number, else its port): "0123456789: pulled 12 files ...". A table on standard error
// then gives each module's result, unless -q. With --json the lines are kept instead,
// and a JSON array gives one object per module: its name, port, serial number, exit
// status, result, seconds, peak memory, its output (the JSON the command printed, or
// its lines) and its error lines.
//
// A module that fails never stops the others. The exit status is 0 when every module
// succeeded, else the highest status of any; 130 or 143 when the run was interrupted.
#pragma once

#include "cli/command_line.h"

namespace lumo::cli {

// True when the command line asks for several modules.
bool asks_for_several_modules(const command_line& line);

// Runs the command on each module the command line names; `argc` and `argv` are
// main()'s, from which each worker's command line is made.
int run_on_each_module(const command_line& line, int argc, char** argv);

}  // namespace lumo::cli
