// The DM port of every attached module, with what a user needs to use it: the device
// node, the USB identity, the interface and whether the current user may open it.
#pragma once

#include <string>
#include <vector>

#include "ports/device_access.h"
#include "ports/device_info.h"
#include "ports/host_roots.h"

namespace lumo {

struct module_port {
    device_info device;       // the discovery record (display name, tty, USB IDs)
    std::string device_path;  // "/dev/ttyUSB0"
    port_access access = port_access::missing;
    std::string group;        // the node's group ("" when the node is missing)
};

// One record per module, in the order of list_diag_ports.
std::vector<module_port> list_module_ports(const host_roots& roots);

// "05C6:9091" ("?" for an unreadable ID).
std::string usb_id_text(const module_port& port);

// Whether the user may open the port, in a few words: "yes", "no (group dialout)",
// "no (no /dev/ttyUSB0)".
std::string access_text(const module_port& port);

// One sentence for a tooltip: "/dev/ttyUSB0, USB 05C6:9091, interface 00: you may
// open it." (or "... you may not open it (group dialout).").
std::string module_port_summary(const module_port& port);

}  // namespace lumo
