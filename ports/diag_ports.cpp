/*
 * Reduces the serial devices in sysfs to at most one record per USB device. Both classes are read
 * into one list, grouped by parent key, and each group is searched for its interface-0 record.
 * Names and whole records come from the same search, so the two kinds of list match entry by
 * entry. A separate function cuts the port back out of a display name.
 */
#include "ports/diag_ports.h"

#include "ports/sysfs_tree.h"

namespace lumo {

namespace {

std::vector<device_info> discovered_devices(const std::string& sysfs_root) {
    // Modem before ports: within one module, a modem-class interface 0 wins.
    std::vector<device_info> devices;
    enum_class_devices(device_class::modem, devices, sysfs_root);
    enum_class_devices(device_class::ports, devices, sysfs_root);
    return devices;
}

// The group's DM-port record: only the first record with "MI_00" counts, and only
// when it has a name to show.
const device_info* diag_record(const std::vector<device_info>& group) {
    // The result points into the group, so callers copy from it while the group is alive.
    for (const device_info& info : group) {
        if (info.hardware_id.find("MI_00") != std::string::npos) {
            return info.friendly_name.empty() ? nullptr : &info;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> list_diag_ports() {
    return list_diag_ports(sysfs_root_from_environment());
}

std::vector<std::string> list_diag_ports(const std::string& sysfs_root) {
    return select_diag_interfaces(group_by_parent(discovered_devices(sysfs_root)));
}

std::vector<device_info> list_diag_devices() {
    return list_diag_devices(sysfs_root_from_environment());
}

std::vector<device_info> list_diag_devices(const std::string& sysfs_root) {
    return select_diag_devices(group_by_parent(discovered_devices(sysfs_root)));
}

parent_groups group_by_parent(const std::vector<device_info>& devices) {
    parent_groups groups;
    // operator[] makes a missing group on first use; the map's key order later gives the order of
    // the modules.
    for (const device_info& info : devices) groups[info.parent].push_back(info);
    return groups;
}

std::vector<std::string> select_diag_interfaces(const parent_groups& groups) {
    std::vector<std::string> names;
    for (const auto& [parent, group] : groups) {
        if (const device_info* info = diag_record(group)) names.push_back(info->friendly_name);
    }
    return names;
}

std::vector<device_info> select_diag_devices(const parent_groups& groups) {
    std::vector<device_info> records;
    for (const auto& [parent, group] : groups) {
        if (const device_info* info = diag_record(group)) records.push_back(*info);
    }
    return records;
}

std::string port_name_from_display_name(std::string_view display_name) {
    // "/dev/" is tried first because a path can itself contain "tty": "Modem (/dev/ttyUSB0)" would
    // otherwise lose its folder and give "ttyUSB0".
    std::size_t start = display_name.find("/dev/");
    if (start == std::string_view::npos) start = display_name.find("tty");
    if (start == std::string_view::npos) return {};
    // Searching from start skips parentheses earlier in the name: "Modem (A) (ttyUSB0)" gives
    // "ttyUSB0".
    const std::size_t end = display_name.find(')', start);
    if (end == std::string_view::npos) return {};  // an unclosed name is cut off, not a port
    return std::string(display_name.substr(start, end - start));
}

}  // namespace lumo
