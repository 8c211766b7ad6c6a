// The DM port of every attached module, with what a user needs to use it: the device
// node, the USB identity, the interface, whether the current user may open it, and the
// names that stay with the module when its tty number changes (a reset, another USB
// socket): its USB serial number and its /dev/serial/by-id/ link.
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
    // The link in <dev>/serial/by-id/ that udev made for this tty, as a full path
    // ("/dev/serial/by-id/usb-Quectel_EG25_0123-if00-port0"); "" when there is none.
    std::string by_id;
};

// The folder of the by-id links: <dev>/serial/by-id.
std::string by_id_folder(const host_roots& roots);

// The by-id link (full path) that leads to `device_path`; "" when none does. Links
// are compared by where they point, so that a missing node still has its name; of
// several, the first in name order.
std::string find_by_id_link(const host_roots& roots, const std::string& device_path);

// One record per module, in the order of list_diag_ports.
std::vector<module_port> list_module_ports(const host_roots& roots);

// "05C6:9091" ("?" for an unreadable ID).
std::string usb_id_text(const module_port& port);

// Whether the user may open the port, in a few words: "yes", "no (group dialout)",
// "no (no /dev/ttyUSB0)".
std::string access_text(const module_port& port);

// One sentence for a tooltip: "/dev/ttyUSB0, USB 05C6:9091, interface 00: you may
// open it." (or "... you may not open it (group dialout)."); the serial number and
// the by-id link, where the module has them, follow the interface: "..., interface 00,
// serial 0123, /dev/serial/by-id/usb-...-if00: you may open it."
std::string module_port_summary(const module_port& port);

// A module as a line of a list for people: "Diagnostics (ttyUSB0), serial 0123,
// /dev/serial/by-id/usb-...": its display name, then the names that stay with it.
std::string module_choice_text(const module_port& port);
std::vector<std::string> module_choice_texts(const std::vector<module_port>& ports);

}  // namespace lumo
