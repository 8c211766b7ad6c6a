#include "ports/module_ports.h"

#include "ports/diag_ports.h"

namespace lumo {

namespace {

std::string or_unknown(const std::string& text) { return text.empty() ? "?" : text; }

}  // namespace

std::vector<module_port> list_module_ports(const host_roots& roots) {
    std::vector<module_port> ports;
    for (device_info& device : list_diag_devices(roots.sysfs)) {
        module_port port;
        port.device_path = roots.device_path(device.port_name);
        port.access = check_port_access(port.device_path);
        if (port.access != port_access::missing) port.group = read_device_access_facts(port.device_path).group;
        port.device = std::move(device);
        ports.push_back(std::move(port));
    }
    return ports;
}

std::string usb_id_text(const module_port& port) {
    return or_unknown(port.device.vendor_id) + ":" + or_unknown(port.device.product_id);
}

std::string access_text(const module_port& port) {
    switch (port.access) {
    case port_access::allowed:
        return "yes";
    case port_access::denied:
        return "no (group " + port.group + ")";
    case port_access::missing:
        break;
    }
    return "no (no " + port.device_path + ")";
}

std::string module_port_summary(const module_port& port) {
    std::string text = port.device_path + ", USB " + usb_id_text(port) + ", interface " +
                       or_unknown(port.device.interface_number) + ": ";
    switch (port.access) {
    case port_access::allowed:
        return text + "you may open it.";
    case port_access::denied:
        return text + "you may not open it (it belongs to group " + port.group + ").";
    case port_access::missing:
        break;
    }
    return text + "its device node is missing.";
}

}  // namespace lumo
