// Turning what sysfs says about one tty on a USB interface into a device_info.
//
// This is a pure function of the files' contents, so that any contents (odd, missing,
// hostile: the strings come from the device itself) can be tried without a tree.
#pragma once

#include "ports/device_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

// Raw contents of the files behind one tty; a missing or unreadable file is nullopt.
struct usb_tty_snapshot {
    std::string tty_name;                          // "ttyUSB0"
    std::optional<std::string> interface_number;   // interface folder: bInterfaceNumber
    std::optional<std::string> interface_string;   // interface folder: interface
    bool usb_device_found = false;                 // the interface's parent holds idVendor/idProduct
    std::string usb_device_name;                   // that folder's name: "1-1.2"
    std::optional<std::string> id_vendor;          // USB device folder: idVendor, ...
    std::optional<std::string> id_product;
    std::optional<std::string> bcd_device;
    std::optional<std::string> busnum;
    std::optional<std::string> devnum;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;
};

// The record of one tty:
// - instance_id "USB\VID_vvvv&PID_pppp&MI_ii\<USB device name>" when vendor, product and
//   interface number are readable and the USB device was found, else empty;
// - hardware_id "USB\VID_vvvv&PID_pppp&REV_rrrr&MI_ii" when all four are readable;
// - friendly_name "<readable name> (<tty>)", the readable name being the interface
//   string, else manufacturer and product, else "USB Serial Port";
// - parent from bus and device number, 0 when the USB device was not found;
// - vendor_id, product_id and interface_number as parse_hex_field reads them;
// - serial as menu_safe_text makes it, empty when unreadable or too long.
// A composed text longer than property_capacity counts as unreadable (empty).
device_info device_info_from_snapshot(const usb_tty_snapshot& snapshot);

// `digits` hexadecimal digits (surrounding white space allowed), upper-cased; empty
// for anything else, including sysfs' lower-case values of the wrong length.
std::optional<std::string> parse_hex_field(std::string_view raw, std::size_t digits);

// A decimal number from 1 to 65535 (surrounding white space allowed).
std::optional<std::uint32_t> parse_usb_number(std::string_view raw);

// One parent key per USB device: bus number in the high half, device number in the
// low half, so ascending keys order by bus, then by device number. Never 0.
std::uint32_t usb_parent_key(std::uint32_t busnum, std::uint32_t devnum);

// A device-supplied string made fit for a menu item: control characters become
// spaces, surrounding space is trimmed, and "tty" and "/dev/" are written "TTY" and
// "/DEV/" so that a port name taken out of the display name (from the first "/dev/",
// else the first "tty", up to ")") always comes from the "(ttyUSB0)" at its end.
// Empty when nothing printable is left.
std::string menu_safe_text(std::string_view raw);

}  // namespace lumo
