// Finding the DM port of every attached module.
//
// A module is one USB device with several interfaces; its interface 0 is the DM
// port. Discovery reads the serial devices of the modem class, then of the ports
// class, keeps those whose identifier names an accepted vendor and product, groups
// them by their USB device and takes from each group the interface-0 device. The
// result holds one display name per module, the friendly name of that device, which
// ends with the port in parentheses: "Diagnostics Interface (ttyUSB0)".
//
// Each call reads the tree afresh and keeps nothing; no port is opened. Nothing
// attached gives an empty list, not an error.
#pragma once

#include "ports/class_devices.h"
#include "ports/device_info.h"
#include "ports/usb_id_tables.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// Display names, at most one per module, in ascending order of the modules' parent
// keys. The first form reads the tree named by sysfs_root_from_environment().
std::vector<std::string> list_diag_ports();
std::vector<std::string> list_diag_ports(const std::string& sysfs_root);

// The same selection as whole records (for front ends that want the port name).
std::vector<device_info> list_diag_devices();
std::vector<device_info> list_diag_devices(const std::string& sysfs_root);

// Appends each record, in order, to the group of its parent.
parent_groups group_by_parent(const std::vector<device_info>& devices);

// For each group in ascending parent order: the first record whose hardware_id
// contains "MI_00" (later ones are never looked at) gives its friendly_name, unless
// that is empty. Equal names of two groups give two equal entries.
std::vector<std::string> select_diag_interfaces(const parent_groups& groups);

// The records behind select_diag_interfaces' names, in the same order.
std::vector<device_info> select_diag_devices(const parent_groups& groups);

// The port named in a display name (a Device menu item's text): from the first
// "/dev/", else from the first "tty", up to but not including the next ")". Empty when
// neither occurs or no ")" follows: "Modem (ttyUSB0)" gives "ttyUSB0", "Lumo phone
// simulator (/dev/pts/3)" gives "/dev/pts/3", "Modem (ttyUSB0" gives "". Whoever
// takes a port out of a display name uses this function.
std::string port_name_from_display_name(std::string_view display_name);

}  // namespace lumo
