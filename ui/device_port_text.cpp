/*
 * Joins strings into menu item texts and keeps no state: a module's text starts with its friendly
 * name unchanged, a named port's text ends with the name in parentheses.
 */
#include "ui/device_port_text.h"

namespace lumo {

std::string module_item_text(const module_port& port) {
    if (port.device.serial.empty()) return port.device.friendly_name;
    return port.device.friendly_name + ", serial " + port.device.serial;
}

std::string user_port_item_text(const std::string& name) {
    return name.empty() ? "" : "Port from the command line (" + name + ")";
}

std::string opened_port_item_text(const std::string& name) {
    return name.empty() ? "" : "Port opened by name (" + name + ")";
}

}  // namespace lumo
