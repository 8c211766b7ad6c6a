/*
 * Builds an imitation of the kernel's device tree in a temporary folder, for code that looks up
 * serial ports there. The calls stack: a USB device is made first, an interface inside the folder
 * it returns, and a tty inside the interface's folder, all given relative to the root. Each kind
 * of tty finishes in link_class_entry, which makes it reachable from class/tty. The links are
 * relative too, so the tree holds together wherever the temporary folder lies. A separate class
 * changes an environment variable for one scope.
 */
#include "sysfs_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace lumo::test {

namespace fs = std::filesystem;

sysfs_fixture::sysfs_fixture() {
    std::string pattern = (fs::temp_directory_path() / "lumo-sysfs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

sysfs_fixture::~sysfs_fixture() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void sysfs_fixture::make_folder(const std::string& relative) {
    fs::create_directories(fs::path(root_) / relative);
}

void sysfs_fixture::write_file(const std::string& relative, const std::string& contents) {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    // A failed open is caught here as well, since the stream stays failed through the insertion.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void sysfs_fixture::write_attribute(const std::string& relative, const std::string& value) {
    write_file(relative, value + "\n");
}

// The target is stored as given and is resolved from the link's own folder, not from the root; it
// need not exist yet. A name already taken makes create_symlink throw.
void sysfs_fixture::make_link(const std::string& relative, const std::string& target) {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
}

std::string sysfs_fixture::add_usb_device(const fake_usb_device& device) {
    // The bus is what stands before the first dash: "1-1.4" goes below usb1.
    const std::string bus = device.name.substr(0, device.name.find('-'));
    const std::string folder = "devices/pci0000:00/0000:00:14.0/usb" + bus + "/" + device.name;
    make_folder(folder);
    const auto attribute = [&](const char* name, const std::optional<std::string>& value) {
        if (value) write_attribute(folder + "/" + name, *value);
    };
    attribute("idVendor", device.id_vendor);
    attribute("idProduct", device.id_product);
    attribute("bcdDevice", device.bcd_device);
    attribute("busnum", device.busnum);
    attribute("devnum", device.devnum);
    attribute("manufacturer", device.manufacturer);
    attribute("product", device.product);
    attribute("serial", device.serial);
    return folder;
}

std::string sysfs_fixture::add_interface(const std::string& device_folder, int number,
                                         std::optional<std::string> interface_string,
                                         int configuration) {
    const std::string device_name = fs::path(device_folder).filename().string();
    const std::string folder = device_folder + "/" + device_name + ":" +
                               std::to_string(configuration) + "." + std::to_string(number);
    // The folder name carries the number in decimal, the attribute in hex: interface 10 of "1-1"
    // is the folder "1-1:1.10" holding "0a".
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", number);
    write_attribute(folder + "/bInterfaceNumber", hex);
    if (interface_string) write_attribute(folder + "/interface", *interface_string);
    return folder;
}

void sysfs_fixture::link_class_entry(const std::string& tty, const std::string& tty_folder) {
    // Two levels up from class/tty is the root, to which tty_folder is relative.
    make_link("class/tty/" + tty, "../../" + tty_folder);
    // The same device number for each tty, so it cannot tell two of them apart.
    write_attribute(tty_folder + "/dev", "188:0");
}

void sysfs_fixture::add_usb_serial_tty(const std::string& interface_folder, const std::string& tty) {
    const std::string port_folder = interface_folder + "/" + tty;
    const std::string tty_folder = port_folder + "/tty/" + tty;
    make_folder(tty_folder);
    // A USB-serial tty has a port folder of its own name between interface and tty. Three levels
    // up from the tty folder is the interface, so the link leads to that port folder.
    make_link(tty_folder + "/device", "../../../" + tty);
    link_class_entry(tty, tty_folder);
}

void sysfs_fixture::add_acm_tty(const std::string& interface_folder, const std::string& tty) {
    const std::string tty_folder = interface_folder + "/tty/" + tty;
    make_folder(tty_folder);
    // Without a port folder, three levels up is the USB device, so the interface's own name has to
    // be added to come back to the interface.
    make_link(tty_folder + "/device",
              "../../../" + fs::path(interface_folder).filename().string());
    link_class_entry(tty, tty_folder);
}

void sysfs_fixture::add_platform_tty(const std::string& tty) {
    const std::string tty_folder = "devices/platform/serial8250/tty/" + tty;
    make_folder(tty_folder);
    make_link(tty_folder + "/device", "../../../serial8250");
    link_class_entry(tty, tty_folder);
}

// The link leads to dev/<tty> below the root. No such file is made here, so it dangles unless the
// test writes one.
void sysfs_fixture::add_by_id_link(const std::string& name, const std::string& tty) {
    make_link("dev/serial/by-id/" + name, "../../" + tty);
}

std::string sysfs_fixture::add_serial_module(const fake_usb_device& device, int first_tty,
                                             int count, const std::string& prefix) {
    const std::string folder = add_usb_device(device);
    for (int i = 0; i < count; ++i) {
        const std::string interface = add_interface(folder, i);
        const std::string tty = prefix + std::to_string(first_tty + i);
        // Just this prefix selects the CDC-ACM layout; other prefixes get the USB-serial one. With
        // first_tty 4 and count 3, interfaces 0 to 2 carry ttys 4 to 6.
        if (prefix == "ttyACM") {
            add_acm_tty(interface, tty);
        } else {
            add_usb_serial_tty(interface, tty);
        }
    }
    return folder;
}

scoped_env::scoped_env(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied before the change, as setenv may invalidate the pointer getenv returned. An unset
    // variable leaves old_ empty, which the destructor tells apart from one set to an empty text.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

scoped_env::~scoped_env() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace lumo::test
