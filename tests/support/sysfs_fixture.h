// Fake sysfs trees in a temporary folder, laid out like the real one:
//
//   devices/pci0000:00/0000:00:14.0/usb1/1-1/                 USB device (idVendor, busnum, ...)
//   devices/.../1-1/1-1:1.0/                                  interface (bInterfaceNumber, interface)
//   devices/.../1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0/device -> ../../../ttyUSB0      (USB serial)
//   devices/.../1-1/1-1:1.2/tty/ttyACM0/device -> ../../../1-1:1.2              (CDC-ACM)
//   class/tty/ttyUSB0 -> ../../devices/.../1-1:1.0/ttyUSB0/tty/ttyUSB0
//   dev/serial/by-id/usb-...-if00-port0 -> ../../ttyUSB0                        (by-id links)
//
// The folder is removed when the fixture goes.
#pragma once

#include <optional>
#include <string>

namespace lumo::test {

// Attribute values as the kernel writes them (lower-case hex, decimal numbers); a
// value left empty (nullopt) leaves the file out.
struct fake_usb_device {
    std::string name = "1-1";  // folder name: bus, "-", port path
    std::optional<std::string> id_vendor = "05c6";
    std::optional<std::string> id_product = "9091";
    std::optional<std::string> bcd_device = "0318";
    std::optional<std::string> busnum = "1";
    std::optional<std::string> devnum = "2";
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;
};

class sysfs_fixture {
public:
    sysfs_fixture();
    ~sysfs_fixture();
    sysfs_fixture(const sysfs_fixture&) = delete;
    sysfs_fixture& operator=(const sysfs_fixture&) = delete;

    const std::string& root() const { return root_; }

    // Below the root, creating folders on the way. Attribute files get a trailing newline.
    void write_file(const std::string& relative, const std::string& contents);
    void write_attribute(const std::string& relative, const std::string& value);
    void make_folder(const std::string& relative);
    void make_link(const std::string& relative, const std::string& target);

    // Returns the USB device's folder below the root.
    std::string add_usb_device(const fake_usb_device& device);
    // Returns the interface's folder ("<device>/1-1:1.0"); `number` is written as two
    // lower-case hex digits.
    std::string add_interface(const std::string& device_folder, int number,
                              std::optional<std::string> interface_string = std::nullopt,
                              int configuration = 1);
    // A USB-serial tty (ttyUSB<n>) or a CDC-ACM tty (ttyACM<n>) on an interface.
    void add_usb_serial_tty(const std::string& interface_folder, const std::string& tty);
    void add_acm_tty(const std::string& interface_folder, const std::string& tty);
    // A tty on a platform device (no USB above it).
    void add_platform_tty(const std::string& tty);

    // dev/serial/by-id/<name> -> ../../<tty>, as udev makes it.
    void add_by_id_link(const std::string& name, const std::string& tty);

    // A whole module: USB device with interfaces 0..count-1, each with a USB-serial
    // tty named <prefix><first_tty + i>. Returns the device folder.
    std::string add_serial_module(const fake_usb_device& device, int first_tty, int count,
                                  const std::string& prefix = "ttyUSB");

private:
    void link_class_entry(const std::string& tty, const std::string& tty_folder);

    std::string root_;
};

// Sets (or, with nullopt, removes) an environment variable for one scope and puts
// the old value back afterwards.
class scoped_env {
public:
    scoped_env(const char* name, const std::optional<std::string>& value);
    ~scoped_env();
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace lumo::test
