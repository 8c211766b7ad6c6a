#include "cli/module_fields.h"

#include <filesystem>

#include "cli/command_table.h"

namespace lumo::cli {
namespace {

constexpr std::string_view serial_field = "{serial}";
constexpr std::string_view port_field = "{port}";

// The search goes on behind the inserted text, so a value that holds `from` itself is not expanded
// again. `from` must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The second pass also sees what the first put in, but file_name_safe has turned braces in a
// serial number into "_", so it cannot bring in a {port}.
std::string expanded(std::string text, const module_fields& fields) {
    replace_all(text, serial_field, fields.serial);
    replace_all(text, port_field, fields.port);
    return text;
}

std::string port_part(const resolved_port& port) {
    if (port.module && !port.module->device.port_name.empty()) return port.module->device.port_name;
    if (port.network) {
        // "tcp:HOST:PORT" -> "HOST-PORT"
        std::string name = port.open_name.substr(port.open_name.find(':') + 1);
        // Only the last colon becomes "-": "phone:5000" gives "phone-5000". Earlier ones are left
        // to file_name_safe, which makes them "_".
        const std::size_t colon = name.rfind(':');
        if (colon != std::string::npos) name[colon] = '-';
        return name;
    }
    return std::filesystem::path(port.given).filename().string();
}

}  // namespace

module_fields fields_of(const resolved_port& port) {
    module_fields fields;
    fields.port = file_name_safe(port_part(port));
    fields.serial = port.module && !port.module->device.serial.empty() ? file_name_safe(port.module->device.serial)
                                                                       : fields.port;
    return fields;
}

module_fields simulator_fields() { return {"simulator", "simulator"}; }

std::string file_name_safe(std::string_view text) {
    std::string name;
    for (char c : text) {
        // Judged byte by byte, so a letter of two bytes in UTF-8 becomes "__".
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        name.push_back(kept ? c : '_');
    }
    if (name.empty() || name == "." || name == "..") return "_";
    return name;
}

bool has_module_fields(std::string_view text) {
    return text.find(serial_field) != std::string_view::npos || text.find(port_field) != std::string_view::npos;
}

void expand_module_fields(command_line& line, const module_fields& fields) {
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        if (!is_phone_operand(line.command, i)) line.operands[i] = expanded(line.operands[i], fields);
    }
    line.log = expanded(line.log, fields);
}

}  // namespace lumo::cli
