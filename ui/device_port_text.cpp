#include "ui/device_port_text.h"

#include <filesystem>
#include <system_error>

#include "transport/serial_link.h"

namespace lumo {

namespace {

bool under_dev(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

}  // namespace

std::string user_port_item_text(const std::string& name) {
    if (name.empty()) return "";
    std::string path = port_device_path(name);
    if (!under_dev(path)) {
        // A link elsewhere (as made for a pty) stands for the device it leads to.
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::canonical(path, ec);
        if (ec || !under_dev(target.string())) return "";
        path = target.string();
    }
    if (path.find(')') != std::string::npos) return "";
    const std::string text = "Port from the command line (" + path + ")";
    return ExtractComPort(text) == path ? text : "";
}

}  // namespace lumo
