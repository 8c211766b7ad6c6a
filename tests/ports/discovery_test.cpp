// Whole discovery runs over fake sysfs trees.
#include "ports/diag_ports.h"
#include "sysfs_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace lumo {
namespace {

using test::fake_usb_device;
using test::scoped_env;
using test::sysfs_fixture;

// Runs discovery over fake sysfs trees and checks which modules are listed, under which name and
// in which order. Each discovery_case fills an empty tree, and two parameterised tests walk the
// same table: one compares the names from list_diag_ports, the other the records from
// list_diag_devices, so both entry points must agree. The remaining tests cover the environment
// variables for additional ids and for the root, a root that does not exist, and the machine's own
// sysfs. The helper here sets the fields that decide order and name and leaves the ids at the
// fixture's defaults.
fake_usb_device module(const std::string& name, const std::string& busnum,
                       const std::string& devnum, const std::string& product_name) {
    fake_usb_device device;
    device.name = name;
    device.busnum = busnum;
    device.devnum = devnum;
    device.product = product_name;
    return device;
}

// The expected names are in listing order, one for each module that should be found; an empty list
// means the tree must yield nothing.
struct discovery_case {
    const char* name;
    std::function<void(sysfs_fixture&)> build;
    std::vector<std::string> expected;
};

// Makes GoogleTest print the case name in failures rather than the bytes of the struct.
void PrintTo(const discovery_case& c, std::ostream* out) { *out << c.name; }

// Built once on first use. The build functions get the tree as an argument and capture nothing, so
// both table tests can run them on a fresh tree.
const std::vector<discovery_case>& discovery_cases() {
    static const std::vector<discovery_case> cases = {
        {"one_module_named_by_manufacturer_and_product",
         [](sysfs_fixture& tree) {
             fake_usb_device device;
             device.id_vendor = "2c7c";
             device.id_product = "0125";
             device.manufacturer = "Example";
             device.product = "LTE Module";
             // The module has several ttys, but it is listed once, by the tty on interface 0.
             tree.add_serial_module(device, 0, 4);
         },
         {"Example LTE Module (ttyUSB0)"}},
        {"interface_string_wins_over_device_strings",
         [](sysfs_fixture& tree) {
             fake_usb_device device;
             // The manufacturer is set only to show that it loses: without the interface string
             // the name would be "Example (ttyUSB0)". Interface 1 has a string too and still adds
             // no entry.
             device.manufacturer = "Example";
             const std::string folder = tree.add_usb_device(device);
             tree.add_usb_serial_tty(tree.add_interface(folder, 0, "Diagnostics Interface"), "ttyUSB0");
             tree.add_usb_serial_tty(tree.add_interface(folder, 1, "Modem"), "ttyUSB1");
         },
         {"Diagnostics Interface (ttyUSB0)"}},
        {"no_strings_at_all",
         [](sysfs_fixture& tree) { tree.add_serial_module(fake_usb_device{}, 0, 2); },
         {"USB Serial Port (ttyUSB0)"}},
        {"cdc_acm_module",
         [](sysfs_fixture& tree) {
             fake_usb_device device;
             device.id_vendor = "1e0e";
             device.id_product = "9001";
             device.product = "Modem";
             tree.add_serial_module(device, 0, 3, "ttyACM");
         },
         {"Modem (ttyACM0)"}},
        {"modules_in_parent_order_not_name_order",
         [](sysfs_fixture& tree) {
             // The parent keys decide: bus 1 device 9 (65545), bus 1 device 12 (65548), bus 2
             // device 3 (131075), hence B, C, A. Sorting by tty number would put A first, and
             // sorting by folder name or by device number as text would put C before B.
             tree.add_serial_module(module("2-1", "2", "3", "Module A"), 0, 4);
             tree.add_serial_module(module("1-4", "1", "9", "Module B"), 4, 4);
             tree.add_serial_module(module("1-2", "1", "12", "Module C"), 10, 4);
         },
         {"Module B (ttyUSB4)", "Module C (ttyUSB10)", "Module A (ttyUSB0)"}},
        {"modem_class_interface_0_before_ports_class_one",
         [](sysfs_fixture& tree) {
             // Two interfaces of one device both carry number 0. Only one may name the module, and
             // the modem class is taken first, although the ttyUSB tty was added earlier.
             const std::string folder = tree.add_usb_device(fake_usb_device{});
             tree.add_usb_serial_tty(tree.add_interface(folder, 0, "Serial DM", 1), "ttyUSB0");
             tree.add_acm_tty(tree.add_interface(folder, 0, "Modem DM", 2), "ttyACM0");
         },
         {"Modem DM (ttyACM0)"}},
        {"natural_name_order_within_a_class",
         [](sysfs_fixture& tree) {
             // Again two interfaces numbered 0, now both in the ports class. The lower tty number
             // wins, 2 before 10; comparing as text would pick ttyUSB10.
             const std::string folder = tree.add_usb_device(fake_usb_device{});
             tree.add_usb_serial_tty(tree.add_interface(folder, 0, "Later", 1), "ttyUSB10");
             tree.add_usb_serial_tty(tree.add_interface(folder, 0, "Earlier", 2), "ttyUSB2");
         },
         {"Earlier (ttyUSB2)"}},
        {"unknown_product_is_not_listed_even_on_interface_0",
         [](sysfs_fixture& tree) {
             // The vendor stays at the fixture's accepted default, so the product alone keeps this
             // module out.
             fake_usb_device device;
             device.id_product = "1234";
             tree.add_serial_module(device, 0, 2);
         },
         {}},
        {"unknown_vendor_is_not_listed",
         [](sysfs_fixture& tree) {
             fake_usb_device device;
             device.id_vendor = "1234";
             tree.add_serial_module(device, 0, 2);
         },
         {}},
        {"product_digits_in_the_instance_tail_are_accepted",
         [](sysfs_fixture& tree) {
             // The product id is 1234, but the instance id ends in the device name 9025-1. The
             // product digits are looked for in the whole instance id, so the 9025 in its tail is
             // enough.
             fake_usb_device device = module("9025-1", "9025", "2", "Tail");
             device.id_product = "1234";
             tree.add_serial_module(device, 0, 2);
         },
         {"Tail (ttyUSB0)"}},
        {"first_interface_0_record_without_a_name_hides_the_module",
         [](sysfs_fixture& tree) {
             // The ttyACM0 record comes first, as the modem class does above. Its name would need
             // 1020 + 10 = 1030 bytes, over the limit of 1024, so it is empty. The module is then
             // dropped; the readable "Serial DM" record does not step in.
             const std::string folder = tree.add_usb_device(fake_usb_device{});
             tree.add_usb_serial_tty(tree.add_interface(folder, 0, "Serial DM", 1), "ttyUSB0");
             // Readable on its own, but too long once the port is added.
             tree.add_acm_tty(tree.add_interface(folder, 0, std::string(1020, 'x'), 2), "ttyACM0");
         },
         {}},
        {"module_without_interface_0_contributes_nothing",
         [](sysfs_fixture& tree) {
             // No other interface stands in when number 0 is absent, even though vendor and
             // product are accepted.
             const std::string folder = tree.add_usb_device(fake_usb_device{});
             tree.add_usb_serial_tty(tree.add_interface(folder, 1), "ttyUSB0");
             tree.add_usb_serial_tty(tree.add_interface(folder, 2), "ttyUSB1");
         },
         {}},
        {"nothing_attached", [](sysfs_fixture&) {}, {}},
        {"ttys_not_on_usb_are_skipped",
         [](sysfs_fixture& tree) {
             // ttyUSB9 and ttyACM9 have fitting names but no USB device above them, so the name
             // alone must not get a tty listed.
             tree.add_platform_tty("ttyS0");
             tree.add_platform_tty("ttyUSB9");
             tree.add_platform_tty("ttyACM9");
             tree.add_serial_module(fake_usb_device{}, 0, 1);
         },
         {"USB Serial Port (ttyUSB0)"}},
        {"interface_whose_usb_device_is_missing_is_skipped",
         [](sysfs_fixture& tree) {
             fake_usb_device device;
             device.id_vendor.reset();
             tree.add_serial_module(device, 0, 2);
         },
         {}},
        {"other_class_names_are_ignored",
         [](sysfs_fixture& tree) {
             const std::string folder = tree.add_usb_device(fake_usb_device{});
             // This tty is on interface 0 of an accepted device, so only its name can keep it out.
             tree.add_usb_serial_tty(tree.add_interface(folder, 0), "ttyGS0");
             tree.add_usb_serial_tty(tree.add_interface(folder, 1), "ttyUSB");
         },
         {}},
        {"odd_files_neither_crash_nor_hang_nor_spoil_the_rest",
         [](sysfs_fixture& tree) {
             // A healthy module comes first in the order; the broken entries that follow must
             // neither remove it nor stop the run.
             tree.add_serial_module(module("1-1", "1", "2", "Good"), 0, 1);
             // A dangling class entry and a link loop.
             tree.make_link("class/tty/ttyUSB1", "../../devices/gone");
             tree.make_folder("class/tty/ttyUSB2");
             // The link points to itself, so resolving it fails with ELOOP instead of leading to a
             // device.
             tree.make_link("class/tty/ttyUSB2/device", "device");
             // Interface number a FIFO, vendor a folder.
             const std::string odd = tree.add_usb_device(module("1-3", "1", "5", "Fifo"));
             tree.add_usb_serial_tty(tree.add_interface(odd, 0), "ttyUSB3");
             const std::string fifo = tree.root() + "/" + odd + "/1-3:1.0/bInterfaceNumber";
             ::unlink(fifo.c_str());
             // The old file has to go first, since mkfifo fails with EEXIST on an existing path.
             // Opening a FIFO for reading normally blocks until a writer appears, so a reader that
             // opened it like a plain file would hang here.
             ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             const std::string folder_vendor = tree.add_usb_device(module("1-4", "1", "6", "Odd"));
             ::unlink((tree.root() + "/" + folder_vendor + "/idVendor").c_str());
             // A folder can be opened for reading, but reading from it fails with EISDIR, so the
             // failure comes one step later than for a missing file.
             tree.make_folder(folder_vendor + "/idVendor");
             tree.add_usb_serial_tty(tree.add_interface(folder_vendor, 0), "ttyUSB4");
             // An oversized product string is unreadable: the generic name stands in.
             tree.add_serial_module(module("1-5", "1", "7", std::string(5000, 'p')), 5, 1);
         },
         {"Good (ttyUSB0)", "USB Serial Port (ttyUSB5)"}},
    };
    return cases;
}

class discovery_table : public ::testing::TestWithParam<discovery_case> {};

TEST_P(discovery_table, lists_exactly_the_expected_names_in_order) {
    sysfs_fixture tree;
    GetParam().build(tree);
    // Whole lists are compared, so an additional name or a changed order fails as well.
    EXPECT_EQ(list_diag_ports(tree.root()), GetParam().expected);
}

TEST_P(discovery_table, records_agree_with_the_names) {
    sysfs_fixture tree;
    GetParam().build(tree);
    const std::vector<device_info> records = list_diag_devices(tree.root());
    std::vector<std::string> names;
    for (const device_info& info : records) {
        names.push_back(info.friendly_name);
        // A user picks by display name, so the port parsed from it must be the one in the record.
        EXPECT_EQ(port_name_from_display_name(info.friendly_name), info.port_name);
    }
    EXPECT_EQ(names, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(trees, discovery_table, ::testing::ValuesIn(discovery_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(discovery, environment_adds_vendor_and_product_ids) {
    sysfs_fixture tree;
    fake_usb_device device;
    device.id_vendor = "abcd";
    device.id_product = "beef";
    tree.add_serial_module(device, 0, 2);
    {
        // Both variables are explicitly absent, so a value set where the tests run cannot make
        // this module known.
        scoped_env vendors("LUMO_USB_VENDORS", std::nullopt);
        scoped_env products("LUMO_USB_PRODUCTS", std::nullopt);
        EXPECT_TRUE(list_diag_ports(tree.root()).empty());
    }
    {
        // Entries are split at commas and blanks around them are ignored. The five-digit 12345 and
        // the non-hex xyz1 do not stop abcd from being accepted, and BEEF matches the beef in the
        // tree regardless of case.
        scoped_env vendors("LUMO_USB_VENDORS", " 12345 , abcd,xyz1");
        scoped_env products("LUMO_USB_PRODUCTS", "BEEF");
        EXPECT_EQ(list_diag_ports(tree.root()),
                  std::vector<std::string>{"USB Serial Port (ttyUSB0)"});
    }
    {
        // A vendor alone is not enough.
        scoped_env vendors("LUMO_USB_VENDORS", "abcd");
        scoped_env products("LUMO_USB_PRODUCTS", std::nullopt);
        EXPECT_TRUE(list_diag_ports(tree.root()).empty());
    }
}

TEST(discovery, root_comes_from_the_environment) {
    sysfs_fixture tree;
    tree.add_serial_module(module("1-1", "1", "2", "From Env"), 3, 2);
    scoped_env root("LUMO_SYSFS_ROOT", tree.root());
    // Called without a root, so the tree can only be found through LUMO_SYSFS_ROOT.
    EXPECT_EQ(list_diag_ports(), std::vector<std::string>{"From Env (ttyUSB3)"});
    const std::vector<device_info> records = list_diag_devices();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].port_name, "ttyUSB3");
}

TEST(discovery, missing_root_gives_an_empty_list) {
    EXPECT_TRUE(list_diag_ports("/nonexistent/lumo-sysfs").empty());
}

// What is attached to the machine is unknown, so only the form of each name is checked, and an
// empty list passes too.
TEST(discovery, real_sysfs_gives_a_list_without_error) {
    scoped_env root("LUMO_SYSFS_ROOT", std::nullopt);
    std::vector<std::string> names;
    ASSERT_NO_THROW(names = list_diag_ports());
    for (const std::string& name : names) {
        // Must stop the test here, since back() on an empty string is undefined.
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.back(), ')') << name;
        EXPECT_FALSE(port_name_from_display_name(name).empty()) << name;
    }
}

}  // namespace
}  // namespace lumo
