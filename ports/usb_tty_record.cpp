/*
 * Turns the raw sysfs texts of one tty into a device_info, without touching the file system. Names
 * and the serial pass through menu_safe_text, while IDs and numbers are parsed strictly, and a
 * field that does not parse is treated as missing. device_info_from_snapshot then composes the
 * longer IDs from the parsed parts, each only when all its parts are there.
 */
#include "ports/usb_tty_record.h"

namespace lumo {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The search goes on behind the inserted text, so a replacement is not scanned again. `from` must
// not be empty, as an empty text is found at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A file that holds nothing but blanks counts as missing, so readable_name moves on to its next
// choice.
std::optional<std::string> optional_text(const std::optional<std::string>& raw) {
    if (!raw) return std::nullopt;
    std::string text = menu_safe_text(*raw);
    if (text.empty()) return std::nullopt;
    return text;
}

std::string readable_name(const usb_tty_snapshot& snapshot) {
    if (std::optional<std::string> name = optional_text(snapshot.interface_string)) return *name;
    const std::optional<std::string> manufacturer = optional_text(snapshot.manufacturer);
    const std::optional<std::string> product = optional_text(snapshot.product);
    if (manufacturer && product) return *manufacturer + " " + *product;
    if (manufacturer) return *manufacturer;
    if (product) return *product;
    return "USB Serial Port";
}

// An overlong text is dropped whole, not cut, so that a shortened ID cannot pass for a complete
// one.
std::string readable_or_empty(std::string text) {
    return text.size() > property_capacity ? std::string() : text;
}

}  // namespace

std::optional<std::string> parse_hex_field(std::string_view raw, std::size_t digits) {
    // sysfs values end in a line feed: "05c6\n" has to become four characters before the length is
    // compared.
    const std::string_view text = trimmed(raw);
    if (text.size() != digits) return std::nullopt;
    std::string upper;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            upper.push_back(c);
        } else if (c >= 'a' && c <= 'f') {
            upper.push_back(static_cast<char>(c - 'a' + 'A'));
        } else if (c >= 'A' && c <= 'F') {
            upper.push_back(c);
        } else {
            return std::nullopt;
        }
    }
    return upper;
}

std::optional<std::uint32_t> parse_usb_number(std::string_view raw) {
    const std::string_view text = trimmed(raw);
    // Five digits give at most 99999, so the sum below cannot overflow 32 bits. Leading zeros
    // count as digits: "00001" is 1, "000001" is refused.
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value == 0 || value > 0xFFFF) return std::nullopt;
    return value;
}

std::uint32_t usb_parent_key(std::uint32_t busnum, std::uint32_t devnum) {
    // Bus 1, device 5 gives 0x00010005. Both numbers must lie in 1 to 65535, as parse_usb_number
    // ensures, or bits of the bus number would be shifted out.
    return (busnum << 16) | (devnum & 0xFFFF);
}

std::string menu_safe_text(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (char c : raw) {
        // A plain char may be signed; without the cast, bytes from 0x80 up would compare as
        // negative and turn into spaces, breaking UTF-8 names.
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
    }
    // Trimming follows the loop so that control characters at the ends, by now spaces, go too.
    text = std::string(trimmed(text));
    replace_all(text, "tty", "TTY");
    // "dev/" rather than "/dev/": "/dev/dev/" would otherwise leave a "/dev/" behind.
    replace_all(text, "dev/", "DEV/");
    return text;
}

device_info device_info_from_snapshot(const usb_tty_snapshot& snapshot) {
    device_info info;
    info.port_name = snapshot.tty_name;
    // The tty name is added after the cleaning, so it keeps its lower case.
    info.friendly_name = readable_or_empty(readable_name(snapshot) + " (" + snapshot.tty_name + ")");

    const auto interface = snapshot.interface_number
                               ? parse_hex_field(*snapshot.interface_number, 2)
                               : std::nullopt;
    const auto vendor = snapshot.usb_device_found && snapshot.id_vendor
                            ? parse_hex_field(*snapshot.id_vendor, 4)
                            : std::nullopt;
    const auto product = snapshot.usb_device_found && snapshot.id_product
                             ? parse_hex_field(*snapshot.id_product, 4)
                             : std::nullopt;
    const auto revision = snapshot.usb_device_found && snapshot.bcd_device
                              ? parse_hex_field(*snapshot.bcd_device, 4)
                              : std::nullopt;
    info.vendor_id = vendor.value_or("");
    info.product_id = product.value_or("");
    info.interface_number = interface.value_or("");
    if (snapshot.usb_device_found) info.serial = readable_or_empty(optional_text(snapshot.serial).value_or(""));
    if (vendor && product && revision && interface) {
        info.hardware_id = readable_or_empty("USB\\VID_" + *vendor + "&PID_" + *product + "&REV_" +
                                             *revision + "&MI_" + *interface);
    }

    // Without a bus and device number there is nothing to tell this USB device from
    // another one: it counts as not found, like a device without a parent.
    const auto busnum = snapshot.busnum ? parse_usb_number(*snapshot.busnum) : std::nullopt;
    const auto devnum = snapshot.devnum ? parse_usb_number(*snapshot.devnum) : std::nullopt;
    // The IDs and the serial set above stay in the record; parent and instance_id keep their
    // defaults.
    if (!snapshot.usb_device_found || !busnum || !devnum) return info;
    info.parent = usb_parent_key(*busnum, *devnum);
    if (vendor && product && interface && !snapshot.usb_device_name.empty()) {
        info.instance_id = readable_or_empty("USB\\VID_" + *vendor + "&PID_" + *product + "&MI_" +
                                             *interface + "\\" + snapshot.usb_device_name);
    }
    return info;
}

}  // namespace lumo
