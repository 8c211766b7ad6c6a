// What one tty's record holds: read from a tree, and built from file contents alone.
#include "ports/class_devices.h"
#include "ports/diag_ports.h"
#include "ports/usb_tty_record.h"
#include "sysfs_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace lumo {
namespace {

using test::fake_usb_device;
using test::sysfs_fixture;

// Checks how the record of one tty is put together, along two paths. The first tests write a fake
// sysfs tree and read it back with enum_class_devices, one device class at a time. The table test
// needs no files: good_snapshot gives a complete set of file contents, one snapshot_case changes
// it, and device_info_from_snapshot must return the expected identifiers, name and parent. Cases
// reuse the good_ constants for each value their change must leave alone, so a fault in one file
// is shown to spoil only what depends on it.
TEST(device_record, read_from_a_tree_in_the_identifier_forms) {
    sysfs_fixture tree;
    fake_usb_device device;
    device.name = "3-1.2";
    device.id_vendor = "2c7c";
    device.id_product = "90db";
    device.bcd_device = "031a";
    device.busnum = "3";
    device.devnum = "17";
    device.manufacturer = "Example";
    const std::string folder = tree.add_usb_device(device);
    tree.add_usb_serial_tty(tree.add_interface(folder, 0, "Diagnostics Interface"), "ttyUSB0");
    // The interface number is hexadecimal in the identifiers: 12 becomes MI_0C below.
    tree.add_acm_tty(tree.add_interface(folder, 12), "ttyACM0");

    std::vector<device_info> ports;
    // The ttyUSB tty belongs to the ports class and the ttyACM tty to the modem class, so each
    // enumeration finds exactly one of the two.
    enum_class_devices(device_class::ports, ports, tree.root());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].instance_id, "USB\\VID_2C7C&PID_90DB&MI_00\\3-1.2");
    EXPECT_EQ(ports[0].hardware_id, "USB\\VID_2C7C&PID_90DB&REV_031A&MI_00");
    EXPECT_EQ(ports[0].friendly_name, "Diagnostics Interface (ttyUSB0)");
    EXPECT_EQ(ports[0].port_name, "ttyUSB0");
    // The key holds the bus number in the upper 16 bits and the device number in the lower 16: bus
    // 3, device 17 gives 196608 + 17 = 196625.
    EXPECT_EQ(ports[0].parent, (3u << 16) | 17u);

    std::vector<device_info> modems;
    enum_class_devices(device_class::modem, modems, tree.root());
    ASSERT_EQ(modems.size(), 1u);
    EXPECT_EQ(modems[0].instance_id, "USB\\VID_2C7C&PID_90DB&MI_0C\\3-1.2");
    EXPECT_EQ(modems[0].hardware_id, "USB\\VID_2C7C&PID_90DB&REV_031A&MI_0C");
    // Interface 12 was added without a string, so the manufacturer of the device names the port.
    EXPECT_EQ(modems[0].friendly_name, "Example (ttyACM0)");
    // Both interfaces sit on the same USB device, so their keys must be equal across the two
    // classes.
    EXPECT_EQ(modems[0].parent, ports[0].parent);
}

TEST(device_record, enumeration_appends_in_natural_order) {
    sysfs_fixture tree;
    const std::string folder = tree.add_usb_device(fake_usb_device{});
    int interface = 0;
    // Interface numbers 0 to 3 are given out in this order, so sorting by interface or by creation
    // would leave ttyUSB10 first and fail.
    for (const char* tty : {"ttyUSB10", "ttyUSB2", "ttyUSB100", "ttyUSB1"}) {
        tree.add_usb_serial_tty(tree.add_interface(folder, interface++), tty);
    }
    std::vector<device_info> devices{device_info{}};  // appended to, never replaced
    enum_class_devices(device_class::ports, devices, tree.root());
    std::vector<std::string> names;
    for (const device_info& info : devices) names.push_back(info.port_name);
    // The empty name is the record that was there before the call. Numbers compare by value; a
    // plain text sort would give 1, 10, 100, 2.
    EXPECT_EQ(names, (std::vector<std::string>{"", "ttyUSB1", "ttyUSB2", "ttyUSB10", "ttyUSB100"}));
}

