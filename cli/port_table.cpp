#include "cli/port_table.h"

#include <algorithm>
#include <array>

#include "cli/terminal_text.h"

namespace lumo::cli {

std::string port_table(const std::vector<module_port>& ports) {
    using row = std::array<std::string, 5>;
    std::vector<row> rows{{"PORT", "USB", "INTERFACE", "ACCESS", "NAME"}};
    for (const module_port& port : ports) {
        const std::string interface = port.device.interface_number.empty() ? "?" : port.device.interface_number;
        rows.push_back({printable(port.device_path), usb_id_text(port), interface, printable(access_text(port)),
                        printable(port.device.friendly_name)});
    }
    std::array<std::size_t, 4> widths{};
    for (const row& r : rows) {
        for (std::size_t column = 0; column < widths.size(); ++column)
            widths[column] = std::max(widths[column], r[column].size());
    }
    std::string text;
    for (const row& r : rows) {
        for (std::size_t column = 0; column < widths.size(); ++column)
            text += r[column] + std::string(widths[column] - r[column].size() + 2, ' ');
        text += r[4] + "\n";
    }
    return text;
}

}  // namespace lumo::cli
