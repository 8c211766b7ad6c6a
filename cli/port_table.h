// `lumo-efs ports -l`: one line per module under a heading, in aligned columns.
#pragma once

#include <string>
#include <vector>

#include "ports/module_ports.h"

namespace lumo::cli {

// PORT, USB (vendor:product), INTERFACE, ACCESS (may the user open it) and NAME;
// the names from the device printed the way every name is. Just the heading when
// there are no modules.
std::string port_table(const std::vector<module_port>& ports);

}  // namespace lumo::cli
