// Port names in Device menu items.
#pragma once

#include <string>
#include <string_view>

#include "ports/diag_ports.h"

namespace lumo {

// The port named in a Device item's text; the frame's name for the one rule of
// port_name_from_display_name ("Modem (ttyUSB0)" gives "ttyUSB0"; no ")" after the
// port gives "").
inline std::string ExtractComPort(std::string_view text) { return port_name_from_display_name(text); }

// The Device item text for a port given by the user (--port): "Port from the command
// line (/dev/...)". Bare names are shown under /dev/, where the link opens them; a
// path outside /dev/ is followed to the device it links to (a pty's link made by a
// test tool). Empty when the name cannot be shown so that ExtractComPort gives it back
// (a ")" in it, or a path that leads to nothing under /dev/).
std::string user_port_item_text(const std::string& name);

}  // namespace lumo
