#include "ui/device_port_text.h"

#include "transport/serial_link.h"

namespace lumo {

std::string user_port_item_text(const std::string& name) {
    if (name.empty() || name.find(')') != std::string::npos) return "";
    const std::string path = port_device_path(name);
    if (path.rfind("/dev/", 0) != 0) return "";
    const std::string text = "Port from the command line (" + path + ")";
    return ExtractComPort(text) == path ? text : "";
}

}  // namespace lumo