// Values that come from files end in a newline, as sysfs writes them, so the conversion has to
// strip it. The interface, manufacturer and product strings stay unset, which is why the unchanged
// snapshot gets the generic name.
usb_tty_snapshot good_snapshot() {
    usb_tty_snapshot s;
    s.tty_name = "ttyUSB0";
    s.interface_number = "00\n";
    s.usb_device_found = true;
    s.usb_device_name = "1-1";
    s.id_vendor = "05c6\n";
    s.id_product = "9091\n";
    s.bcd_device = "0318\n";
    s.busnum = "1\n";
    s.devnum = "2\n";
    return s;
}

// One change to the good snapshot and the record it must lead to. There is no field for the port
// name, since it has to be ttyUSB0 whatever the change.
struct snapshot_case {
    const char* name;
    std::function<void(usb_tty_snapshot&)> change;
    std::string instance_id;
    std::string hardware_id;
    std::string friendly_name;
    std::uint32_t parent;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const snapshot_case& c, std::ostream* out) { *out << c.name; }

const std::string good_instance = "USB\\VID_05C6&PID_9091&MI_00\\1-1";
const std::string good_hardware = "USB\\VID_05C6&PID_9091&REV_0318&MI_00";
const std::string generic_name = "USB Serial Port (ttyUSB0)";
// Bus 1, device 2: 65536 + 2 = 65538.
constexpr std::uint32_t good_parent = (1u << 16) | 2u;

// The table is built on the first call and then kept, so the references handed out stay valid.
const std::vector<snapshot_case>& snapshot_cases() {
    static const std::vector<snapshot_case> cases = {
        {"complete", [](usb_tty_snapshot&) {}, good_instance, good_hardware, generic_name, good_parent},
        {"upper_case_files_are_fine", [](usb_tty_snapshot& s) { s.id_vendor = "05C6"; },
         good_instance, good_hardware, generic_name, good_parent},
        {"vendor_of_three_digits", [](usb_tty_snapshot& s) { s.id_vendor = "5c6\n"; },
         "", "", generic_name, good_parent},
        {"vendor_of_five_digits", [](usb_tty_snapshot& s) { s.id_vendor = "05c60"; },
         "", "", generic_name, good_parent},
        {"vendor_not_hex", [](usb_tty_snapshot& s) { s.id_vendor = "05g6"; },
         "", "", generic_name, good_parent},
        {"vendor_missing", [](usb_tty_snapshot& s) { s.id_vendor.reset(); },
         "", "", generic_name, good_parent},
        {"product_empty", [](usb_tty_snapshot& s) { s.id_product = ""; },
         "", "", generic_name, good_parent},
        {"revision_unreadable_spoils_only_the_hardware_id",
         [](usb_tty_snapshot& s) { s.bcd_device = "31"; }, good_instance, "", generic_name,
         good_parent},
        {"interface_number_of_one_digit", [](usb_tty_snapshot& s) { s.interface_number = "0"; },
         "", "", generic_name, good_parent},
        {"interface_number_in_hex",
         [](usb_tty_snapshot& s) { s.interface_number = "0a\n"; },
         "USB\\VID_05C6&PID_9091&MI_0A\\1-1", "USB\\VID_05C6&PID_9091&REV_0318&MI_0A",
         generic_name, good_parent},
        {"usb_device_not_found",
         [](usb_tty_snapshot& s) { s.usb_device_found = false; }, "", "", generic_name, 0},
        {"bus_number_zero", [](usb_tty_snapshot& s) { s.busnum = "0"; },
         "", good_hardware, generic_name, 0},
        {"bus_number_too_large", [](usb_tty_snapshot& s) { s.busnum = "65536"; },
         "", good_hardware, generic_name, 0},
        {"device_number_not_a_number", [](usb_tty_snapshot& s) { s.devnum = "2a"; },
         "", good_hardware, generic_name, 0},
        {"device_number_missing", [](usb_tty_snapshot& s) { s.devnum.reset(); },
         "", good_hardware, generic_name, 0},
        {"largest_numbers", [](usb_tty_snapshot& s) { s.busnum = "65535"; s.devnum = "65535"; },
         good_instance, good_hardware, generic_name, 0xFFFFFFFFu},
        {"interface_string_trimmed_and_cleaned",
         [](usb_tty_snapshot& s) { s.interface_string = "  Diagnostics\tInterface \n"; },
         good_instance, good_hardware, "Diagnostics Interface (ttyUSB0)", good_parent},
        {"blank_interface_string_falls_back",
         [](usb_tty_snapshot& s) {
             // A string of nothing but white space counts as absent, so manufacturer and product
             // are used, trimmed and joined by one space.
             s.interface_string = " \n";
             s.manufacturer = "Maker\n";
             s.product = "Module\n";
         },
         good_instance, good_hardware, "Maker Module (ttyUSB0)", good_parent},
        {"manufacturer_alone", [](usb_tty_snapshot& s) { s.manufacturer = "Maker\n"; },
         good_instance, good_hardware, "Maker (ttyUSB0)", good_parent},
        {"product_alone", [](usb_tty_snapshot& s) { s.product = "Module\n"; },
         good_instance, good_hardware, "Module (ttyUSB0)", good_parent},
        {"device_strings_cannot_steer_the_port_name",
         [](usb_tty_snapshot& s) { s.interface_string = "Pretty /dev/sda) tty"; },
         good_instance, good_hardware, "PreTTY /DEV/sda) TTY (ttyUSB0)", good_parent},
        {"overlapping_device_prefixes_are_all_neutralised",
         [](usb_tty_snapshot& s) { s.interface_string = "x /dev/dev/"; },
         good_instance, good_hardware, "x /DEV/DEV/ (ttyUSB0)", good_parent},
        {"longest_readable_friendly_name",
         [](usb_tty_snapshot& s) { s.interface_string = std::string(1014, 'n'); },
         good_instance, good_hardware, std::string(1014, 'n') + " (ttyUSB0)", good_parent},
        {"friendly_name_one_byte_too_long",
         [](usb_tty_snapshot& s) { s.interface_string = std::string(1015, 'n'); },
         good_instance, good_hardware, "", good_parent},
        {"instance_id_too_long",
         [](usb_tty_snapshot& s) { s.usb_device_name = std::string(1000, '1'); },
         "", good_hardware, generic_name, good_parent},
    };
    return cases;
}

