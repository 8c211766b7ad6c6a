// Lumo's udev rule: the DM port of every known module goes to one group, and
// ModemManager is told to leave it alone, so that a user of that group can open it
// without root and without racing a modem prober for it.
//
// The rule is written from the built-in USB ID tables (any listed vendor with any
// listed product, interface 0), so it names the same modules as port discovery.
// Modules added through LUMO_USB_VENDORS / LUMO_USB_PRODUCTS are not in it.
#pragma once

#include <optional>
#include <string>

#include "ports/host_roots.h"

namespace lumo {

// The rule file's name, as installed into a udev rule folder.
constexpr const char* udev_rule_file_name = "60-lumo.rules";

// The group the rule gives the DM ports to, with mode 0660.
constexpr const char* udev_rule_group = "dialout";

// The whole rule file.
std::string udev_rule_text();

// The installed rule file (the first of the roots' udev rule folders that holds a
// regular file by that name), or nothing when it is not installed.
std::optional<std::string> find_installed_udev_rule(const host_roots& roots);

}  // namespace lumo
