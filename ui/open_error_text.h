// Why a port did not open, in words a user can act on.
#pragma once

#include <string>

namespace lumo {

// Explanation for the errno that port_connect reported: the system's reason, plus a
// hint for the common cases (no access: the dialout group; busy: another program such
// as a modem manager; gone: the module was unplugged). "" for 0.
std::string open_error_text(int error_number, const std::string& port);

}  // namespace lumo
