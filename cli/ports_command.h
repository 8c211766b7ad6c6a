// lumo-efs ports: the DM ports found, one display name a line; -l a table, --json
// everything known of each (cli/port_table.h). Needs no phone.
#pragma once

#include "cli/command_line.h"

namespace lumo::cli {

int command_ports(const command_line& line);

}  // namespace lumo::cli
