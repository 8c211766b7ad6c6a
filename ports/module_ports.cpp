/*
 * Joins each DM port found in sysfs with the state of its device node and its by-id link, and
 * words the result for people. list_module_ports builds the records: it reads the links once, then
 * for each discovered device derives the node's path, checks access and looks for a link to that
 * path. The text functions work from a finished record alone and touch no files.
 */
#include "ports/module_ports.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ports/diag_ports.h"

namespace lumo {

namespace {

namespace fs = std::filesystem;

std::string or_unknown(const std::string& text) { return text.empty() ? "?" : text; }

// Where a link in `folder` points, as a path free of "." and "..": what udev's
// relative targets ("../../ttyUSB0") mean, whether or not the node is there.
fs::path link_destination(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    // An unreadable link gives an empty path, which matches no real device path.
    if (ec) return {};
    // A relative target counts from the link's own folder: "../../ttyUSB0" in "/dev/serial/by-id"
    // becomes "/dev/ttyUSB0".
    return (target.is_absolute() ? target : link.parent_path() / target).lexically_normal();
}

// The by-id links of the machine, in name order.
std::vector<fs::path> by_id_links(const host_roots& roots) {
    std::vector<fs::path> links;
    std::error_code ec;
    // A missing folder sets ec, so the loop does not run and the list stays empty; the error_code
    // overloads report failures without throwing.
    for (fs::directory_iterator it(by_id_folder(roots), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec)) links.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the first match in by_id_link_among the same
    // on each run.
    std::sort(links.begin(), links.end());
    return links;
}

std::string by_id_link_among(const std::vector<fs::path>& links, const std::string& device_path) {
    // Cleaned in the same way as the link targets, or an equal path spelt differently, such as
    // "/dev//ttyUSB0", would not match.
    const fs::path wanted = fs::path(device_path).lexically_normal();
    for (const fs::path& link : links) {
        if (link_destination(link) == wanted) return link.string();
    }
    return "";
}

}  // namespace

std::string by_id_folder(const host_roots& roots) { return roots.dev + "/serial/by-id"; }

std::string find_by_id_link(const host_roots& roots, const std::string& device_path) {
    return by_id_link_among(by_id_links(roots), device_path);
}

std::vector<module_port> list_module_ports(const host_roots& roots) {
    std::vector<module_port> ports;
    const std::vector<fs::path> links = by_id_links(roots);
    for (device_info& device : list_diag_devices(roots.sysfs)) {
        module_port port;
        port.device_path = roots.device_path(device.port_name);
        port.access = check_port_access(port.device_path);
        // A missing node has no group to read, so group stays empty; the texts name a group just
        // for a denied port.
        if (port.access != port_access::missing) port.group = read_device_access_facts(port.device_path).group;
        port.by_id = by_id_link_among(links, port.device_path);
        // Moved after port_name has been used for the path, as the move may empty the source
        // record.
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
                       or_unknown(port.device.interface_number);
    // The serial number and the link are added with their separators only when present, so a
    // module without them leaves no empty label in the sentence.
    if (!port.device.serial.empty()) text += ", serial " + port.device.serial;
    if (!port.by_id.empty()) text += ", " + port.by_id;
    text += ": ";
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

std::string module_choice_text(const module_port& port) {
    // list_diag_devices drops records without a friendly name, so the path stands in just for
    // records that were made another way.
    std::string text = port.device.friendly_name.empty() ? port.device_path : port.device.friendly_name;
    if (!port.device.serial.empty()) text += ", serial " + port.device.serial;
    if (!port.by_id.empty()) text += ", " + port.by_id;
    return text;
}

std::vector<std::string> module_choice_texts(const std::vector<module_port>& ports) {
    std::vector<std::string> texts;
    for (const module_port& port : ports) texts.push_back(module_choice_text(port));
    return texts;
}

}  // namespace lumo
