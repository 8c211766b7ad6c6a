// The texts of Device menu items, and the port an item names.
#pragma once

#include <string>
#include <string_view>

#include "ports/diag_ports.h"
#include "ports/module_ports.h"

namespace lumo {

// The port named in a Device item's text; the frame's name for the one rule of
// port_name_from_display_name ("Modem (ttyUSB0)" gives "ttyUSB0"; no ")" after the
// port gives ""). Items of ports given by name carry their name beside the text.
inline std::string ExtractComPort(std::string_view text) { return port_name_from_display_name(text); }

// A discovered module's item: its display name, then its serial number where it has
// one: "Diagnostics Interface (ttyUSB0), serial 0123". (The serial number is made
// safe for a menu, so the port read from the text is still the module's tty.)
std::string module_item_text(const module_port& port);

// The item of a port given by name, shown as given: the window opens it by that name,
// resolved anew on every connect. On the command line (--port): "Port from the
// command line (NAME)"; with File > Open Port...: "Port opened by name (NAME)". Empty
// for an empty name.
std::string user_port_item_text(const std::string& name);
std::string opened_port_item_text(const std::string& name);

}  // namespace lumo