class snapshot_table : public ::testing::TestWithParam<snapshot_case> {};

TEST_P(snapshot_table, gives_the_expected_record) {
    usb_tty_snapshot snapshot = good_snapshot();
    GetParam().change(snapshot);
    const device_info info = device_info_from_snapshot(snapshot);
    EXPECT_EQ(info.instance_id, GetParam().instance_id);
    EXPECT_EQ(info.hardware_id, GetParam().hardware_id);
    EXPECT_EQ(info.friendly_name, GetParam().friendly_name);
    EXPECT_EQ(info.parent, GetParam().parent);
    // The port name comes from the tty alone, so it survives bad identifiers and even a missing
    // USB device.
    EXPECT_EQ(info.port_name, "ttyUSB0");
    // The name must lead back to the port even when the device string itself contains "tty" or
    // "/dev/". An empty name has nothing to parse: " (ttyUSB0)" adds 10 bytes, so 1014 characters
    // make a name of 1024, while 1015 make 1025 and leave it empty.
    if (!info.friendly_name.empty()) {
        EXPECT_EQ(port_name_from_display_name(info.friendly_name), "ttyUSB0");
    }
}

// Case names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(records, snapshot_table, ::testing::ValuesIn(snapshot_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(device_record, parent_keys_order_by_bus_then_device) {
    // The bus outweighs the device number: 65536 + 65535 = 131071 is still below 131072 + 1 =
    // 131073.
    EXPECT_LT(usb_parent_key(1, 65535), usb_parent_key(2, 1));
    EXPECT_LT(usb_parent_key(1, 9), usb_parent_key(1, 12));
    // Zero is what the table expects when bus or device number cannot be used, so a real device
    // must never get it.
    EXPECT_NE(usb_parent_key(1, 1), 0u);
}

}  // namespace
}  // namespace lumo
