#include "ui/open_error_text.h"

#include <cerrno>

#include "transport/serial_link.h"

namespace lumo {

std::string open_error_text(int error_number, const std::string& port) {
    if (error_number == 0) return "";
    std::string text = port + ": " + port_open_reason(error_number) + ".";
    switch (error_number) {
    case EACCES:
    case EPERM:
        text += "\nYour user may not open serial ports: add it to the dialout group "
                "(sudo usermod -aG dialout $USER), then log in again.";
        break;
    case EBUSY:
    case EAGAIN:
        text += "\nThe port is in use: another program, such as a modem manager, may be "
                "holding it. Stop that program or tell it to leave the port alone.";
        break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        text += "\nThe port does not exist: is the module still attached?";
        break;
    case not_a_serial_port:
        text += "\nChoose the module's DM port: a serial device such as /dev/ttyUSB2.";
        break;
    default:
        break;
    }
    return text;
}

}  // namespace lumo
