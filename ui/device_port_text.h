// Reading the port name out of a Device menu item's text.
#pragma once

#include <string>
#include <string_view>

namespace lumo {

// The port named in a Device item's text: from the first "/dev/" or, when there is
// none, from the first "tty", up to but not including the next ")". Empty when
// neither occurs or no ")" follows. "Modem (ttyUSB0)" gives "ttyUSB0",
// "Lumo phone simulator (/dev/pts/3)" gives "/dev/pts/3".
std::string ExtractComPort(std::string_view text);

// The Device item text for a port given by the user (--port): "Port NAME (/dev/...)".
// Bare names are shown under /dev/, where the link opens them. Empty when the name
// cannot be shown so that ExtractComPort gives it back (a ")" in it, or an absolute
// path outside /dev/).
std::string user_port_item_text(const std::string& name);

}  // namespace lumo
