#include "ui/device_port_text.h"

namespace lumo {

std::string user_port_item_text(const std::string& name) {
    if (name.empty() || name.find(')') != std::string::npos) return "";
    std::string path = name;
    if (path.front() != '/') path = "/dev/" + path;
    if (path.rfind("/dev/", 0) != 0) return "";
    const std::string text = "Port from the command line (" + path + ")";
    return ExtractComPort(text) == path ? text : "";
}

}  // namespace lumo
