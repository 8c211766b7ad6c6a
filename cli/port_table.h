// `lumo-efs ports -l`: one line per module under a heading, in aligned columns.
#pragma once

#include <string>
#include <vector>

#include "ports/module_ports.h"

namespace lumo::cli {

// PORT, USB (vendor:product), INTERFACE, SERIAL, ACCESS (may the user open it), NAME
// and BY-ID (the /dev/serial/by-id/ link's name); "-" for a serial number or link
// the module has not. The names from the device printed the way every name is. Just
// the heading when there are no modules.
std::string port_table(const std::vector<module_port>& ports);

// `ports --json`: an array with an object per module: port, name, usb (vendor,
// product), interface, serial, by_id (full path), stable (the name that finds it again,
// for --port), access (true when the user may open it) and access_text. A serial
// number or link the module has not is null.
std::string port_json(const std::vector<module_port>& ports);

}  // namespace lumo::cli
