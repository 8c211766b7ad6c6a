// Which USB vendor and product IDs identify a module whose interface 0 is a DM port.
//
// Built-in tables, extended through the environment so that a user with another
// module is not stuck:
//   LUMO_USB_VENDORS=ABCD,1234   LUMO_USB_PRODUCTS=BEEF
// Entries are comma-separated; each is trimmed and upper-cased and kept only when it
// is exactly four hexadecimal digits. Extra entries follow the built-in ones.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// Built-in vendor and product IDs, four upper-case hexadecimal digits each.
constexpr std::array<std::string_view, 3> builtin_vendor_ids = {"05C6", "2C7C", "1E0E"};
constexpr std::array<std::string_view, 6> builtin_product_ids = {"9091", "9025", "90DB",
                                                                 "0125", "0800", "9001"};

// Valid entries of a comma-separated ID list, in list order, upper-cased.
std::vector<std::string> parse_usb_id_list(std::string_view text);

// Built-in IDs followed by those of LUMO_USB_VENDORS / LUMO_USB_PRODUCTS.
std::vector<std::string> vendor_id_table();
std::vector<std::string> product_id_table();

// True when an accepted vendor ID and an accepted product ID both occur in the text.
// Each is searched as a plain, case-sensitive substring anywhere in the text, not only
// behind "VID_"/"PID_": digits in the instance-specific tail count too, and lower-case
// hex never matches. Any accepted vendor goes with any accepted product.
bool match_device_ids(const std::string& instance_id);
bool match_device_ids(const std::string& instance_id, const std::vector<std::string>& vendors,
                      const std::vector<std::string>& products);

}  // namespace lumo
