// Why a port did not open, in words a user can act on.
#pragma once

#include <string>

#include "ports/host_roots.h"
#include "ports/port_names.h"

namespace lumo {

// The text under "Open Port Failed": "<port>: <the system's reason>." followed by
// what the machine tells about the failure (who holds the port, which group may open
// it, which DM ports exist; see ports/open_diagnosis.h). "" for 0. The first form
// looks at the live machine.
std::string open_error_text(int error_number, const std::string& port);
std::string open_error_text(int error_number, const std::string& port, const host_roots& roots);

// The text under "Open Port Failed" for a port name that did not resolve:
// "<name>: <why>." and the advice (ports/port_names.h).
std::string unresolved_port_text(const std::string& name, const port_resolution& resolution);

}  // namespace lumo
