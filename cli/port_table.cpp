/*
 * Turns a list of module ports into text, either an aligned table or a JSON array. Both take the
 * same fields of each port, but port_table passes device text through printable and port_json
 * through json_text. A missing serial number is "-" in the table and null in JSON.
 */
#include "cli/port_table.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "cli/terminal_text.h"
#include "cli/text_table.h"
#include "ports/port_names.h"

namespace lumo::cli {
namespace {

using json = nlohmann::ordered_json;

std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }

// Both branches are spelled as json because the conditional operator needs one common type.
json text_or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(json_text(text)); }

}  // namespace

std::string port_table(const std::vector<module_port>& ports) {
    std::vector<std::vector<std::string>> rows{{"PORT", "USB", "INTERFACE", "SERIAL", "ACCESS", "NAME", "BY-ID"}};
    for (const module_port& port : ports) {
        const std::string interface = port.device.interface_number.empty() ? "?" : port.device.interface_number;
        // Only the link's last component is shown: "/dev/serial/by-id/usb-X" gives "usb-X". An
        // empty one becomes "-" below.
        const std::string by_id = port.by_id.empty() ? "" : std::filesystem::path(port.by_id).filename().string();
        // The cells must keep the order of the heading row.
        rows.push_back({printable(port.device_path), usb_id_text(port), interface, printable(or_dash(port.device.serial)),
                        printable(access_text(port)), printable(port.device.friendly_name), printable(or_dash(by_id))});
    }
    return aligned_columns(rows);
}

std::string port_json(const std::vector<module_port>& ports) {
    json list = json::array();
    for (const module_port& port : ports) {
        // ordered_json writes the keys in the order given here, where plain nlohmann::json would
        // sort them by name.
        list.push_back({{"port", json_text(port.device_path)},
                        {"name", json_text(port.device.friendly_name)},
                        {"usb", {{"vendor", text_or_null(port.device.vendor_id)},
                                 {"product", text_or_null(port.device.product_id)}}},
                        {"interface", text_or_null(port.device.interface_number)},
                        {"serial", text_or_null(port.device.serial)},
                        {"by_id", text_or_null(port.by_id)},
                        {"stable", json_text(stable_port_name(port, ports))},
                        {"access", port.access == port_access::allowed},
                        {"access_text", json_text(access_text(port))}});
    }
    return json_controls_escaped(list.dump(2));
}

}  // namespace lumo::cli
