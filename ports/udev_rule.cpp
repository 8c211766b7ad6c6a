#include "ports/udev_rule.h"

#include <sys/stat.h>

#include "ports/usb_id_tables.h"

namespace lumo {

namespace {

// sysfs writes the IDs in lower case, and udev compares case-sensitively.
std::string lower_hex(std::string_view id) {
    std::string text(id);
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::string udev_rule_text() {
    std::string text =
        "# Lumo: the DM port (USB interface 0) of the modules Lumo knows belongs to group\n"
        "# " + std::string(udev_rule_group) + " with mode 0660, so that members of that group can open it, and\n"
        "# ModemManager leaves it alone, so that it is free when Lumo opens it.\n"
        "# Written from Lumo's table of USB IDs: any listed vendor with any listed product.\n"
        "\n"
        "ACTION==\"remove\", GOTO=\"lumo_end\"\n"
        "SUBSYSTEM!=\"tty\", GOTO=\"lumo_end\"\n"
        // The interface and the USB device are two different parents: udev matches
        // all ATTRS keys of one rule against a single parent, so they take two rules.
        "SUBSYSTEMS==\"usb\", ATTRS{bInterfaceNumber}==\"00\", GOTO=\"lumo_interface_0\"\n"
        "GOTO=\"lumo_end\"\n"
        "\n"
        "LABEL=\"lumo_interface_0\"\n";
    for (std::string_view vendor : builtin_vendor_ids) {
        for (std::string_view product : builtin_product_ids) {
            text += "ATTRS{idVendor}==\"" + lower_hex(vendor) + "\", ATTRS{idProduct}==\"" + lower_hex(product) +
                    "\", GOTO=\"lumo_dm_port\"\n";
        }
    }
    text += "GOTO=\"lumo_end\"\n"
            "\n"
            "LABEL=\"lumo_dm_port\"\n"
            "ENV{ID_MM_DEVICE_IGNORE}=\"1\", ENV{ID_MM_PORT_IGNORE}=\"1\", GROUP=\"" +
            std::string(udev_rule_group) +
            "\", MODE=\"0660\"\n"
            "\n"
            "LABEL=\"lumo_end\"\n";
    return text;
}

std::optional<std::string> find_installed_udev_rule(const host_roots& roots) {
    for (const std::string& folder : roots.udev_rule_folders()) {
        const std::string path = folder + "/" + udev_rule_file_name;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return std::nullopt;
}

}  // namespace lumo
