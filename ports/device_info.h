// What port discovery knows of one serial device that sits on a USB interface.
//
// The identifiers keep the form the selection was designed around:
//   instance_id  "USB\VID_05C6&PID_9091&MI_00\1-1.2"   (vendor, product, interface, USB path)
//   hardware_id  "USB\VID_05C6&PID_9091&REV_0318&MI_00"
// with upper-case hexadecimal digits. A text field is empty when what it is made of
// could not be read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumo {

struct device_info {
    // Empty unless both the identifier and the parent USB device were read.
    std::string instance_id;
    // The tty's name ("ttyUSB0"); read for every device, never consulted by the selection.
    std::string port_name;
    std::string hardware_id;
    // Readable name followed by the port in parentheses: "Diagnostics Interface (ttyUSB0)".
    std::string friendly_name;
    // Equal for all interfaces of one USB device (one physical module); 0 when the USB
    // device above the interface cannot be found. Ascending order gives the result's order.
    std::uint32_t parent = 0;
    // The USB vendor and product ID (four upper-case hexadecimal digits each) and the
    // interface number (two), for people to read; empty when unreadable.
    std::string vendor_id;
    std::string product_id;
    std::string interface_number;
    // The USB device's serial number (sysfs "serial") as a menu may show it; empty when
    // the device has none or it cannot be read. It stays with the module across resets
    // and re-plugging, when the tty's number may change.
    std::string serial;
};

// Records of one discovery run grouped by `parent`, ascending; each list keeps the
// order in which the devices were discovered.
using parent_groups = std::map<std::uint32_t, std::vector<device_info>>;

// Longest property value, in bytes, that counts as readable; longer ones are unreadable.
constexpr std::size_t property_capacity = 1024;

}  // namespace lumo
