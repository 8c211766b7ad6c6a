// A sysfs record from arbitrary file contents: no crash, and whatever names a device
// gives itself, the port taken from its display name is its own tty.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ports/diag_ports.h"
#include "ports/usb_tty_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Fields separated by NUL bytes, in snapshot order.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && fields.size() < 13)
            fields.emplace_back();
        else
            fields.back().push_back(static_cast<char>(data[i]));
    }
    fields.resize(13);
    auto opt = [&](int i) -> std::optional<std::string> {
        if (fields[i].empty()) return std::nullopt;
        return fields[i];
    };
    lumo::usb_tty_snapshot s;
    s.tty_name = "ttyUSB" + std::to_string(size % 100);
    s.interface_number = opt(0);
    s.interface_string = opt(1);
    s.usb_device_found = !fields[2].empty();
    s.usb_device_name = fields[2];
    s.id_vendor = opt(3);
    s.id_product = opt(4);
    s.bcd_device = opt(5);
    s.busnum = opt(6);
    s.devnum = opt(7);
    s.manufacturer = opt(8);
    s.product = opt(9);
    s.serial = opt(12);
    lumo::device_info info = lumo::device_info_from_snapshot(s);
    lumo::match_device_ids(info.instance_id);
    if (!info.friendly_name.empty() && lumo::port_name_from_display_name(info.friendly_name) != s.tty_name)
        std::abort();
    // The identity shown to people is hexadecimal digits of a fixed length, or nothing.
    const auto fixed_hex = [](const std::string& id, std::size_t digits) {
        if (id.empty()) return true;
        if (id.size() != digits) return false;
        for (char c : id) {
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
        }
        return true;
    };
    // A serial number is shown in menus and lists: nothing in it may pass for a port.
    for (char c : info.serial) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
    if (info.serial.find("tty") != std::string::npos || info.serial.find("dev/") != std::string::npos) std::abort();
    if (!fixed_hex(info.vendor_id, 4) || !fixed_hex(info.product_id, 4) || !fixed_hex(info.interface_number, 2))
        std::abort();
    lumo::parse_hex_field(fields[10], 4);
    lumo::parse_usb_number(fields[11]);
    return 0;
}
