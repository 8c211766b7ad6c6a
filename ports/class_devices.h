// Enumerating the serial devices of one class from sysfs.
//
// The modem class is the CDC-ACM ttys (ttyACM<n>), the ports class the USB-serial
// ttys (ttyUSB<n>). Within a class the ttys come in natural name order (ttyUSB2
// before ttyUSB10). A tty counts only when its device sits on a USB interface: from
// class/tty/<name>/device upwards, the first folder holding bInterfaceNumber is the
// interface, and its parent, when it holds idVendor and idProduct, the USB device.
#pragma once

#include "ports/device_info.h"
#include "ports/usb_tty_record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

enum class device_class { modem, ports };

// Appends, in order, the records of the class's ttys that pass match_device_ids on
// their instance_id. A tree without class/tty contributes nothing. The first form
// reads the tree named by sysfs_root_from_environment().
void enum_class_devices(device_class selector, std::vector<device_info>& devices);
void enum_class_devices(device_class selector, std::vector<device_info>& devices,
                        const std::string& sysfs_root);

// Names of the class's ttys present under class/tty, in natural order.
std::vector<std::string> class_tty_names(device_class selector, const std::string& sysfs_root);

// What the tree says about the tty; empty when it does not sit on a USB interface.
std::optional<usb_tty_snapshot> read_usb_tty(const std::string& sysfs_root,
                                             const std::string& tty_name);

// True when `name` is `prefix` followed by one or more decimal digits.
bool is_numbered_name(std::string_view name, std::string_view prefix);

// Natural order of numbered names of one prefix: by number, then by text.
bool natural_name_less(std::string_view left, std::string_view right);

}  // namespace lumo
