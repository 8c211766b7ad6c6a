#include "ui/device_port_text.h"

namespace lumo {

std::string ExtractComPort(std::string_view text) {
    auto start = text.find("/dev/");
    if (start == std::string_view::npos) start = text.find("tty");
    if (start == std::string_view::npos) return "";
    const auto end = text.find(')', start);
    if (end == std::string_view::npos) return "";
    return std::string(text.substr(start, end - start));
}

std::string user_port_item_text(const std::string& name) {
    if (name.empty() || name.find(')') != std::string::npos) return "";
    std::string path = name;
    if (path.front() != '/') path = "/dev/" + path;
    if (path.rfind("/dev/", 0) != 0) return "";
    const std::string text = "Port from the command line (" + path + ")";
    return ExtractComPort(text) == path ? text : "";
}

}  // namespace lumo
