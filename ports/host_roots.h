// Where the facts about this machine are read from: the live folders (/sys, /proc,
// /dev and the udev rule folders), or fixture trees laid out the same way.
#pragma once

#include <string>
#include <vector>

namespace lumo {

struct host_roots {
    std::string sysfs = "/sys";
    std::string proc = "/proc";
    std::string dev = "/dev";
    // Put in front of the udev rule folders ("/etc/udev/rules.d", ...); "" for the
    // live ones.
    std::string udev_prefix;

    // The live machine; the sysfs tree from LUMO_SYSFS_ROOT and the device folder
    // from LUMO_DEV_ROOT when they are set.
    static host_roots live();

    // The device node of a tty found in sysfs: dev + "/" + name.
    std::string device_path(const std::string& tty_name) const;

    // The folders udev reads rules from, most local first, each under udev_prefix.
    std::vector<std::string> udev_rule_folders() const;
};

}  // namespace lumo
