/*
 * Turns the sysfs tty entries of one class into device records. The names under class/tty are
 * filtered by prefix and sorted, then each is resolved to its place in the device tree, and a
 * climb from there finds the USB interface and the device above it. What was read goes into a
 * snapshot, device_info_from_snapshot makes the record from it, and the ID tables decide whether
 * the record is kept.
 */
#include "ports/class_devices.h"

#include "ports/sysfs_tree.h"
#include "ports/usb_id_tables.h"

#include <algorithm>

namespace lumo {

namespace {

std::string_view class_prefix(device_class selector) {
    return selector == device_class::modem ? "ttyACM" : "ttyUSB";
}

// The digits after the prefix without leading zeros, so that longer means larger.
std::string_view number_part(std::string_view name) {
    // Scans back from the end, so a name without trailing digits gives an empty part. The loop
    // below stops at one digit: "ttyUSB010" gives "10" and "ttyUSB000" gives "0".
    std::size_t first = name.size();
    while (first > 0 && name[first - 1] >= '0' && name[first - 1] <= '9') --first;
    std::string_view digits = name.substr(first);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return digits;
}

std::optional<std::string> read_property(const std::string& root, const sysfs_location& folder,
                                         std::string_view name) {
    return sysfs_read_file(root, folder, name, property_capacity);
}

}  // namespace

bool is_numbered_name(std::string_view name, std::string_view prefix) {
    // A name as long as the prefix is refused here because all_of accepts an empty range: a bare
    // "ttyUSB" would otherwise pass as numbered.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool natural_name_less(std::string_view left, std::string_view right) {
    const std::string_view left_number = number_part(left);
    const std::string_view right_number = number_part(right);
    // Without leading zeros the longer digit string is the larger number, and strings of equal
    // length compare as text just as they do as numbers, so nothing is converted and nothing can
    // overflow. "ttyUSB2" precedes "ttyUSB10" because one digit is fewer than two.
    if (left_number.size() != right_number.size()) return left_number.size() < right_number.size();
    if (left_number != right_number) return left_number < right_number;
    // Same number, different spelling: "ttyUSB02" and "ttyUSB2" both give "2", so the whole text
    // decides and distinct names never compare as equal.
    return left < right;
}

std::vector<std::string> class_tty_names(device_class selector, const std::string& sysfs_root) {
    std::vector<std::string> names;
    for (std::string& name : sysfs_list_folder(sysfs_root, "class/tty")) {
        if (is_numbered_name(name, class_prefix(selector))) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), [](const std::string& left, const std::string& right) {
        return natural_name_less(left, right);
    });
    return names;
}

std::optional<usb_tty_snapshot> read_usb_tty(const std::string& sysfs_root,
                                             const std::string& tty_name) {
    std::optional<sysfs_location> interface =
        sysfs_resolve(sysfs_root, "class/tty/" + tty_name + "/device");
    if (!interface) return std::nullopt;
    // A ttyUSB's device link leads to a folder below the interface, a ttyACM's to the interface
    // itself, so the number of steps varies. Running out of folders means that no USB interface
    // lies above the tty.
    while (!interface->empty() && !sysfs_has_file(sysfs_root, *interface, "bInterfaceNumber")) {
        interface->pop_back();
    }
    if (interface->empty()) return std::nullopt;

    usb_tty_snapshot snapshot;
    snapshot.tty_name = tty_name;
    snapshot.interface_number = read_property(sysfs_root, *interface, "bInterfaceNumber");
    snapshot.interface_string = read_property(sysfs_root, *interface, "interface");

    // The location is not empty here, so end() - 1 is valid; dropping the last folder gives the
    // parent.
    sysfs_location usb_device(interface->begin(), interface->end() - 1);
    // Without a USB device above the interface the tty still yields a snapshot, holding just its
    // name and the interface fields.
    if (usb_device.empty() || !sysfs_has_file(sysfs_root, usb_device, "idVendor") ||
        !sysfs_has_file(sysfs_root, usb_device, "idProduct")) {
        return snapshot;
    }
    snapshot.usb_device_found = true;
    snapshot.usb_device_name = usb_device.back();
    snapshot.id_vendor = read_property(sysfs_root, usb_device, "idVendor");
    snapshot.id_product = read_property(sysfs_root, usb_device, "idProduct");
    snapshot.bcd_device = read_property(sysfs_root, usb_device, "bcdDevice");
    snapshot.busnum = read_property(sysfs_root, usb_device, "busnum");
    snapshot.devnum = read_property(sysfs_root, usb_device, "devnum");
    snapshot.manufacturer = read_property(sysfs_root, usb_device, "manufacturer");
    snapshot.product = read_property(sysfs_root, usb_device, "product");
    snapshot.serial = read_property(sysfs_root, usb_device, "serial");
    return snapshot;
}

void enum_class_devices(device_class selector, std::vector<device_info>& devices) {
    enum_class_devices(selector, devices, sysfs_root_from_environment());
}

void enum_class_devices(device_class selector, std::vector<device_info>& devices,
                        const std::string& sysfs_root) {
    // Fetched once before the loop, so each tty of this run is matched against the same lists.
    const std::vector<std::string> vendors = vendor_id_table();
    const std::vector<std::string> products = product_id_table();
    for (const std::string& name : class_tty_names(selector, sysfs_root)) {
        const std::optional<usb_tty_snapshot> snapshot = read_usb_tty(sysfs_root, name);
        if (!snapshot) continue;
        device_info info = device_info_from_snapshot(*snapshot);
        // The match must read instance_id before the record is moved. Records are appended without
        // clearing the list, so a caller can collect several classes in one.
        if (match_device_ids(info.instance_id, vendors, products)) {
            devices.push_back(std::move(info));
        }
    }
}

}  // namespace lumo
